/*
 * Sorts Windows error codes into the platform's own kinds of failure and writes whole buffers
 * through a handle. WriteAll leaves its reason in GetLastError(), the kind of code
 * FileErrorOfSystemError takes. IsBusyError accepts the same codes that map to kBusy, so the two
 * must change together.
 */
#include "platform/win32/win32_file_calls.h"

namespace platform {

bool IsBusyError(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

FileError FileErrorOfSystemError(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS:
      return FileError::kNone;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:  // a file where a folder of the way should be
      return FileError::kNotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_DIR_NOT_EMPTY:
      return FileError::kExists;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return FileError::kBusy;
    case ERROR_ACCESS_DENIED:
      return FileError::kDenied;
    case ERROR_WRITE_PROTECT:
      return FileError::kReadOnly;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return FileError::kNoSpace;
    case ERROR_CANT_RESOLVE_FILENAME:  // a loop of links
      return FileError::kLink;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return FileError::kNoMemory;
    default:
      return FileError::kOther;
  }
}

bool WriteAll(HANDLE file, const void* bytes, size_t count) {
  const char* next = static_cast<const char*>(bytes);
  while (count > 0) {
    DWORD written = 0;
    // WriteFile counts in a DWORD, so large buffers go out in pieces: 0x50000000 bytes take one of
    // 0x40000000 and one of 0x10000000.
    DWORD piece = count < 0x40000000u ? static_cast<DWORD>(count) : 0x40000000u;
    if (WriteFile(file, next, piece, &written, nullptr) == 0) return false;
    // A success that wrote nothing would repeat forever, and it leaves no error code of its own.
    if (written == 0) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    next += written;
    count -= written;
  }
  return true;
}

}  // namespace platform
