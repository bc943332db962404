#include "platform/posix/posix_install_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace platform {

namespace {

// The record behind a FolderFile: written with write(2) straight from the
// caller's bytes.
struct PosixFolderFile {
  int descriptor;
  bool failed;   // a write failed; Close reports it
  bool written;  // something was written through it
};

PosixFolderFile* Of(FolderFile* file) { return reinterpret_cast<PosixFolderFile*>(file); }

bool IsBadComponent(const char* start, size_t length) {
  return length == 0 || (length == 1 && start[0] == '.') ||
         (length == 2 && start[0] == '.' && start[1] == '.');
}

// Is `path` the folder `folder` or below it?
bool IsAtOrBelow(const char* path, const char* folder) {
  size_t length = std::strlen(folder);
  return std::strncmp(path, folder, length) == 0 && (path[length] == '\0' || path[length] == '/');
}

// Moves `from` to `to` only while `to` is free. renameat2(RENAME_NOREPLACE)
// decides that in one step; a file system without it is asked first.
int RenameNoReplace(int fromFolder, const char* from, int toFolder, const char* to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
  struct stat status;
  if (fstatat(toFolder, to, &status, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return renameat(fromFolder, from, toFolder, to);
}

EntryKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kFolder;
  if (S_ISLNK(mode)) return EntryKind::kLink;
  return EntryKind::kOther;
}

}  // namespace

FileError FileErrorOfErrno(int error) {
  switch (error) {
    case 0:
      return FileError::kNone;
    case ENOENT:
    case ENOTDIR:  // a file where a folder of the way should be
      return FileError::kNotFound;
    case EEXIST:
    case ENOTEMPTY:
      return FileError::kExists;
    case EACCES:
    case EPERM:
      return FileError::kDenied;
    case EROFS:
      return FileError::kReadOnly;
    case ENOSPC:
    case EDQUOT:
      return FileError::kNoSpace;
    case ELOOP:
      return FileError::kLink;
    case ENOMEM:
      return FileError::kNoMemory;
    default:
      return FileError::kOther;
  }
}

bool SplitHostName(const char* name, HostName* host) {
  size_t length = std::strlen(name);
  if (length >= HostName::kSize) {
    errno = ENAMETOOLONG;
    return false;
  }
  size_t leaf = 0;
  for (size_t i = 0; i <= length; ++i) {
    char c = name[i];
    bool separator = c == '\\' || c == '/';
    if (separator || c == '\0') {
      if (IsBadComponent(name + leaf, i - leaf)) {
        errno = EINVAL;
        return false;
      }
      if (separator) leaf = i + 1;
    }
    host->path[i] = separator ? '/' : c;
  }
  std::memcpy(host->folder, host->path, leaf > 0 ? leaf - 1 : 0);
  host->folder[leaf > 0 ? leaf - 1 : 0] = '\0';
  host->leaf = host->path + leaf;
  return true;
}

PosixInstallFolder::PosixInstallFolder(int folder, bool tryResolve)
    : held_(folder), opener_(tryResolve) {}

PosixInstallFolder::~PosixInstallFolder() {
  for (CachedFolder& slot : cache_) {
    if (slot.path == nullptr) continue;
    close(slot.descriptor);
    delete[] slot.path;
  }
  close(held_);
}

bool PosixInstallFolder::Fail(int error) { return Fail(FileErrorOfErrno(error), error); }

bool PosixInstallFolder::Fail(FileError kind, int error) {
  failure_.kind = kind;
  failure_.osCode = static_cast<uint32_t>(error);
  return false;
}

int PosixInstallFolder::Cached(const char* path) const {
  for (const CachedFolder& slot : cache_) {
    if (slot.path != nullptr && std::strcmp(slot.path, path) == 0) return slot.descriptor;
  }
  return -1;
}

void PosixInstallFolder::Remember(const char* path, int descriptor) {
  size_t length = std::strlen(path);
  char* copy = new (std::nothrow) char[length + 1];
  if (copy == nullptr) return;  // not kept: the caller closes it
  // The folder of the other name of a rename stays, whatever its age.
  if (cache_[nextSlot_].path != nullptr && cache_[nextSlot_].descriptor == pinned_) {
    nextSlot_ = (nextSlot_ + 1) % kCacheSize;
  }
  CachedFolder& slot = cache_[nextSlot_];
  if (slot.path != nullptr) {
    close(slot.descriptor);
    delete[] slot.path;
  }
  std::memcpy(copy, path, length + 1);
  slot.path = copy;
  slot.descriptor = descriptor;
  nextSlot_ = (nextSlot_ + 1) % kCacheSize;
}

void PosixInstallFolder::Forget(const char* path) {
  for (CachedFolder& slot : cache_) {
    if (slot.path == nullptr || !IsAtOrBelow(slot.path, path)) continue;
    close(slot.descriptor);
    delete[] slot.path;
    slot.path = nullptr;
    slot.descriptor = -1;
  }
}

int PosixInstallFolder::ReachFolder(const char* path) {
  if (path[0] == '\0') return held_;
  int folder = Cached(path);
  if (folder >= 0) return folder;
  folder = opener_.OpenBelow(held_, path);
  if (folder < 0) {
    Fail(errno);
    return -1;
  }
  Remember(path, folder);
  if (Cached(path) == folder) return folder;
  // Not kept for want of memory: the caller must not be handed a closed one.
  close(folder);
  Fail(FileError::kNoMemory, ENOMEM);
  return -1;
}

int PosixInstallFolder::ReachEntryFolder(const char* name, HostName* host) {
  if (!SplitHostName(name, host)) {
    Fail(FileError::kOther, errno);
    return -1;
  }
  return ReachFolder(host->folder);
}

bool PosixInstallFolder::Writable(int folder, const char* leaf) {
  struct stat status;
  if (fstatat(folder, leaf, &status, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT || Fail(errno);
  if (S_ISREG(status.st_mode) && (status.st_mode & S_IWUSR) == 0) {
    return Fail(FileError::kReadOnly, EACCES);
  }
  return true;
}

FolderFile* PosixInstallFolder::OpenFile(const char* name, int flags) {
  HostName host;
  int folder = ReachEntryFolder(name, &host);
  if (folder < 0) return nullptr;
  // The record first: a file made that could not be handed over would be
  // left behind under the caller's name.
  PosixFolderFile* file = new (std::nothrow) PosixFolderFile{-1, false, false};
  if (file == nullptr) {
    Fail(FileError::kNoMemory, ENOMEM);
    return nullptr;
  }
  file->descriptor = openat(folder, host.leaf, flags | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (file->descriptor < 0) {
    Fail(errno);
    delete file;
    return nullptr;
  }
  return reinterpret_cast<FolderFile*>(file);
}

FolderFile* PosixInstallFolder::CreateNew(const char* name) {
  return OpenFile(name, O_WRONLY | O_CREAT | O_EXCL);
}

FolderFile* PosixInstallFolder::OpenForRead(const char* name) {
  // O_NONBLOCK: a FIFO at the name must not stop the run; it is refused
  // below, as is anything but a plain file.
  FolderFile* file = OpenFile(name, O_RDONLY | O_NONBLOCK);
  if (file == nullptr) return nullptr;
  struct stat status;
  bool statusKnown = fstat(Of(file)->descriptor, &status) == 0;
  if (!statusKnown || !S_ISREG(status.st_mode)) {
    int error = !statusKnown ? errno : S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    close(Of(file)->descriptor);
    delete Of(file);
    Fail(FileError::kOther, error);
    return nullptr;
  }
  return file;
}

bool PosixInstallFolder::Write(FolderFile* handle, const void* bytes, size_t count) {
  PosixFolderFile* file = Of(handle);
  const char* next = static_cast<const char*>(bytes);
  while (count > 0 && !file->failed) {
    ssize_t written = write(file->descriptor, next, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      file->failed = true;
      return Fail(written < 0 ? errno : ENOSPC);
    }
    file->written = true;
    next += written;
    count -= static_cast<size_t>(written);
  }
  return !file->failed;
}

bool PosixInstallFolder::Read(FolderFile* handle, void* bytes, size_t count, size_t* got) {
  *got = 0;
  for (;;) {
    ssize_t read = ::read(Of(handle)->descriptor, bytes, count);
    if (read >= 0) {
      *got = static_cast<size_t>(read);
      return true;
    }
    if (errno != EINTR) return Fail(errno);
  }
}

bool PosixInstallFolder::Sync(FolderFile* file) {
  return fsync(Of(file)->descriptor) == 0 || Fail(errno);
}

// syncfs writes out every file of the held folder's file system, whatever
// wrote it; since Linux 5.8 it also reports a write-back error of any.
bool PosixInstallFolder::SyncAll() {
#ifdef __linux__
  return syncfs(held_) == 0 || Fail(errno);
#else
  return Fail(FileError::kOther, ENOSYS);
#endif
}

bool PosixInstallFolder::CanSyncAll() {
#ifdef __linux__
  return true;
#else
  return false;
#endif
}

bool PosixInstallFolder::Close(FolderFile* handle) {
  PosixFolderFile* file = Of(handle);
#ifdef __linux__
  // The file's pages start on their way to the disk now, while the run goes
  // on, so that the flush that makes them durable has less to wait for. A
  // hint: what it answers changes nothing.
  if (file->written && !file->failed) {
    static_cast<void>(sync_file_range(file->descriptor, 0, 0, SYNC_FILE_RANGE_WRITE));
  }
#endif
  // close releases the descriptor whatever it returns, EINTR too.
  bool closed = close(file->descriptor) == 0 || Fail(errno);
  bool ok = closed && !file->failed;
  delete file;
  return ok;
}

bool PosixInstallFolder::CloseDurable(FolderFile* file) {
  bool synced = Of(file)->failed || Sync(file);
  return Close(file) && synced;
}

bool PosixInstallFolder::Look(const char* name, EntryInfo* info) {
  *info = EntryInfo();
  HostName host;
  int folder = ReachEntryFolder(name, &host);
  if (folder < 0) return failure_.kind == FileError::kNotFound;
  struct stat status;
  if (fstatat(folder, host.leaf, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT || errno == ENOTDIR || Fail(errno);
  }
  info->kind = KindOfMode(status.st_mode);
  info->readOnly = (status.st_mode & S_IWUSR) == 0;
  info->size = info->kind == EntryKind::kFile ? static_cast<uint64_t>(status.st_size) : 0;
  return true;
}

bool PosixInstallFolder::MakeDir(const char* name) {
  HostName host;
  int folder = ReachEntryFolder(name, &host);
  return folder >= 0 && (mkdirat(folder, host.leaf, 0777) == 0 || Fail(errno));
}

bool PosixInstallFolder::RemoveDir(const char* name) {
  HostName host;
  int folder = ReachEntryFolder(name, &host);
  if (folder < 0) return false;
  Forget(host.path);
  return unlinkat(folder, host.leaf, AT_REMOVEDIR) == 0 || Fail(errno);
}

bool PosixInstallFolder::Rename(const char* from, const char* to) {
  HostName source, target;
  int sourceFolder = ReachEntryFolder(from, &source);
  pinned_ = sourceFolder;
  int targetFolder = sourceFolder < 0 ? -1 : ReachEntryFolder(to, &target);
  pinned_ = -1;
  if (targetFolder < 0) return false;
  if (RenameNoReplace(sourceFolder, source.leaf, targetFolder, target.leaf) != 0) {
    return Fail(errno);
  }
  Forget(source.path);
  return true;
}

bool PosixInstallFolder::Replace(const char* from, const char* to) {
  HostName source, target;
  int sourceFolder = ReachEntryFolder(from, &source);
  pinned_ = sourceFolder;
  int targetFolder = sourceFolder < 0 ? -1 : ReachEntryFolder(to, &target);
  pinned_ = -1;
  if (targetFolder < 0 || !Writable(targetFolder, target.leaf)) return false;
  if (renameat(sourceFolder, source.leaf, targetFolder, target.leaf) != 0) return Fail(errno);
  Forget(source.path);
  Forget(target.path);
  return true;
}

bool PosixInstallFolder::Remove(const char* name) {
  HostName host;
  int folder = ReachEntryFolder(name, &host);
  if (folder < 0 || !Writable(folder, host.leaf)) return false;
  return unlinkat(folder, host.leaf, 0) == 0 || Fail(errno);
}

bool PosixInstallFolder::SyncFolder(const char* name) {
  HostName host;
  if (name[0] != '\0' && !SplitHostName(name, &host)) return Fail(FileError::kOther, errno);
  int folder = ReachFolder(name[0] == '\0' ? "" : host.path);
  return folder >= 0 && (fsync(folder) == 0 || Fail(errno));
}

}  // namespace platform
