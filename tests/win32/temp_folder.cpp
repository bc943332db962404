/*
 * Gives a test a real folder of its own and helpers to write, read and probe files in it. The
 * constructor stores a path only after creating the folder, so an empty path means there is none
 * and the destructor removes nothing. A test must check this first, because joining a name to an
 * empty path points at the root of the current drive.
 */
#include "tests/win32/temp_folder.h"

#include <windows.h>

#include <cstdio>

namespace {

// Works depth first, since RemoveDirectoryA refuses a folder that still has entries.
void RemoveTree(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      std::string path = folder + "\\" + name;
      // DeleteFileA refuses a read-only file. The tests below still use the attributes the search
      // returned.
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      bool isLink = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      if (isFolder && !isLink) {
        RemoveTree(path);
      } else if (isFolder) {
        // Removes the link itself without entering it, so the target keeps its contents.
        RemoveDirectoryA(path.c_str());
      } else {
        DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(folder.c_str());
}

}  // namespace

TempFolder::TempFolder() {
  static int counter = 0;
  char base[MAX_PATH];
  DWORD length = GetTempPathA(MAX_PATH, base);
  // A result of MAX_PATH or more is the size needed, and the buffer then holds no path.
  if (length == 0 || length >= MAX_PATH) return;
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    char name[64];
    // The process id separates parallel runs, the counter separates folders of one run. A name
    // that already exists makes creation fail, and the next number is tried.
    std::snprintf(name, sizeof name, "vh-win32-test-%lu-%d",
                  GetCurrentProcessId(), ++counter);
    std::string candidate = std::string(base) + name;
    if (CreateDirectoryA(candidate.c_str(), nullptr)) path_ = candidate;
  }
}

TempFolder::~TempFolder() {
  if (!path_.empty()) RemoveTree(path_);
}

std::string TempFolder::operator/(const std::string& name) const {
  return path_ + "\\" + name;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()),
                      &written, nullptr) &&
            written == bytes.size();
  // Closing comes first in the condition, so it happens after a failed write too.
  return CloseHandle(file) && ok;
}

std::string ReadWholeFile(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string bytes;
  char piece[4096];
  DWORD count = 0;
  while (ReadFile(file, piece, sizeof piece, &count, nullptr) && count > 0) {
    bytes.append(piece, count);
  }
  CloseHandle(file);
  return bytes;
}

bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}
