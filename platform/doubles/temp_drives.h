// A FileSystem double for the reading side of the updater: drive letters
// that stand for folders of a fresh temporary tree, removed again when the
// double is destroyed. Built on std::filesystem, so it behaves alike on the
// host and on Windows.
//
// "X:\A\B" (either case of X) resolves below drive X's folder, a relative
// path below the current folder. Listings report "." and ".." first (except
// at a drive root), then the entries sorted by name, ascending or, when
// `descending` is set, descending. Every Exists, ChangeDir and ListFolder is
// logged in call order.
#ifndef VARNHOLT_PLATFORM_DOUBLES_TEMP_DRIVES_H
#define VARNHOLT_PLATFORM_DOUBLES_TEMP_DRIVES_H

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace platform {

class TempDrives : public FileSystem {
 public:
  // What HoldFolder gives (the caller owns it); unset, it fails.
  std::function<InstallFolder*()> onHoldFolder;
  platform::InstallFolder* HoldFolder(const char*, platform::FileFailure* failure) override {
    if (onHoldFolder) return onHoldFolder();
    failure->kind = platform::FileError::kOther;
    return nullptr;
  }
  TempDrives();
  ~TempDrives() override;
  TempDrives(const TempDrives&) = delete;
  TempDrives& operator=(const TempDrives&) = delete;

  // Makes `letter` a fixed drive with an empty root folder.
  void AddDrive(char letter);
  // Make a folder (with the folders on the way) or an empty file; the paths
  // are in the updater's form ("C:\A\Varnholt.exe"). False on failure.
  bool MakeFolder(const std::string& path);
  bool MakeFile(const std::string& path);
  // Makes `link` a link to the folder `target`; false where the host does
  // not allow it.
  bool MakeFolderLink(const std::string& link, const std::string& target);
  // The host folder that stands for the drive's root.
  std::string DriveFolder(char letter) const;
  // Is the current folder the one this path names?
  bool IsCurrent(const std::string& path) const;

  // The calls in order: "exists PATH", "chdir PATH", "list FOLDER". Read it
  // only while no worker uses the double.
  std::vector<std::string> log;
  // Called at the start of every ListFolder, with the folder.
  std::function<void(const char* folder)> onList;
  bool descending = false;

  bool Exists(const char* path) override;
  bool IsLink(const char* path) override;
  bool ChangeDir(const char* path) override;
  bool ListFolder(const char* folder, FolderVisitor visit,
                  void* context) override;
  bool IsFixedDrive(char letter) override;
  // Pauses are not slept.
  void Pause(unsigned) override {}
  // Its drives tell no free space; nothing of theirs is ever in use.
  bool FreeSpace(const char*, uint64_t*) override { return false; }
  bool FileSize(const char* path, uint64_t* bytes) override;
  bool IsInUse(const char*) override { return false; }

 private:
  bool Host(const std::string& path, std::filesystem::path* host) const;

  std::filesystem::path base_;
  std::filesystem::path current_;
  bool drives_[26] = {};
};

}  // namespace platform

#endif
