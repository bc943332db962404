// An InstallFolder double that forwards to another one, counts the calls of
// every operation, and fails on a countdown: the Nth call (counting every
// operation from 1) fails with a chosen kind and changes nothing, or, to
// stand for a process that stops there (a crash, a power loss), the Nth
// call and every later one fail and change nothing.
//
// A CloseDurable that is to fail closes the file without making it durable
// and succeeds; the next WaitDurable then fails at that file's place, as a
// flush on another thread fails after the call returned. After a stop it
// fails at once.
#ifndef VARNHOLT_PLATFORM_DOUBLES_FAULTY_INSTALL_FOLDER_H
#define VARNHOLT_PLATFORM_DOUBLES_FAULTY_INSTALL_FOLDER_H

#include <cstdint>

#include "platform/install_folder.h"

namespace platform {

enum class FolderOperation : uint8_t {
  kCreateNew,
  kOpenForRead,
  kWrite,
  kRead,
  kSync,
  kClose,
  kLook,
  kMakeDir,
  kRemoveDir,
  kRename,
  kReplace,
  kRemove,
  kSyncFolder,
  kSyncAll,
  kCloseDurable,
  kWaitDurable,
  kCount
};

class FaultyInstallFolder : public InstallFolder {
 public:
  // Borrows `inner`, which must outlive this.
  explicit FaultyInstallFolder(InstallFolder& inner) : inner_(inner) {}

  // The nth call from now on (1 = the next) fails with `kind`, once.
  void FailAt(int nth, FileError kind) { failAt_ = calls_ + nth, failKind_ = kind; }
  // The nth call from now on and every later one fail: the process stopped.
  void StopAt(int nth) { stopAt_ = calls_ + nth; }
  // The nth call of this operation from now on fails with `kind`, once.
  void FailNth(FolderOperation operation, int nth, FileError kind) {
    failNth_[Index(operation)] = perOperation_[Index(operation)] + nth;
    failNthKind_[Index(operation)] = kind;
  }
  // Every call of this operation fails with `kind` (kNone: none does).
  void FailEvery(FolderOperation operation, FileError kind) { failEvery_[Index(operation)] = kind; }
  // CanSyncAll answers this without trying a SyncAll, as a platform that
  // knows does; until called, it tries one.
  void KnowWhetherSyncAllWorks(bool works) { syncAllKnown_ = true, syncAllWorks_ = works; }

  int Calls() const { return calls_; }
  int Calls(FolderOperation operation) const { return perOperation_[Index(operation)]; }
  bool Stopped() const { return stopAt_ != 0 && calls_ >= stopAt_; }

  FileFailure LastFailure() const override;
  FolderFile* CreateNew(const char* name) override;
  FolderFile* OpenForRead(const char* name) override;
  bool Write(FolderFile* file, const void* bytes, size_t count) override;
  bool Read(FolderFile* file, void* bytes, size_t count, size_t* got) override;
  bool Sync(FolderFile* file) override;
  bool SyncAll() override;
  bool CanSyncAll() override { return syncAllKnown_ ? syncAllWorks_ : SyncAll(); }
  bool Close(FolderFile* file) override;
  bool CloseDurable(FolderFile* file) override;
  bool WaitDurable(size_t* failed) override;
  bool Look(const char* name, EntryInfo* info) override;
  bool MakeDir(const char* name) override;
  bool RemoveDir(const char* name) override;
  bool Rename(const char* from, const char* to) override;
  bool Replace(const char* from, const char* to) override;
  bool Remove(const char* name) override;
  bool SyncFolder(const char* name) override;

 private:
  static int Index(FolderOperation operation) { return static_cast<int>(operation); }
  // Counts the call; false when it is to fail (the failure is then set).
  bool Pass(FolderOperation operation);

  InstallFolder& inner_;
  int calls_ = 0;
  int perOperation_[static_cast<int>(FolderOperation::kCount)] = {};
  FileError failEvery_[static_cast<int>(FolderOperation::kCount)] = {};
  int failNth_[static_cast<int>(FolderOperation::kCount)] = {};
  FileError failNthKind_[static_cast<int>(FolderOperation::kCount)] = {};
  int failAt_ = 0;
  FileError failKind_ = FileError::kOther;
  int stopAt_ = 0;
  bool ownFailure_ = false;
  bool syncAllKnown_ = false;
  bool syncAllWorks_ = false;
  FileFailure failure_;
  size_t handed_ = 0;      // CloseDurable calls since the last wait
  size_t firstLost_ = 0;   // the first of them that is to fail, plus 1 (0: none)
  FileFailure lost_;       // why
};

}  // namespace platform

#endif
