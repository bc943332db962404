// What the Windows file system and its install folder both do with a
// system error or a file's handle.
#ifndef VARNHOLT_PLATFORM_WIN32_WIN32_FILE_CALLS_H
#define VARNHOLT_PLATFORM_WIN32_WIN32_FILE_CALLS_H

#include <windows.h>

#include <cstddef>

#include "platform/install_folder.h"

namespace platform {

// Another program holds the file for a moment (a sharing or lock
// violation): a virus scanner or an indexer looking at what was just
// written or replaced.
bool IsBusyError(DWORD error);
// The kind of failure a GetLastError() code tells.
FileError FileErrorOfSystemError(DWORD error);
// Writes all count bytes to the file; false if any could not be written
// (GetLastError() tells why).
bool WriteAll(HANDLE file, const void* bytes, size_t count);

}  // namespace platform

#endif
