# libbzip2 1.0.8 for the Windows build, compiled from Debian's source package.
#
# mingw-w64 has no libbzip2 package, so the library's seven files are built
# here into a static library. The sources are fetched once, at configure
# time, into VH_BZIP2_CACHE_DIR (see fetch-bzip2-source.sh); a folder that
# already holds bzip2-1.0.8/ (or download/bzip2_1.0.8.orig.tar.gz) is used
# as it is, so several build trees may share one cache.
#
# The result is the target BZip2::BZip2, the name that find_package(BZip2)
# gives on the host, with bzlib.h on its include path. The library is built
# with BZ_NO_STDIO, which its users see too: there is no FILE interface, and
# the program has to define the library's hook bz_internal_error(int).

set(VH_BZIP2_CACHE_DIR "${CMAKE_BINARY_DIR}/_deps/bzip2" CACHE PATH
    "Folder into which the libbzip2 sources are fetched once")

set(_vh_bzip2_version 1.0.8)
set(_vh_bzip2_source_dir "${VH_BZIP2_CACHE_DIR}/bzip2-${_vh_bzip2_version}")
set(_vh_bzip2_fetch "${CMAKE_CURRENT_LIST_DIR}/fetch-bzip2-source.sh")

if(NOT EXISTS "${_vh_bzip2_source_dir}/bzlib.c")
  message(STATUS "Fetching libbzip2 ${_vh_bzip2_version} sources into ${VH_BZIP2_CACHE_DIR}")
  execute_process(
    COMMAND sh "${_vh_bzip2_fetch}" "${VH_BZIP2_CACHE_DIR}"
    RESULT_VARIABLE _vh_bzip2_fetch_result)
  if(NOT _vh_bzip2_fetch_result EQUAL 0
     OR NOT EXISTS "${_vh_bzip2_source_dir}/bzlib.c")
    message(FATAL_ERROR
      "Could not fetch the libbzip2 sources (${_vh_bzip2_fetch_result}). "
      "The fetch needs Debian's package archive; alternatively set "
      "VH_BZIP2_CACHE_DIR to a folder that holds bzip2-${_vh_bzip2_version}/ "
      "or download/bzip2_${_vh_bzip2_version}.orig.tar.gz.")
  endif()
endif()

# A removed cache makes the next build configure (and so fetch) again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${_vh_bzip2_source_dir}/bzlib.c" "${_vh_bzip2_fetch}")

# Only the public header goes on the users' include path, not the library's
# private headers beside it.
set(_vh_bzip2_include_dir "${CMAKE_BINARY_DIR}/_deps/bzip2-include")
configure_file("${_vh_bzip2_source_dir}/bzlib.h"
               "${_vh_bzip2_include_dir}/bzlib.h" COPYONLY)

add_library(vh_bzip2 STATIC
  "${_vh_bzip2_source_dir}/blocksort.c"
  "${_vh_bzip2_source_dir}/huffman.c"
  "${_vh_bzip2_source_dir}/crctable.c"
  "${_vh_bzip2_source_dir}/randtable.c"
  "${_vh_bzip2_source_dir}/compress.c"
  "${_vh_bzip2_source_dir}/decompress.c"
  "${_vh_bzip2_source_dir}/bzlib.c")
set_target_properties(vh_bzip2 PROPERTIES OUTPUT_NAME bz2)
target_compile_definitions(vh_bzip2 PUBLIC BZ_NO_STDIO)
target_include_directories(vh_bzip2 PRIVATE "${_vh_bzip2_source_dir}")
target_include_directories(vh_bzip2 SYSTEM INTERFACE "${_vh_bzip2_include_dir}")
# Third-party code, built as its authors wrote it: with the usual warnings
# but never as errors, and without the one that it is known to raise (a
# byte count in compress.c that is computed and never read).
target_compile_options(vh_bzip2 PRIVATE -Wall -Wno-error -Wno-unused-but-set-variable)
vh_small_code(vh_bzip2)
add_library(BZip2::BZip2 ALIAS vh_bzip2)

set(BZIP2_FOUND TRUE)
set(BZIP2_INCLUDE_DIR "${_vh_bzip2_include_dir}")
set(BZIP2_INCLUDE_DIRS "${_vh_bzip2_include_dir}")
set(BZIP2_LIBRARIES BZip2::BZip2)
set(BZIP2_VERSION_STRING ${_vh_bzip2_version})
