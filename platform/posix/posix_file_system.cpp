/*
 * Answers the updater's file-system questions with POSIX calls. Each method that takes a path
 * passes it through HostPath first and gives up when that fails, so the path rules live in one
 * place. They rest on two pieces of state: the drive roots set by SetDrive and the current folder,
 * which ChangeDir replaces without touching the process's own working directory.
 */
#include "platform/posix/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#include "base/drive_letter.h"
#include "platform/posix/posix_install_folder.h"

namespace platform {

namespace {

void AppendMapped(std::string* host, const char* path) {
  for (const char* p = path; *p != '\0'; ++p) host->push_back(*p == '\\' ? '/' : *p);
}

// The entry's type as the listing reports it, where it does and the entry is
// no link: that spares two look-ups per entry in a search of whole drives.
bool EntryTypeKnown(const dirent* item, bool* isFolder) {
#ifdef _DIRENT_HAVE_D_TYPE
  // A link is left to the caller because its type says nothing of its target, which may be a
  // folder.
  if (item->d_type != DT_UNKNOWN && item->d_type != DT_LNK) {
    *isFolder = item->d_type == DT_DIR;
    return true;
  }
#else
  (void)item;
  (void)isFolder;
#endif
  return false;
}

}  // namespace

PosixFileSystem::PosixFileSystem() : current_(".") {}

// An empty `root` takes the drive away again, since HostPath and IsFixedDrive read an empty string
// as no drive.
void PosixFileSystem::SetDrive(char letter, const std::string& root) {
  int index = DriveIndex(letter);
  if (index >= 0) drives_[index] = root;
}

// With drive C at "/srv/c", "C:\a\b" becomes "/srv/c//a/b"; the doubled slash counts as one. "C:a"
// gives "/srv/c/a", so a drive has no current folder of its own. On success `host` is never empty,
// which ListFolder relies on.
bool PosixFileSystem::HostPath(const char* path, std::string* host) const {
  host->clear();
  if (path[0] != '\0' && path[1] == ':') {
    int index = DriveIndex(path[0]);
    if (index < 0 || drives_[index].empty()) return false;
    *host = drives_[index];
    host->push_back('/');
    AppendMapped(host, path + 2);
    return true;
  }
  // A host path as such; the root of the current drive has no meaning here.
  if (path[0] == '/') {
    AppendMapped(host, path);
    return true;
  }
  if (path[0] == '\\') return false;
  *host = current_;
  host->push_back('/');
  AppendMapped(host, path);
  return true;
}

InstallFolder* PosixFileSystem::HoldFolder(const char* path, FileFailure* failure) {
  *failure = FileFailure();
  std::string host;
  if (!HostPath(path, &host)) {
    *failure = FileFailure{FileError::kNotFound, ENOENT};
    return nullptr;
  }
  // Links on the way to the folder itself are followed: it is the folder
  // chosen, however it was reached.
  int folder = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    *failure = FileFailure{FileErrorOfErrno(errno), static_cast<uint32_t>(errno)};
    return nullptr;
  }
  // From here the descriptor belongs to the new object, whose destructor closes it; only when the
  // allocation fails must it be closed here.
  InstallFolder* held = new (std::nothrow) PosixInstallFolder(folder);
  if (held == nullptr) {
    close(folder);
    *failure = FileFailure{FileError::kNoMemory, ENOMEM};
  }
  return held;
}

// Because lstat does not follow a link at the end of the path, a dangling link exists too.
bool PosixFileSystem::Exists(const char* path) {
  std::string host;
  struct stat status;
  return HostPath(path, &host) && lstat(host.c_str(), &status) == 0;
}

bool PosixFileSystem::IsLink(const char* path) {
  std::string host;
  struct stat status;
  return HostPath(path, &host) && lstat(host.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// The current folder changes only after every check has passed, so a failed call leaves relative
// paths resolving as before.
bool PosixFileSystem::ChangeDir(const char* path) {
  std::string host;
  struct stat status;
  if (!HostPath(path, &host) || stat(host.c_str(), &status) != 0 ||
      !S_ISDIR(status.st_mode) || access(host.c_str(), X_OK) != 0) {
    return false;
  }
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  current_ = host;
  return true;
}

// "." and ".." reach the visitor too. A visitor that stops the listing early still gets true;
// false means the folder could not be opened.
bool PosixFileSystem::ListFolder(const char* folder, FolderVisitor visit,
                                 void* context) {
  std::string host;
  if (!HostPath(folder, &host)) return false;
  DIR* listing = opendir(host.c_str());
  if (listing == nullptr) return false;
  if (host.back() != '/') host.push_back('/');
  size_t base = host.size();
  while (const dirent* item = readdir(listing)) {
    host.resize(base);
    host += item->d_name;
    bool isLink = false;
    bool isFolder = false;
    if (!EntryTypeKnown(item, &isFolder)) {
      struct stat status, link;
      // Two look-ups, as lstat sees the link and stat its target: a dangling link is reported as a
      // link and no folder.
      isLink = lstat(host.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
      isFolder = stat(host.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    }
    if (!visit(FolderEntry{item->d_name, isFolder, isLink}, context)) break;
  }
  closedir(listing);
  return true;
}

void PosixFileSystem::Pause(unsigned milliseconds) {
  timespec delay{static_cast<time_t>(milliseconds / 1000),
                 static_cast<long>(milliseconds % 1000) * 1000000L};
  // An interrupted nanosleep stores the time left in `delay`, so the next round sleeps only the
  // remainder.
  while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
  }
}

bool PosixFileSystem::FreeSpace(const char* folder, uint64_t* bytes) {
  std::string host;
  struct statvfs status;
  if (!HostPath(folder, &host) || statvfs(host.c_str(), &status) != 0) {
    return false;
  }
  // The blocks free to a process without privileges.
  *bytes = static_cast<uint64_t>(status.f_bavail) * status.f_frsize;
  return true;
}

bool PosixFileSystem::FileSize(const char* path, uint64_t* bytes) {
  std::string host;
  struct stat status;
  // Unlike Exists this follows links, so the size is the target's.
  if (!HostPath(path, &host) || stat(host.c_str(), &status) != 0 ||
      !S_ISREG(status.st_mode)) {
    return false;
  }
  *bytes = static_cast<uint64_t>(status.st_size);
  return true;
}

bool PosixFileSystem::IsFixedDrive(char letter) {
  int index = DriveIndex(letter);
  return index >= 0 && !drives_[index].empty();
}

}  // namespace platform
