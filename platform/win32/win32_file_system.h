// The file system on Windows, through the C runtime and kernel32: paths go
// to the platform unchanged, so a relative path resolves against the
// process's current folder.
#ifndef VARNHOLT_PLATFORM_WIN32_WIN32_FILE_SYSTEM_H
#define VARNHOLT_PLATFORM_WIN32_WIN32_FILE_SYSTEM_H

#include "platform/file_system.h"

namespace platform {

class Win32FileSystem : public FileSystem {
 public:
  // Not held yet: the install folder's handle-based implementation replaces this.
  platform::InstallFolder* HoldFolder(const char*, platform::FileFailure* failure) override {
    failure->kind = platform::FileError::kOther;
    return nullptr;
  }
  OutputFile* OpenForWrite(const char* path) override;
  bool Write(OutputFile* file, const void* bytes, size_t count) override;
  bool Close(OutputFile* file) override;
  bool Replace(const char* from, const char* to) override;
  bool Remove(const char* path) override;
  MakeDirResult MakeDir(const char* path) override;
  bool Exists(const char* path) override;
  bool IsLink(const char* path) override;
  bool ChangeDir(const char* path) override;
  bool ListFolder(const char* folder, FolderVisitor visit,
                  void* context) override;
  bool IsFixedDrive(char letter) override;
  bool LastFailureWasBusy() override { return lastFailureBusy_; }
  void Pause(unsigned milliseconds) override;
  bool FreeSpace(const char* folder, uint64_t* bytes) override;
  bool FileSize(const char* path, uint64_t* bytes) override;
  bool IsInUse(const char* path) override;

 private:
  // Written and read by the one thread that writes files.
  bool lastFailureBusy_ = false;
};

}  // namespace platform

#endif
