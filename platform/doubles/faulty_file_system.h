// A FileSystem double that forwards to a real one and makes chosen
// operations fail: the Nth call of a kind (counting from 1), or every call
// on a path that contains a given text. Each failure is what the platform
// would report: no file, a link where the host has a folder (a junction
// planted on Windows). Pauses are recorded, never slept. The checks made
// before writing can be told what to answer: free space, and files held by
// a running program.
#ifndef VARNHOLT_PLATFORM_DOUBLES_FAULTY_FILE_SYSTEM_H
#define VARNHOLT_PLATFORM_DOUBLES_FAULTY_FILE_SYSTEM_H

#include <functional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace platform {

enum class FileOperation {
  kExists,
  kIsLink,  // "fails" by reporting a link, as a planted junction would
  kChangeDir,
  kListFolder,
  kFreeSpace,  // a failure: the free space cannot be told
  kFileSize,   // a failure: as if the file did not exist
  kCount
};

class FaultyFileSystem : public FileSystem {
 public:
  // What HoldFolder gives (the caller owns it); unset, it fails.
  std::function<InstallFolder*()> onHoldFolder;
  platform::InstallFolder* HoldFolder(const char*, platform::FileFailure* failure) override {
    if (onHoldFolder) return onHoldFolder();
    failure->kind = platform::FileError::kOther;
    return nullptr;
  }
  explicit FaultyFileSystem(FileSystem& real) : real_(real) {}

  // Makes the nth call (from 1) of `operation`, counted from now, fail.
  void FailNth(FileOperation operation, int nth);
  // Makes every call of `operation` on a path containing `text` fail.
  void FailPath(FileOperation operation, const std::string& text);
  // Successive FreeSpace calls answer these byte counts, the last one for
  // every later call; empty (the default): the real file system's answer.
  void SetFreeSpace(const std::vector<uint64_t>& answers);
  // The next `times` IsInUse calls on a path that contains `text` answer
  // yes, as if a running program held the file; later ones ask the real
  // file system.
  void HoldInUse(const std::string& text, int times);
  // Calls of `operation` so far.
  int Calls(FileOperation operation) const;
  // Every pause asked for, in milliseconds, in order.
  const std::vector<unsigned>& Pauses() const { return pauses_; }

  bool Exists(const char* path) override;
  bool IsLink(const char* path) override;
  bool ChangeDir(const char* path) override;
  bool ListFolder(const char* folder, FolderVisitor visit,
                  void* context) override;
  bool IsFixedDrive(char letter) override;
  void Pause(unsigned milliseconds) override { pauses_.push_back(milliseconds); }
  bool FreeSpace(const char* folder, uint64_t* bytes) override;
  bool FileSize(const char* path, uint64_t* bytes) override;
  bool IsInUse(const char* path) override;

 private:
  bool Fails(FileOperation operation, const char* path);

  FileSystem& real_;
  int calls_[static_cast<int>(FileOperation::kCount)] = {};
  int failAt_[static_cast<int>(FileOperation::kCount)] = {};
  std::string failPath_[static_cast<int>(FileOperation::kCount)];
  std::vector<unsigned> pauses_;
  std::vector<uint64_t> freeSpace_;
  size_t freeSpaceAnswered_ = 0;
  std::string inUseText_;
  int inUseTimes_ = 0;
};

}  // namespace platform

#endif
