// Reaching a folder below a folder's descriptor without following any link:
// openat2(RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS) where the kernel has it,
// else one openat(O_NOFOLLOW | O_DIRECTORY) per component.
#ifndef VARNHOLT_PLATFORM_POSIX_POSIX_BENEATH_H
#define VARNHOLT_PLATFORM_POSIX_POSIX_BENEATH_H

namespace platform {

class FolderOpener {
 public:
  // `tryResolve` false walks the chain from the start (as on a kernel
  // without openat2), which tests use to run both ways.
  explicit FolderOpener(bool tryResolve = true) : resolveWorks_(tryResolve) {}

  // Opens the folder `path` ('/' separators, no empty, "." or ".."
  // component, as InstallFolder's names are checked) below `base`, for
  // reading. Its descriptor, or -1 with errno set; a link anywhere on the
  // way gives ELOOP, a missing folder ENOENT.
  int OpenBelow(int base, const char* path);

 private:
  int OpenWithResolve(int base, const char* path);
  static int OpenChain(int base, const char* path);

  // Cleared when the kernel (or a seccomp filter) refuses openat2.
  bool resolveWorks_;
};

}  // namespace platform

#endif
