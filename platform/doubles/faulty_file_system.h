// A FileSystem double that forwards to a real one and makes chosen
// operations fail: the Nth call of a kind (counting from 1), or every call
// on a path that contains a given text. Each failure is what the platform
// would report: no file, a short write, a refused replace, ENOENT.
#ifndef VARNHOLT_PLATFORM_DOUBLES_FAULTY_FILE_SYSTEM_H
#define VARNHOLT_PLATFORM_DOUBLES_FAULTY_FILE_SYSTEM_H

#include <string>

#include "platform/file_system.h"

namespace platform {

enum class FileOperation {
  kOpenForWrite,
  kWrite,
  kClose,
  kReplace,
  kRemove,
  kMakeDir,
  kExists,
  kChangeDir,
  kListFolder,
  kCount
};

class FaultyFileSystem : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& real) : real_(real) {}

  // Makes the nth call (from 1) of `operation`, counted from now, fail.
  void FailNth(FileOperation operation, int nth);
  // Makes every call of `operation` on a path containing `text` fail.
  void FailPath(FileOperation operation, const std::string& text);
  // Calls of `operation` so far.
  int Calls(FileOperation operation) const;

  OutputFile* OpenForWrite(const char* path) override;
  bool Write(OutputFile* file, const void* bytes, size_t count) override;
  bool Close(OutputFile* file) override;
  bool Replace(const char* from, const char* to) override;
  bool Remove(const char* path) override;
  MakeDirResult MakeDir(const char* path) override;
  bool Exists(const char* path) override;
  bool ChangeDir(const char* path) override;
  bool ListFolder(const char* folder, FolderVisitor visit,
                  void* context) override;
  bool IsFixedDrive(char letter) override;

 private:
  bool Fails(FileOperation operation, const char* path);

  FileSystem& real_;
  int calls_[static_cast<int>(FileOperation::kCount)] = {};
  int failAt_[static_cast<int>(FileOperation::kCount)] = {};
  std::string failPath_[static_cast<int>(FileOperation::kCount)];
};

}  // namespace platform

#endif
