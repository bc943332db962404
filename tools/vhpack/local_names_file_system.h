// The file system of `vhpack extract`: the archive's names are in the
// players' code page, the host's in the locale's encoding. Every path is
// converted on its way through; a name the locale cannot write fails as
// the operation would.
#ifndef VARNHOLT_TOOLS_VHPACK_LOCAL_NAMES_FILE_SYSTEM_H
#define VARNHOLT_TOOLS_VHPACK_LOCAL_NAMES_FILE_SYSTEM_H

#include <cstdint>
#include <string>

#include "platform/file_system.h"
#include "tools/vhpack/code_page.h"

class LocalNamesFileSystem : public platform::FileSystem {
 public:
  // Not held yet: the install folder's handle-based implementation replaces this.
  platform::InstallFolder* HoldFolder(const char*, platform::FileFailure* failure) override {
    failure->kind = platform::FileError::kOther;
    return nullptr;
  }
  // Both are borrowed and must outlive this.
  LocalNamesFileSystem(platform::FileSystem& host, const CodePage& codePage)
      : host_(host), codePage_(codePage) {}

  platform::OutputFile* OpenForWrite(const char* path) override {
    std::string local;
    return Local(path, &local) ? host_.OpenForWrite(local.c_str()) : nullptr;
  }
  bool Write(platform::OutputFile* file, const void* bytes, size_t count) override {
    return host_.Write(file, bytes, count);
  }
  bool Close(platform::OutputFile* file) override { return host_.Close(file); }
  bool Replace(const char* from, const char* to) override {
    std::string localFrom, localTo;
    return Local(from, &localFrom) && Local(to, &localTo) &&
           host_.Replace(localFrom.c_str(), localTo.c_str());
  }
  bool Remove(const char* path) override {
    std::string local;
    return Local(path, &local) && host_.Remove(local.c_str());
  }
  platform::MakeDirResult MakeDir(const char* path) override {
    std::string local;
    return Local(path, &local) ? host_.MakeDir(local.c_str()) : platform::MakeDirResult::kFailed;
  }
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
  bool LastFailureWasBusy() override { return host_.LastFailureWasBusy(); }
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
