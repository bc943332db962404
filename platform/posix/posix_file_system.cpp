#include "platform/posix/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "base/drive_letter.h"
#include "platform/posix/posix_install_folder.h"

namespace platform {

// Written with write(2) straight from the caller's bytes: the extraction
// hands over whole pieces, so a stream's buffer would only add a copy and a
// second system call for most of them.
struct OutputFile {
  int descriptor;
  bool failed;  // a write failed; Close reports it
};

namespace {

void AppendMapped(std::string* host, const char* path) {
  for (const char* p = path; *p != '\0'; ++p) host->push_back(*p == '\\' ? '/' : *p);
}

// The entry's type as the listing reports it, where it does and the entry is
// no link: that spares two look-ups per entry in a search of whole drives.
bool EntryTypeKnown(const dirent* item, bool* isFolder) {
#ifdef _DIRENT_HAVE_D_TYPE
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

void PosixFileSystem::SetDrive(char letter, const std::string& root) {
  int index = DriveIndex(letter);
  if (index >= 0) drives_[index] = root;
}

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

OutputFile* PosixFileSystem::OpenForWrite(const char* path) {
  std::string host;
  if (!HostPath(path, &host)) return nullptr;
  // The record first: a file made that could not be handed over would be
  // left behind under the caller's name.
  OutputFile* file = new (std::nothrow) OutputFile{-1, false};
  if (file == nullptr) return nullptr;
  // unlink takes away a link itself; whatever lies at the name afterwards
  // (a link planted in between) makes the exclusive open fail.
  unlink(host.c_str());
  file->descriptor =
      open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (file->descriptor < 0) {
    delete file;
    return nullptr;
  }
  return file;
}

bool PosixFileSystem::Write(OutputFile* file, const void* bytes, size_t count) {
  const char* next = static_cast<const char*>(bytes);
  while (count > 0 && !file->failed) {
    ssize_t written = write(file->descriptor, next, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      file->failed = true;
      break;
    }
    next += written;
    count -= static_cast<size_t>(written);
  }
  return !file->failed;
}

bool PosixFileSystem::Close(OutputFile* file) {
  // close releases the descriptor whatever it returns, EINTR too.
  bool ok = close(file->descriptor) == 0 && !file->failed;
  delete file;
  return ok;
}

bool PosixFileSystem::Replace(const char* from, const char* to) {
  std::string source, target;
  if (!HostPath(from, &source) || !HostPath(to, &target)) return false;
  // Windows refuses to replace a read-only file; keep that here, whatever
  // rights the process has.
  struct stat status;
  if (lstat(target.c_str(), &status) == 0 && (status.st_mode & S_IWUSR) == 0) {
    return false;
  }
  return std::rename(source.c_str(), target.c_str()) == 0;
}

bool PosixFileSystem::Remove(const char* path) {
  std::string host;
  return HostPath(path, &host) && unlink(host.c_str()) == 0;
}

MakeDirResult PosixFileSystem::MakeDir(const char* path) {
  std::string host;
  if (!HostPath(path, &host)) return MakeDirResult::kFailed;
  if (mkdir(host.c_str(), 0777) == 0) return MakeDirResult::kCreated;
  return errno == ENOENT ? MakeDirResult::kParentMissing : MakeDirResult::kFailed;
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
  InstallFolder* held = new (std::nothrow) PosixInstallFolder(folder);
  if (held == nullptr) {
    close(folder);
    *failure = FileFailure{FileError::kNoMemory, ENOMEM};
  }
  return held;
}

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
