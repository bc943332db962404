// A file system that accepts every write and keeps nothing: `vhpack test`
// runs the very extraction that `vhpack extract` runs, into this.
#ifndef VARNHOLT_TOOLS_VHPACK_DISCARD_FILE_SYSTEM_H
#define VARNHOLT_TOOLS_VHPACK_DISCARD_FILE_SYSTEM_H

#include "platform/file_system.h"

class DiscardFileSystem : public platform::FileSystem {
 public:
  // Not held yet: the install folder's handle-based implementation replaces this.
  platform::InstallFolder* HoldFolder(const char*, platform::FileFailure* failure) override {
    failure->kind = platform::FileError::kOther;
    return nullptr;
  }
  platform::OutputFile* OpenForWrite(const char*) override {
    return reinterpret_cast<platform::OutputFile*>(this);
  }
  bool Write(platform::OutputFile*, const void*, size_t) override { return true; }
  bool Close(platform::OutputFile*) override { return true; }
  bool Replace(const char*, const char*) override { return true; }
  bool Remove(const char*) override { return true; }
  platform::MakeDirResult MakeDir(const char*) override {
    return platform::MakeDirResult::kCreated;
  }
  bool Exists(const char*) override { return false; }
  bool IsLink(const char*) override { return false; }
  bool ChangeDir(const char*) override { return false; }
  bool ListFolder(const char*, platform::FolderVisitor, void*) override { return false; }
  bool IsFixedDrive(char) override { return false; }
  bool LastFailureWasBusy() override { return false; }
  void Pause(unsigned) override {}
  // Nothing lands anywhere: there is no drive to measure and no file in use.
  bool FreeSpace(const char*, uint64_t*) override { return false; }
  bool FileSize(const char*, uint64_t*) override { return false; }
  bool IsInUse(const char*) override { return false; }
};

#endif
