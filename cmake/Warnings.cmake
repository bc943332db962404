# Every target of the project builds with these warnings, as errors.
function(vh_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# Product code uses no exceptions and no run-time type information.
function(vh_product_code target)
  vh_warnings(${target})
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
endfunction()
