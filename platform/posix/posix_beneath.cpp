#include "platform/posix/posix_beneath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#ifdef __linux__
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

namespace platform {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// openat(O_NOFOLLOW | O_DIRECTORY) on a link answers ELOOP or ENOTDIR,
// depending on the system; a link is always told as ELOOP here.
int OpenComponent(int base, const char* component) {
  int folder = openat(base, component, kFolderFlags | O_NOFOLLOW);
  if (folder >= 0 || errno != ENOTDIR) return folder;
  struct stat status;
  if (fstatat(base, component, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
    errno = ELOOP;
  } else {
    errno = ENOTDIR;
  }
  return -1;
}

}  // namespace

int FolderOpener::OpenBelow(int base, const char* path) {
  if (resolveWorks_) {
    int folder = OpenWithResolve(base, path);
    if (folder >= 0 || (errno != ENOSYS && errno != EPERM)) return folder;
    resolveWorks_ = false;
  }
  return OpenChain(base, path);
}

int FolderOpener::OpenWithResolve(int base, const char* path) {
#if defined(__linux__) && defined(SYS_openat2)
  open_how how;
  std::memset(&how, 0, sizeof how);
  how.flags = static_cast<uint64_t>(kFolderFlags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  long folder = syscall(SYS_openat2, base, path, &how, sizeof how);
  // RESOLVE_NO_SYMLINKS answers ELOOP for a link on the way; an escape
  // (which checked names cannot ask for) is refused as one.
  if (folder < 0 && errno == EXDEV) errno = ELOOP;
  return static_cast<int>(folder);
#else
  (void)base;
  (void)path;
  errno = ENOSYS;
  return -1;
#endif
}

int FolderOpener::OpenChain(int base, const char* path) {
  char component[256];
  int folder = base;
  const char* next = path;
  while (*next != '\0') {
    const char* end = std::strchr(next, '/');
    size_t length = end != nullptr ? static_cast<size_t>(end - next) : std::strlen(next);
    if (length >= sizeof component) {
      errno = ENAMETOOLONG;
    } else {
      std::memcpy(component, next, length);
      component[length] = '\0';
    }
    int inner = length >= sizeof component ? -1 : OpenComponent(folder, component);
    int error = errno;
    if (folder != base) close(folder);
    if (inner < 0) {
      errno = error;
      return -1;
    }
    folder = inner;
    next += length;
    if (*next == '/') ++next;
  }
  // An empty path is the base itself, as a descriptor of its own.
  return folder != base ? folder : fcntl(base, F_DUPFD_CLOEXEC, 0);
}

}  // namespace platform
