// Paths of the seam (single-byte strings in the file system's code page)
// turned into the UTF-16 that the wide-character calls take, and back, in
// fixed buffers: the ANSI code page reads bytes as the A calls would read
// them; UTF-8 as vhpack.exe's names are.
#ifndef VARNHOLT_PLATFORM_WIN32_WIDE_PATH_H
#define VARNHOLT_PLATFORM_WIN32_WIDE_PATH_H

#include <windows.h>

#include <cstddef>

namespace platform {

// Room for a path of MAX_PATH characters below a held folder of as many.
constexpr size_t kWidePathSize = 2 * MAX_PATH;
// A file name of MAX_PATH UTF-16 units, in the code page: 3 bytes each at
// most (UTF-8).
constexpr size_t kNarrowNameSize = 3 * MAX_PATH + 1;

struct WidePath {
  wchar_t text[kWidePathSize];
  size_t length;  // in UTF-16 units, without the terminating NUL
};

// Converts `path`; false (GetLastError() ERROR_FILENAME_EXCED_RANGE) when
// it does not fit.
bool ToWidePath(UINT codePage, const char* path, WidePath* wide);
// Appends '\' and `name`, converted; false as above.
bool AppendWideName(UINT codePage, const char* name, WidePath* wide);
// Converts a name the system gave into the code page (characters the ANSI
// code page lacks become '?', as the A calls give them); false when it
// does not fit.
bool ToNarrowName(UINT codePage, const wchar_t* name, char* narrow, size_t size);

}  // namespace platform

#endif
