#include "platform/win32/win32_file_system.h"

#include <direct.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace platform {

struct OutputFile {
  FILE* stream;
};

namespace {

constexpr size_t kPathSize = 260;  // MAX_PATH: 259 characters and a NUL

// folder + '\' (unless it already ends in a separator) + "*", within
// kPathSize bytes; false when it does not fit.
bool ListingPattern(const char* folder, char* pattern) {
  size_t length = std::strlen(folder);
  bool separated =
      length > 0 && (folder[length - 1] == '\\' || folder[length - 1] == '/');
  size_t needed = length + (separated ? 0 : 1) + 2;  // "*" and the NUL
  if (needed > kPathSize) return false;
  std::memcpy(pattern, folder, length);
  if (!separated) pattern[length++] = '\\';
  pattern[length++] = '*';
  pattern[length] = '\0';
  return true;
}

// Another program holds the file for a moment: a virus scanner or an
// indexer looking at what was just written or replaced.
bool IsBusyError(unsigned long error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

}  // namespace

OutputFile* Win32FileSystem::OpenForWrite(const char* path) {
  // The record first: an open file that could not be handed over would be
  // left behind, made or emptied, under the caller's name.
  OutputFile* file = new (std::nothrow) OutputFile{nullptr};
  if (file == nullptr) {
    lastFailureBusy_ = false;
    return nullptr;
  }
  // The runtime keeps the system's own error code of a failed open.
  _doserrno = 0;
  file->stream = std::fopen(path, "wb");
  if (file->stream == nullptr) {
    lastFailureBusy_ = IsBusyError(_doserrno);
    delete file;
    return nullptr;
  }
  return file;
}

bool Win32FileSystem::Write(OutputFile* file, const void* bytes, size_t count) {
  return std::fwrite(bytes, 1, count, file->stream) == count;
}

bool Win32FileSystem::Close(OutputFile* file) {
  bool ok = std::ferror(file->stream) == 0;
  ok = std::fclose(file->stream) == 0 && ok;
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

bool Win32FileSystem::IsFixedDrive(char letter) {
  const char root[] = {letter, ':', '\\', '\0'};
  return GetDriveTypeA(root) == DRIVE_FIXED;
}

}  // namespace platform
