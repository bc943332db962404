/*
 * Gives tests drive letters backed by real folders under a fresh temporary directory, which the
 * destructor deletes. Host turns a drive path or a relative path into a host path, and the
 * operations on paths go through it before they use the file system. ChangeDir moves current_, the
 * object's own current folder, and leaves that of the process alone. Exists, ChangeDir and
 * ListFolder also log each request before trying it, so failed ones are in the log too.
 */
#include "platform/doubles/temp_drives.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <system_error>

#include "base/drive_letter.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

std::string Slashed(const std::string& path) {
  std::string host = path;
  std::replace(host.begin(), host.end(), '\\', '/');
  return host;
}

fs::path FreshBase() {
  static std::atomic<unsigned> counter{0};
  std::error_code error;
  fs::path temp = fs::temp_directory_path(error);
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (;;) {
    // The counter separates objects made at the same clock reading. A name that is already taken
    // makes create_directory return false without an error, and the loop goes on to the next
    // number.
    fs::path base = temp / ("vh-drives-" + std::to_string(stamp) + "-" +
                            std::to_string(counter++));
    if (fs::create_directory(base, error)) return base;
    if (error) return base;  // nothing else to try; every use then fails
  }
}

// The same folder always in the same form: separators made uniform, no "."
// or "..", no trailing separator.
fs::path Normal(const fs::path& path) {
  // Works on the text alone and follows no links: /t/./a/../b/ becomes /t/b/, and the step below
  // drops the last separator. A root keeps its own.
  fs::path normal = path.lexically_normal();
  if (!normal.has_filename() && normal != normal.root_path()) {
    normal = normal.parent_path();
  }
  return normal;
}

}  // namespace

// current_ is computed from base_, so base_ has to be declared first in the class. Until the first
// ChangeDir, relative paths start at the base, outside the drive folders.
TempDrives::TempDrives() : base_(FreshBase()), current_(Normal(base_)) {}

TempDrives::~TempDrives() {
  std::error_code error;
  fs::remove_all(base_, error);
}

void TempDrives::AddDrive(char letter) {
  int index = DriveIndex(letter);
  if (index < 0) return;
  std::error_code error;
  fs::create_directory(base_ / std::string(1, static_cast<char>('a' + index)),
                       error);
  drives_[index] = true;
}

std::string TempDrives::DriveFolder(char letter) const {
  int index = DriveIndex(letter);
  if (index < 0) return std::string();
  return (base_ / std::string(1, static_cast<char>('a' + index))).string();
}

bool TempDrives::Host(const std::string& path, fs::path* host) const {
  // With index 2 for the letter, C:\x\y becomes the base, then /c/, then /x/y. The parts are
  // joined as strings because the path operator / would let a rest that begins with a separator
  // replace the base. Letters not added with AddDrive are refused.
  if (path.size() >= 2 && path[1] == ':') {
    int index = DriveIndex(path[0]);
    if (index < 0 || !drives_[index]) return false;
    *host = fs::path(base_.string() + "/" +
                     std::string(1, static_cast<char>('a' + index)) + "/" +
                     Slashed(path.substr(2)));
    return true;
  }
  // A path from the root without a drive letter has no drive to belong to, so it is refused like
  // an empty one.
  if (path.empty() || path[0] == '\\' || path[0] == '/') return false;
  *host = fs::path(current_.string() + "/" + Slashed(path));
  return true;
}

bool TempDrives::MakeFolder(const std::string& path) {
  fs::path host;
  std::error_code error;
  if (!Host(path, &host)) return false;
  fs::create_directories(host, error);
  // Asks for the result instead of using create_directories' answer, which is false when the
  // folder was already there.
  return fs::is_directory(host, error);
}

bool TempDrives::MakeFile(const std::string& path) {
  fs::path host;
  if (!Host(path, &host)) return false;
  std::ofstream file(host, std::ios::binary);
  return file.good();
}

bool TempDrives::MakeFolderLink(const std::string& link,
                                const std::string& target) {
  fs::path hostLink, hostTarget;
  std::error_code error;
  if (!Host(link, &hostLink) || !Host(target, &hostTarget)) return false;
  fs::create_directory_symlink(hostTarget, hostLink, error);
  return !error && fs::is_symlink(fs::symlink_status(hostLink, error));
}

bool TempDrives::IsCurrent(const std::string& path) const {
  fs::path host;
  std::error_code error;
  if (!Host(path, &host)) return false;
  // Equal text settles most cases, even for a folder since deleted; equivalent catches the same
  // folder reached by another way, such as through a link.
  return Normal(host) == current_ || fs::equivalent(host, current_, error);
}

bool TempDrives::Exists(const char* path) {
  log.push_back(std::string("exists ") + path);
  fs::path host;
  std::error_code error;
  // The status of the link itself is asked for, so a link whose target is gone still exists.
  return Host(path, &host) && fs::exists(fs::symlink_status(host, error));
}

bool TempDrives::IsLink(const char* path) {
  fs::path host;
  std::error_code error;
  return Host(path, &host) && fs::is_symlink(fs::symlink_status(host, error));
}

bool TempDrives::ChangeDir(const char* path) {
  log.push_back(std::string("chdir ") + path);
  fs::path host;
  std::error_code error;
  if (!Host(path, &host) || !fs::is_directory(host, error)) return false;
  current_ = Normal(host);
  return true;
}

bool TempDrives::ListFolder(const char* folder, FolderVisitor visit,
                            void* context) {
  log.push_back(std::string("list ") + folder);
  // Called before the folder is opened, so what the hook changes in it shows up in this listing.
  if (onList) onList(folder);
  fs::path host;
  std::error_code error;
  if (!Host(folder, &host)) return false;
  fs::directory_iterator it(host, error);
  if (error) return false;
  std::vector<FolderEntry> entries;
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    names.push_back(it->path().filename().string());
  }
  // The file system gives names in no fixed order; sorting makes listings repeatable. The list is
  // finished before c_str() is taken from its strings below, and must not change until the visits
  // end.
  std::sort(names.begin(), names.end());
  if (descending) std::reverse(names.begin(), names.end());
  std::string name = folder;
  bool root = name.size() >= 2 && name.size() <= 3 && name[1] == ':';
  // The root of a drive, given as C: or with one separator after it, lists no "." or "..".
  // Elsewhere they come first, even when descending is set.
  if (!root) {
    entries.push_back(FolderEntry{".", true, false});
    entries.push_back(FolderEntry{"..", true, false});
  }
  for (const std::string& name : names) {
    fs::path item = host / name;
    entries.push_back(FolderEntry{name.c_str(), fs::is_directory(item, error),
                                  fs::is_symlink(fs::symlink_status(item, error))});
  }
  for (const FolderEntry& entry : entries) {
    // A visitor that returns false ends the visits, yet the listing still counts as a success.
    if (!visit(entry, context)) break;
  }
  return true;
}

bool TempDrives::IsFixedDrive(char letter) {
  int index = DriveIndex(letter);
  return index >= 0 && drives_[index];
}

bool TempDrives::FileSize(const char* path, uint64_t* bytes) {
  std::filesystem::path host;
  std::error_code error;
  // Follows links, so a link to a file gives the size of its target; folders are refused.
  if (!Host(path, &host) || !std::filesystem::is_regular_file(host, error)) return false;
  uintmax_t size = std::filesystem::file_size(host, error);
  if (error) return false;
  *bytes = size;
  return true;
}

}  // namespace platform
