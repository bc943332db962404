# Cross build for 32-bit Windows with Debian's mingw-w64 tool chain.
#
# The -posix compilers use the winpthread thread model, which the C++
# runtime needs for std::thread and friends. Everything is linked statically
# (libgcc, libstdc++, winpthread), so the executables need no DLL beside them.
# Tests run under Wine through CMAKE_CROSSCOMPILING_EMULATOR; the Wine
# environment (WINEDEBUG, WINEDLLOVERRIDES) comes from the "windows" test
# preset.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VH_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${VH_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VH_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VH_MINGW_TRIPLET}-windres)

# Headers and libraries come from the target's sysroot only; programs that
# run during the build (wine, windres, scripts) come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${VH_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(VH_WINE_PROGRAM NAMES wine DOC "Wine, used to run cross-built tests")
if(VH_WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VH_WINE_PROGRAM})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR wine)
endif()
# Whether Wine starts here at all: on a machine that runs no 32-bit
# programs it cannot, and the tests that run under it are registered as
# disabled (CTest lists them as not run), so that the build and the checks
# that need no Wine still work there.
execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --version
                RESULT_VARIABLE _vh_wine_result OUTPUT_QUIET ERROR_QUIET)
if(_vh_wine_result EQUAL 0)
  set(VH_WINE_STARTS TRUE)
else()
  set(VH_WINE_STARTS FALSE)
endif()

# Reproducible output: source paths in __FILE__ and debug information are
# written relative to the source tree, and the linker writes no time stamp
# into the PE header. Nothing else that names a path or a time is added.
get_filename_component(VH_TOOLCHAIN_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}" DIRECTORY)
set(CMAKE_C_FLAGS_INIT "-ffile-prefix-map=${VH_TOOLCHAIN_SOURCE_DIR}=.")
set(CMAKE_CXX_FLAGS_INIT "-ffile-prefix-map=${VH_TOOLCHAIN_SOURCE_DIR}=.")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
