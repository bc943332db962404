#include "platform/win32/win32_file_system.h"

#include <direct.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "base/path.h"

namespace platform {

struct OutputFile {
  HANDLE handle;
  bool failed;  // a write failed
};

namespace {

// folder + '\' (unless it already ends in a separator) + "*", within
// kPathSize bytes; false when it does not fit. An empty folder gives "\*",
// the root of the current drive.
bool ListingPattern(const char* folder, char* pattern) {
  return ComposePath(pattern, folder[0] == '\0' ? "\\" : folder, "*");
}

// Another program holds the file for a moment: a virus scanner or an
// indexer looking at what was just written or replaced.
bool IsBusyError(unsigned long error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// A read-only file cannot be deleted until its attribute is cleared. It is
// cleared only on a plain file of one name, through a handle to the entry
// itself: a hard link shares its attributes with the file's other names,
// and a link's target is never touched.
void ClearReadOnly(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  DWORD other = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
      (attributes & other) != 0) {
    return;
  }
  HANDLE file = CreateFileA(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(file, &info) != 0 && info.nNumberOfLinks == 1 &&
      (info.dwFileAttributes & other) == 0) {
    FILE_BASIC_INFO basic = {};  // times of 0 stay as they are
    basic.FileAttributes = info.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY;
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
  }
  CloseHandle(file);
}

}  // namespace

OutputFile* Win32FileSystem::OpenForWrite(const char* path) {
  // DeleteFileA takes away a link itself. CREATE_NEW then fails on any
  // entry at the name (one planted in between included), so nothing is ever
  // written through a link.
  ClearReadOnly(path);
  if (DeleteFileA(path) == 0 && IsBusyError(GetLastError())) {
    lastFailureBusy_ = true;
    return nullptr;
  }
  HANDLE handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    lastFailureBusy_ = IsBusyError(GetLastError());
    return nullptr;
  }
  OutputFile* file = new (std::nothrow) OutputFile{handle, false};
  if (file == nullptr) {
    CloseHandle(handle);
    DeleteFileA(path);
  }
  return file;
}

bool Win32FileSystem::Write(OutputFile* file, const void* bytes, size_t count) {
  const char* next = static_cast<const char*>(bytes);
  while (count > 0 && !file->failed) {
    DWORD written = 0;
    DWORD piece = count < 0x40000000u ? static_cast<DWORD>(count) : 0x40000000u;
    file->failed = WriteFile(file->handle, next, piece, &written, nullptr) == 0 || written == 0;
    next += written;
    count -= written;
  }
  return !file->failed;
}

bool Win32FileSystem::Close(OutputFile* file) {
  bool ok = CloseHandle(file->handle) != 0 && !file->failed;
  delete file;
  return ok;
}

bool Win32FileSystem::Replace(const char* from, const char* to) {
  // Windows refuses to replace a read-only file; Wine replaces it all the
  // same. The test makes both refuse alike.
  DWORD attributes = GetFileAttributesA(to);
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    lastFailureBusy_ = false;
    return false;
  }
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0) return true;
  lastFailureBusy_ = IsBusyError(GetLastError());
  return false;
}

void Win32FileSystem::Pause(unsigned milliseconds) { Sleep(milliseconds); }

bool Win32FileSystem::Remove(const char* path) {
  return DeleteFileA(path) != 0;
}

MakeDirResult Win32FileSystem::MakeDir(const char* path) {
  if (_mkdir(path) == 0) return MakeDirResult::kCreated;
  return errno == ENOENT ? MakeDirResult::kParentMissing : MakeDirResult::kFailed;
}

bool Win32FileSystem::Exists(const char* path) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

bool Win32FileSystem::IsLink(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool Win32FileSystem::ChangeDir(const char* path) { return _chdir(path) == 0; }

bool Win32FileSystem::ListFolder(const char* folder, FolderVisitor visit,
                                 void* context) {
  char pattern[kPathSize];
  if (!ListingPattern(folder, pattern)) return false;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    FolderEntry entry{found.cFileName,
                      (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                      (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0};
    if (!visit(entry, context)) break;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return true;
}

bool Win32FileSystem::FreeSpace(const char* folder, uint64_t* bytes) {
  // What this process may use: quotas of the player's account included.
  ULARGE_INTEGER available;
  if (GetDiskFreeSpaceExA(folder, &available, nullptr, nullptr) == 0) {
    return false;
  }
  *bytes = available.QuadPart;
  return true;
}

bool Win32FileSystem::FileSize(const char* path, uint64_t* bytes) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExA(path, GetFileExInfoStandard, &data) == 0 ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  *bytes = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

bool Win32FileSystem::IsInUse(const char* path) {
  // Opened for writing, sharing nothing, and closed at once: nothing in
  // the file changes.
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return false;
  }
  return IsBusyError(GetLastError());
}

bool Win32FileSystem::IsFixedDrive(char letter) {
  const char root[] = {letter, ':', '\\', '\0'};
  return GetDriveTypeA(root) == DRIVE_FIXED;
}

}  // namespace platform
