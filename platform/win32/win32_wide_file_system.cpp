/*
 * Carries out file operations through the wide Win32 calls, turning each UTF-8 path into UTF-16
 * just before the call. Output goes through OpenForWrite, Write and Close in that order: the first
 * allocates the OutputFile, the second records failures in it, the last frees it. OpenForWrite and
 * Replace also share lastFailureBusy_, which they set on a failed delete, create or move and leave
 * alone on success, so it means something only right after one of them has failed.
 */
#include "platform/win32/win32_wide_file_system.h"

#include <windows.h>

#include <new>

namespace platform {

// Owned by the caller from OpenForWrite until Close, which deletes it even when it reports
// failure.
struct OutputFile {
  HANDLE handle;
  bool failed;  // a write failed
};

namespace {

bool IsBusyError(unsigned long error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// As the updater's ClearReadOnly: only on a plain file of one name,
// through a handle to the entry itself.
void ClearReadOnly(const wchar_t* path) {
  DWORD attributes = GetFileAttributesW(path);
  DWORD other = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
      (attributes & other) != 0) {
    return;
  }
  HANDLE file = CreateFileW(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION info;
  // Hard links share one set of attributes, so with a second name the change would show there too.
  // The handle's own data decides, since the entry may have changed since the look by path.
  if (GetFileInformationByHandle(file, &info) != 0 && info.nNumberOfLinks == 1 &&
      (info.dwFileAttributes & other) == 0) {
    FILE_BASIC_INFO basic = {};  // times of 0 stay as they are
    basic.FileAttributes = info.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY;
    // A FileAttributes of 0 means "leave unchanged" to Windows. A file whose only attribute is
    // read-only (0x1) comes to 0 here and would stay read-only without this.
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
  }
  CloseHandle(file);
}

}  // namespace

std::wstring WideFromUtf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  // The first call only measures, the second fills. The length is passed explicitly, so no
  // terminator is counted: the two bytes C3 A9 give a length of 1.
  int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0);
  std::wstring wide(length > 0 ? static_cast<size_t>(length) : 0, L'\0');
  if (length > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
  }
  return wide;
}

std::string Utf8FromWide(const wchar_t* text, size_t length) {
  if (length == 0) return std::string();
  int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr,
                                 nullptr);
  std::string utf8(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &utf8[0], size, nullptr,
                        nullptr);
  }
  return utf8;
}

OutputFile* Win32WideFileSystem::OpenForWrite(const char* path) {
  std::wstring wide = WideFromUtf8(path);
  ClearReadOnly(wide.c_str());
  // A missing file also fails here, but not as busy, and goes on to the creation. Whatever else
  // kept the old file in place makes CREATE_NEW fail below.
  if (DeleteFileW(wide.c_str()) == 0 && IsBusyError(GetLastError())) {
    lastFailureBusy_ = true;
    return nullptr;
  }
  HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    lastFailureBusy_ = IsBusyError(GetLastError());
    return nullptr;
  }
  OutputFile* file = new (std::nothrow) OutputFile{handle, false};
  if (file == nullptr) {
    // The handle does not share deletion, so it must be closed before the empty file can be
    // removed.
    CloseHandle(handle);
    DeleteFileW(wide.c_str());
  }
  return file;
}

bool Win32WideFileSystem::Write(OutputFile* file, const void* bytes, size_t count) {
  const char* next = static_cast<const char*>(bytes);
  while (count > 0 && !file->failed) {
    DWORD written = 0;
    // WriteFile takes a 32-bit count, so large blocks go in pieces of at most 1 GiB: 0x50000000
    // bytes become 0x40000000 and then 0x10000000.
    DWORD piece = count < 0x40000000u ? static_cast<DWORD>(count) : 0x40000000u;
    // Zero bytes written counts as a failure, or the loop might never end. The flag is never
    // reset, so later calls write nothing and return false.
    file->failed = WriteFile(file->handle, next, piece, &written, nullptr) == 0 || written == 0;
    next += written;
    count -= written;
  }
  return !file->failed;
}

bool Win32WideFileSystem::Close(OutputFile* file) {
  // CloseHandle stands first so that the handle is released after a failed write too.
  bool ok = CloseHandle(file->handle) != 0 && !file->failed;
  delete file;
  return ok;
}

bool Win32WideFileSystem::Replace(const char* from, const char* to) {
  std::wstring wideTo = WideFromUtf8(to);
  DWORD attributes = GetFileAttributesW(wideTo.c_str());
  // A read-only target is refused before any move is tried, and reported as not busy.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    lastFailureBusy_ = false;
    return false;
  }
  // Without MOVEFILE_COPY_ALLOWED, a move to another volume fails instead of turning into a copy.
  if (MoveFileExW(WideFromUtf8(from).c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) {
    return true;
  }
  lastFailureBusy_ = IsBusyError(GetLastError());
  return false;
}

bool Win32WideFileSystem::Remove(const char* path) {
  return DeleteFileW(WideFromUtf8(path).c_str()) != 0;
}

MakeDirResult Win32WideFileSystem::MakeDir(const char* path) {
  if (CreateDirectoryW(WideFromUtf8(path).c_str(), nullptr) != 0) return MakeDirResult::kCreated;
  // A folder that already exists gives kFailed, like the other errors.
  return GetLastError() == ERROR_PATH_NOT_FOUND ? MakeDirResult::kParentMissing
                                                : MakeDirResult::kFailed;
}

bool Win32WideFileSystem::Exists(const char* path) {
  WIN32_FIND_DATAW found;
  // The search finds the directory entry itself, so a link whose target is gone still exists here.
  HANDLE search = FindFirstFileW(WideFromUtf8(path).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

bool Win32WideFileSystem::IsLink(const char* path) {
  DWORD attributes = GetFileAttributesW(WideFromUtf8(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool Win32WideFileSystem::ChangeDir(const char* path) {
  return SetCurrentDirectoryW(WideFromUtf8(path).c_str()) != 0;
}

void Win32WideFileSystem::Pause(unsigned milliseconds) { Sleep(milliseconds); }

bool Win32WideFileSystem::FreeSpace(const char* folder, uint64_t* bytes) {
  ULARGE_INTEGER available;
  // The first figure is what the calling user may use, which a quota can make smaller than the
  // volume's free space.
  if (GetDiskFreeSpaceExW(WideFromUtf8(folder).c_str(), &available, nullptr, nullptr) == 0) {
    return false;
  }
  *bytes = available.QuadPart;
  return true;
}

bool Win32WideFileSystem::FileSize(const char* path, uint64_t* bytes) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExW(WideFromUtf8(path).c_str(), GetFileExInfoStandard, &data) == 0 ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  *bytes = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

bool Win32WideFileSystem::IsInUse(const char* path) {
  // Sharing nothing while asking to write collides with other open handles to the file's data and
  // with a running program's image. A missing or read-only file fails with other errors and so
  // counts as not in use.
  HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return false;
  }
  return IsBusyError(GetLastError());
}

}  // namespace platform
