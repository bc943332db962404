# Every target of the project builds with these warnings, as errors.
function(vh_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# Code that goes into VHUpdater.exe, built for size on Windows: one section
# per function and object, so that the executable's link drops what it never
# calls (libbzip2's compressor, for one), and no unwind tables, which a
# program without exceptions never reads. No frame pointer, and the stack
# kept aligned to 4 bytes, which is all that 32-bit Windows promises (its
# callbacks arrive so aligned whatever the compiler keeps) and all that code
# without SSE needs: the compiler's 16 costs an adjustment around calls.
# Together 728 bytes of the updater's code.
function(vh_small_code target)
  if(WIN32)
    target_compile_options(${target} PRIVATE
      -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables
      -fomit-frame-pointer -mpreferred-stack-boundary=2)
  endif()
endfunction()

# Product code uses no exceptions and no run-time type information.
function(vh_product_code target)
  vh_warnings(${target})
  vh_small_code(${target})
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
endfunction()
