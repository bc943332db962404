/*
 * Answers questions about files, folders and drives by turning a narrow path into a WidePath on
 * the stack and asking Windows with that. A path that cannot be converted gives the same false as
 * a failed system call. The object keeps only its code page between calls, but ChangeDir moves the
 * current folder of the whole process, and with it what later relative paths mean.
 */
#include "platform/win32/win32_file_system.h"

#include <windows.h>

#include "platform/win32/scoped_handle.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/win32_file_calls.h"
#include "platform/win32/win32_install_folder.h"

namespace platform {

namespace {

// folder + '\' (unless it already ends in a separator) + "*"; an empty
// folder gives "\*", the root of the current drive.
bool ListingPattern(UINT codePage, const char* folder, WidePath* pattern) {
  if (!ToWidePath(codePage, folder[0] == '\0' ? "\\" : folder, pattern)) return false;
  if (pattern->length > 0) {
    wchar_t last = pattern->text[pattern->length - 1];
    // One trailing separator comes off before the name is appended, so "C:\" and "C:" both end as
    // "C:\*".
    if (last == L'\\' || last == L'/') pattern->text[--pattern->length] = L'\0';
  }
  return AppendWideName(codePage, "*", pattern);
}

}  // namespace

void Win32FileSystem::Pause(unsigned milliseconds) { Sleep(milliseconds); }

InstallFolder* Win32FileSystem::HoldFolder(const char* path, FileFailure* failure) {
  return Win32InstallFolder::Hold(codePage_, path, failure);
}

bool Win32FileSystem::Exists(const char* path) {
  WidePath wide;
  WIN32_FIND_DATAW found;
  // Looks the entry up in its folder without opening the file, so a file that another program
  // holds exclusively still counts.
  return ToWidePath(codePage_, path, &wide) && ScopedFind(FindFirstFileW(wide.text, &found)).Valid();
}

bool Win32FileSystem::IsLink(const char* path) {
  WidePath wide;
  if (!ToWidePath(codePage_, path, &wide)) return false;
  DWORD attributes = GetFileAttributesW(wide.text);
  // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would pass
  // for a link.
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
    // A name that cannot be converted is left out; continue still runs the loop's condition, which
    // moves on to the next entry.
    if (!ToNarrowName(codePage_, found.cFileName, name, sizeof name)) continue;
    FolderEntry entry{name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                      (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0};
    // A visitor that returns false ends the listing early, and the result is still true.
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
  // Read from the attributes, without opening the file; a folder is refused. The size comes in two
  // halves: high 1 and low 0 make 4294967296 bytes.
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
  // Only a sharing or lock violation means in use; a missing file or a refused access gives false.
  return !file.Valid() && IsBusyError(GetLastError());
}

bool Win32FileSystem::IsFixedDrive(char letter) {
  // Through unsigned char first, since a signed char above 0x7F would widen with its sign: 0xE9
  // would become 0xFFE9.
  const wchar_t root[] = {static_cast<wchar_t>(static_cast<unsigned char>(letter)), L':', L'\\',
                          L'\0'};
  return GetDriveTypeW(root) == DRIVE_FIXED;
}

}  // namespace platform
