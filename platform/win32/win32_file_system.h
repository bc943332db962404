// The file system on Windows, for the updater and for vhpack.exe alike: the
// wide-character calls of kernel32, each path converted at the seam into a
// fixed buffer from the code page its bytes are in. The updater's paths are
// in the ANSI code page (what the A calls would read them as), vhpack.exe's
// in UTF-8, so that the archive's names are written as the players will
// read them whatever the publisher's code page. A relative path resolves
// against the process's current folder.
#ifndef VARNHOLT_PLATFORM_WIN32_WIN32_FILE_SYSTEM_H
#define VARNHOLT_PLATFORM_WIN32_WIN32_FILE_SYSTEM_H

#include "platform/file_system.h"

namespace platform {

// The code page of a file system's paths (the values of CP_ACP, CP_UTF8).
enum class PathCodePage : unsigned { kAnsi = 0, kUtf8 = 65001 };

class Win32FileSystem : public FileSystem {
 public:
  explicit Win32FileSystem(PathCodePage codePage = PathCodePage::kAnsi)
      : codePage_(static_cast<unsigned>(codePage)) {}

  // A Win32InstallFolder: the folder's handle, held without delete
  // sharing, and every folder below it that is reached.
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
  bool IsInUse(const char* path) override;

 private:
  unsigned codePage_;
};

}  // namespace platform

#endif
