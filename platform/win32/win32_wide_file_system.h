// The file system of `vhpack extract` on Windows: the updater's
// Win32FileSystem (win32_file_system.cpp) on the wide-character calls.
// Paths are UTF-8 and reach Windows as UTF-16, so that the archive's names
// are written as the players will read them whatever this machine's ANSI
// code page. Each operation keeps the updater's rule: a file is created new
// and exclusively after a stale one is removed by its name (a link itself,
// a read-only file of one name after its attribute is cleared), and a
// sharing or lock violation counts as busy.
#ifndef VARNHOLT_PLATFORM_WIN32_WIN32_WIDE_FILE_SYSTEM_H
#define VARNHOLT_PLATFORM_WIN32_WIN32_WIDE_FILE_SYSTEM_H

#include <string>

#include "platform/file_system.h"

namespace platform {

// UTF-8 and UTF-16, turned into each other (invalid sequences become
// U+FFFD, which no code page holds).
std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const wchar_t* text, size_t length);

class Win32WideFileSystem : public FileSystem {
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
  // Listings and drives are not used by an extraction.
  bool ListFolder(const char*, FolderVisitor, void*) override { return false; }
  bool IsFixedDrive(char) override { return false; }
  bool LastFailureWasBusy() override { return lastFailureBusy_; }
  void Pause(unsigned milliseconds) override;
  bool FreeSpace(const char* folder, uint64_t* bytes) override;
  bool FileSize(const char* path, uint64_t* bytes) override;
  bool IsInUse(const char* path) override;

 private:
  bool lastFailureBusy_ = false;
};

}  // namespace platform

#endif
