// The file system on POSIX. Paths with '\' separators map onto host paths:
// a relative path resolves below the current folder (the process's own at
// start, or the one ChangeDir made current) and "X:\..." below the host
// folder given to that drive letter. Without a drive map no drive exists.
// A path that begins with '/' is a host path as it stands.
#ifndef VARNHOLT_PLATFORM_POSIX_POSIX_FILE_SYSTEM_H
#define VARNHOLT_PLATFORM_POSIX_POSIX_FILE_SYSTEM_H

#include <string>

#include "platform/file_system.h"

namespace platform {

class PosixFileSystem : public FileSystem {
 public:
  PosixFileSystem();
  // Makes drive `letter` ('a' to 'z', either case) the host folder `root`;
  // it then counts as a fixed drive.
  void SetDrive(char letter, const std::string& root);
  // The current folder as a host path.
  const std::string& CurrentFolder() const { return current_; }

  // A PosixInstallFolder on the folder's descriptor.
  InstallFolder* HoldFolder(const char* path, FileFailure* failure) override;
  bool Exists(const char* path) override;
  bool IsLink(const char* path) override;
  bool ChangeDir(const char* path) override;
  bool ListFolder(const char* folder, FolderVisitor visit,
                  void* context) override;
  bool IsFixedDrive(char letter) override;
  void Pause(unsigned milliseconds) override;
  bool FreeSpace(const char* folder, uint64_t* bytes) override;
  bool FileSize(const char* path, uint64_t* bytes) override;
  // POSIX has no sharing modes: no file is ever in use in that sense.
  bool IsInUse(const char*) override { return false; }

  // The host path for a path of the updater's form; false when it names a
  // drive that does not exist or the root of the current drive.
  bool HostPath(const char* path, std::string* host) const;

 private:
  std::string current_;
  std::string drives_[26];
};

}  // namespace platform

#endif
