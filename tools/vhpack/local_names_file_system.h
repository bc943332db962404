// The file system of `vhpack extract`: the archive's names are in the
// players' code page, the host's in the locale's encoding. Every path is
// converted on its way through; a name the locale cannot write fails as
// the operation would.
#ifndef VARNHOLT_TOOLS_VHPACK_LOCAL_NAMES_FILE_SYSTEM_H
#define VARNHOLT_TOOLS_VHPACK_LOCAL_NAMES_FILE_SYSTEM_H

#include <cerrno>
#include <cstdint>
#include <new>
#include <string>

#include "platform/file_system.h"
#include "tools/vhpack/code_page.h"

// The held folder of `vhpack extract`, every name converted on its way to
// the host's; a name the locale cannot write fails as kOther.
class LocalNamesFolder : public platform::InstallFolder {
 public:
  // Owns `host`; borrows the code page, which must outlive this.
  LocalNamesFolder(platform::InstallFolder* host, const CodePage& codePage)
      : host_(host), codePage_(codePage) {}
  ~LocalNamesFolder() override { delete host_; }

  // A name the locale cannot write fails with the system's code for a
  // character without a mapping, so that its reason reads as such.
  platform::FileFailure LastFailure() const override {
    return unwritable_ ? platform::FileFailure{platform::FileError::kOther, kNoMapping}
                       : host_->LastFailure();
  }
  platform::FolderFile* CreateNew(const char* name) override {
    std::string local;
    return Local(name, &local) ? host_->CreateNew(local.c_str()) : nullptr;
  }
  platform::FolderFile* OpenForRead(const char* name) override {
    std::string local;
    return Local(name, &local) ? host_->OpenForRead(local.c_str()) : nullptr;
  }
  bool Write(platform::FolderFile* file, const void* bytes, size_t count) override {
    unwritable_ = false;
    return host_->Write(file, bytes, count);
  }
  bool Read(platform::FolderFile* file, void* bytes, size_t count, size_t* got) override {
    unwritable_ = false;
    return host_->Read(file, bytes, count, got);
  }
  bool Sync(platform::FolderFile* file) override {
    unwritable_ = false;
    return host_->Sync(file);
  }
  bool SyncAll() override {
    unwritable_ = false;
    return host_->SyncAll();
  }
  bool CanSyncAll() override {
    unwritable_ = false;
    return host_->CanSyncAll();
  }
  bool CloseDurable(platform::FolderFile* file) override {
    unwritable_ = false;
    return host_->CloseDurable(file);
  }
  bool WaitDurable(size_t* failed) override {
    unwritable_ = false;
    return host_->WaitDurable(failed);
  }
  bool Close(platform::FolderFile* file) override {
    unwritable_ = false;
    return host_->Close(file);
  }
  bool Look(const char* name, platform::EntryInfo* info) override {
    std::string local;
    *info = platform::EntryInfo{};
    return Local(name, &local) && host_->Look(local.c_str(), info);
  }
  bool MakeDir(const char* name) override {
    std::string local;
    return Local(name, &local) && host_->MakeDir(local.c_str());
  }
  bool RemoveDir(const char* name) override {
    std::string local;
    return Local(name, &local) && host_->RemoveDir(local.c_str());
  }
  bool Rename(const char* from, const char* to) override {
    std::string localFrom, localTo;
    return Local(from, &localFrom) && Local(to, &localTo) &&
           host_->Rename(localFrom.c_str(), localTo.c_str());
  }
  bool Replace(const char* from, const char* to) override {
    std::string localFrom, localTo;
    return Local(from, &localFrom) && Local(to, &localTo) &&
           host_->Replace(localFrom.c_str(), localTo.c_str());
  }
  bool Remove(const char* name) override {
    std::string local;
    return Local(name, &local) && host_->Remove(local.c_str());
  }
  bool SyncFolder(const char* name) override {
    std::string local;
    return Local(name, &local) && host_->SyncFolder(local.c_str());
  }

 private:
  bool Local(const char* name, std::string* local) {
    unwritable_ = !codePage_.ToLocal(name, local);
    return !unwritable_;
  }

#ifdef _WIN32
  static constexpr uint32_t kNoMapping = 1113;  // ERROR_NO_UNICODE_TRANSLATION
#else
  static constexpr uint32_t kNoMapping = EILSEQ;
#endif

  platform::InstallFolder* host_;
  const CodePage& codePage_;
  bool unwritable_ = false;
};

class LocalNamesFileSystem : public platform::FileSystem {
 public:
  // The host's folder of that (local) name, its names converted.
  platform::InstallFolder* HoldFolder(const char* path, platform::FileFailure* failure) override {
    platform::InstallFolder* held = host_.HoldFolder(path, failure);
    if (held == nullptr) return nullptr;
    LocalNamesFolder* folder = new (std::nothrow) LocalNamesFolder(held, codePage_);
    if (folder == nullptr) {
      delete held;
      failure->kind = platform::FileError::kNoMemory;
    }
    return folder;
  }
  // Both are borrowed and must outlive this.
  LocalNamesFileSystem(platform::FileSystem& host, const CodePage& codePage)
      : host_(host), codePage_(codePage) {}

  bool Exists(const char* path) override {
    std::string local;
    return Local(path, &local) && host_.Exists(local.c_str());
  }
  bool IsLink(const char* path) override {
    std::string local;
    return Local(path, &local) && host_.IsLink(local.c_str());
  }
  bool ChangeDir(const char* path) override {
    std::string local;
    return Local(path, &local) && host_.ChangeDir(local.c_str());
  }
  // Listings and drives are not used by an extraction.
  bool ListFolder(const char*, platform::FolderVisitor, void*) override { return false; }
  bool IsFixedDrive(char letter) override { return host_.IsFixedDrive(letter); }
  void Pause(unsigned milliseconds) override { host_.Pause(milliseconds); }
  bool FreeSpace(const char* folder, uint64_t* bytes) override {
    std::string local;
    return Local(folder, &local) && host_.FreeSpace(local.c_str(), bytes);
  }
  bool FileSize(const char* path, uint64_t* bytes) override {
    std::string local;
    return Local(path, &local) && host_.FileSize(local.c_str(), bytes);
  }
  bool IsInUse(const char* path) override {
    std::string local;
    return Local(path, &local) && host_.IsInUse(local.c_str());
  }

 private:
  bool Local(const char* path, std::string* local) const {
    return codePage_.ToLocal(path, local);
  }

  platform::FileSystem& host_;
  const CodePage& codePage_;
};

#endif
