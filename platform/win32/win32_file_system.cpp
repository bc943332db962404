#include "platform/win32/win32_file_system.h"

#include <windows.h>

#include <new>

#include "platform/win32/scoped_handle.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/win32_file_calls.h"
#include "platform/win32/win32_install_folder.h"

namespace platform {

namespace {

// The record behind an OutputFile.
struct Win32OutputFile {
  HANDLE handle;
  bool failed;  // a write failed
};

Win32OutputFile* Of(OutputFile* file) { return reinterpret_cast<Win32OutputFile*>(file); }

// A read-only file cannot be deleted until its attribute is cleared. It is
// cleared only on a plain file of one name, through a handle to the entry
// itself: a hard link shares its attributes with the file's other names,
// and a link's target is never touched.
void ClearReadOnly(const wchar_t* path) {
  DWORD attributes = GetFileAttributesW(path);
  DWORD other = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
      (attributes & other) != 0) {
    return;
  }
  ScopedHandle file(CreateFileW(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!file.Valid() || GetFileInformationByHandle(file.Get(), &info) == 0 ||
      info.nNumberOfLinks != 1 || (info.dwFileAttributes & other) != 0) {
    return;
  }
  FILE_BASIC_INFO basic = {};  // times of 0 stay as they are
  basic.FileAttributes = info.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY;
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  SetFileInformationByHandle(file.Get(), FileBasicInfo, &basic, sizeof basic);
}

// folder + '\' (unless it already ends in a separator) + "*"; an empty
// folder gives "\*", the root of the current drive.
bool ListingPattern(UINT codePage, const char* folder, WidePath* pattern) {
  if (!ToWidePath(codePage, folder[0] == '\0' ? "\\" : folder, pattern)) return false;
  if (pattern->length > 0) {
    wchar_t last = pattern->text[pattern->length - 1];
    if (last == L'\\' || last == L'/') pattern->text[--pattern->length] = L'\0';
  }
  return AppendWideName(codePage, "*", pattern);
}

}  // namespace

OutputFile* Win32FileSystem::OpenForWrite(const char* path) {
  WidePath wide;
  lastFailureBusy_ = false;
  if (!ToWidePath(codePage_, path, &wide)) return nullptr;
  // DeleteFileW takes away a link itself. CREATE_NEW then fails on any
  // entry at the name (one planted in between included), so nothing is ever
  // written through a link.
  ClearReadOnly(wide.text);
  if (DeleteFileW(wide.text) == 0 && IsBusyError(GetLastError())) {
    lastFailureBusy_ = true;
    return nullptr;
  }
  ScopedHandle handle(CreateFileW(wide.text, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.Valid()) {
    lastFailureBusy_ = IsBusyError(GetLastError());
    return nullptr;
  }
  Win32OutputFile* file = new (std::nothrow) Win32OutputFile{handle.Get(), false};
  if (file == nullptr) {
    handle.Reset();
    DeleteFileW(wide.text);
    return nullptr;
  }
  handle.Release();
  return reinterpret_cast<OutputFile*>(file);
}

bool Win32FileSystem::Write(OutputFile* file, const void* bytes, size_t count) {
  if (!Of(file)->failed) Of(file)->failed = !WriteAll(Of(file)->handle, bytes, count);
  return !Of(file)->failed;
}

bool Win32FileSystem::Close(OutputFile* file) {
  // The one close whose result counts: the file is released whatever it is.
  bool ok = CloseHandle(Of(file)->handle) != 0 && !Of(file)->failed;
  delete Of(file);
  return ok;
}

bool Win32FileSystem::Replace(const char* from, const char* to) {
  WidePath source, target;
  lastFailureBusy_ = false;
  if (!ToWidePath(codePage_, from, &source) || !ToWidePath(codePage_, to, &target)) return false;
  // Windows refuses to replace a read-only file; Wine replaces it all the
  // same. The test makes both refuse alike.
  DWORD attributes = GetFileAttributesW(target.text);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return false;
  }
  if (MoveFileExW(source.text, target.text, MOVEFILE_REPLACE_EXISTING) != 0) return true;
  lastFailureBusy_ = IsBusyError(GetLastError());
  return false;
}

void Win32FileSystem::Pause(unsigned milliseconds) { Sleep(milliseconds); }

bool Win32FileSystem::Remove(const char* path) {
  WidePath wide;
  return ToWidePath(codePage_, path, &wide) && DeleteFileW(wide.text) != 0;
}

MakeDirResult Win32FileSystem::MakeDir(const char* path) {
  WidePath wide;
  if (!ToWidePath(codePage_, path, &wide)) return MakeDirResult::kFailed;
  if (CreateDirectoryW(wide.text, nullptr) != 0) return MakeDirResult::kCreated;
  // The C runtime's ENOENT, as _mkdir tells it.
  DWORD error = GetLastError();
  return error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND
             ? MakeDirResult::kParentMissing
             : MakeDirResult::kFailed;
}

InstallFolder* Win32FileSystem::HoldFolder(const char* path, FileFailure* failure) {
  return Win32InstallFolder::Hold(codePage_, path, failure);
}

bool Win32FileSystem::Exists(const char* path) {
  WidePath wide;
  WIN32_FIND_DATAW found;
  return ToWidePath(codePage_, path, &wide) && ScopedFind(FindFirstFileW(wide.text, &found)).Valid();
}

bool Win32FileSystem::IsLink(const char* path) {
  WidePath wide;
  if (!ToWidePath(codePage_, path, &wide)) return false;
  DWORD attributes = GetFileAttributesW(wide.text);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool Win32FileSystem::ChangeDir(const char* path) {
  WidePath wide;
  return ToWidePath(codePage_, path, &wide) && SetCurrentDirectoryW(wide.text) != 0;
}

bool Win32FileSystem::ListFolder(const char* folder, FolderVisitor visit, void* context) {
  WidePath pattern;
  if (!ListingPattern(codePage_, folder, &pattern)) return false;
  WIN32_FIND_DATAW found;
  ScopedFind search(FindFirstFileW(pattern.text, &found));
  if (!search.Valid()) return false;
  char name[kNarrowNameSize];
  do {
    if (!ToNarrowName(codePage_, found.cFileName, name, sizeof name)) continue;
    FolderEntry entry{name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                      (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0};
    if (!visit(entry, context)) break;
  } while (FindNextFileW(search.Get(), &found));
  return true;
}

bool Win32FileSystem::FreeSpace(const char* folder, uint64_t* bytes) {
  // What this process may use: quotas of the player's account included.
  WidePath wide;
  ULARGE_INTEGER available;
  if (!ToWidePath(codePage_, folder, &wide) ||
      GetDiskFreeSpaceExW(wide.text, &available, nullptr, nullptr) == 0) {
    return false;
  }
  *bytes = available.QuadPart;
  return true;
}

bool Win32FileSystem::FileSize(const char* path, uint64_t* bytes) {
  WidePath wide;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!ToWidePath(codePage_, path, &wide) ||
      GetFileAttributesExW(wide.text, GetFileExInfoStandard, &data) == 0 ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  *bytes = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

bool Win32FileSystem::IsInUse(const char* path) {
  // Opened for writing, sharing nothing, and closed at once: nothing in
  // the file changes.
  WidePath wide;
  if (!ToWidePath(codePage_, path, &wide)) return false;
  ScopedHandle file(CreateFileW(wide.text, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  return !file.Valid() && IsBusyError(GetLastError());
}

bool Win32FileSystem::IsFixedDrive(char letter) {
  const wchar_t root[] = {static_cast<wchar_t>(static_cast<unsigned char>(letter)), L':', L'\\',
                          L'\0'};
  return GetDriveTypeW(root) == DRIVE_FIXED;
}

}  // namespace platform
