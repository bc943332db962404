// A file system that accepts every write and keeps nothing: `vhpack test`
// runs the very extraction that `vhpack extract` runs, into its folder.
#ifndef VARNHOLT_TOOLS_VHPACK_DISCARD_FILE_SYSTEM_H
#define VARNHOLT_TOOLS_VHPACK_DISCARD_FILE_SYSTEM_H

#include <new>

#include "platform/file_system.h"

// An empty folder that takes every change and forgets it: every name is
// free, so every file is new.
class DiscardFolder : public platform::InstallFolder {
 public:
  platform::FileFailure LastFailure() const override { return {}; }
  platform::FolderFile* CreateNew(const char*) override {
    return reinterpret_cast<platform::FolderFile*>(this);
  }
  platform::FolderFile* OpenForRead(const char*) override { return nullptr; }
  bool Write(platform::FolderFile*, const void*, size_t) override { return true; }
  bool Read(platform::FolderFile*, void*, size_t, size_t* got) override {
    *got = 0;
    return true;
  }
  bool Sync(platform::FolderFile*) override { return true; }
  bool SyncAll() override { return true; }
  bool Close(platform::FolderFile*) override { return true; }
  bool Look(const char*, platform::EntryInfo* info) override {
    *info = platform::EntryInfo{};
    return true;
  }
  bool MakeDir(const char*) override { return true; }
  bool RemoveDir(const char*) override { return true; }
  bool Rename(const char*, const char*) override { return true; }
  bool Replace(const char*, const char*) override { return true; }
  bool Remove(const char*) override { return true; }
  bool SyncFolder(const char*) override { return true; }
};

class DiscardFileSystem : public platform::FileSystem {
 public:
  platform::InstallFolder* HoldFolder(const char*, platform::FileFailure*) override {
    return new (std::nothrow) DiscardFolder;
  }
  bool Exists(const char*) override { return false; }
  bool IsLink(const char*) override { return false; }
  bool ChangeDir(const char*) override { return false; }
  bool ListFolder(const char*, platform::FolderVisitor, void*) override { return false; }
  bool IsFixedDrive(char) override { return false; }
  void Pause(unsigned) override {}
  // Nothing lands anywhere: there is no drive to measure and no file in use.
  bool FreeSpace(const char*, uint64_t*) override { return false; }
  bool FileSize(const char*, uint64_t*) override { return false; }
  bool IsInUse(const char*) override { return false; }
};

#endif
