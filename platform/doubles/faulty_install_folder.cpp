/*
 * Puts a gate before another InstallFolder: Pass counts a call and decides whether it is forwarded
 * or answered with a made-up failure. LastFailure picks between that failure and the inner
 * folder's by the flag the latest Pass left. The durable closes keep state between calls, because
 * a failure met in CloseDurable is reported by the next WaitDurable.
 */
#include "platform/doubles/faulty_install_folder.h"

namespace platform {

bool FaultyInstallFolder::Pass(FolderOperation operation) {
  ++calls_;
  ++perOperation_[Index(operation)];
  FileError kind = FileError::kNone;
  // Later checks overwrite earlier ones: a stop gives kOther, then come FailAt, FailNth and
  // FailEvery. The counts rise before they are compared, so an unset failAt_ or failNth_ of 0
  // matches no call. After 5 calls, FailAt(2) stores 7, and the second call from then on fails.
  if (stopAt_ != 0 && calls_ >= stopAt_) kind = FileError::kOther;
  if (calls_ == failAt_) kind = failKind_;
  if (perOperation_[Index(operation)] == failNth_[Index(operation)]) {
    kind = failNthKind_[Index(operation)];
  }
  if (failEvery_[Index(operation)] != FileError::kNone) kind = failEvery_[Index(operation)];
  ownFailure_ = kind != FileError::kNone;
  if (ownFailure_) failure_ = FileFailure{kind, 1000u + static_cast<uint32_t>(kind)};
  return !ownFailure_;
}

FileFailure FaultyInstallFolder::LastFailure() const {
  return ownFailure_ ? failure_ : inner_.LastFailure();
}

FolderFile* FaultyInstallFolder::CreateNew(const char* name) {
  return Pass(FolderOperation::kCreateNew) ? inner_.CreateNew(name) : nullptr;
}

FolderFile* FaultyInstallFolder::OpenForRead(const char* name) {
  return Pass(FolderOperation::kOpenForRead) ? inner_.OpenForRead(name) : nullptr;
}

bool FaultyInstallFolder::Write(FolderFile* file, const void* bytes, size_t count) {
  return Pass(FolderOperation::kWrite) && inner_.Write(file, bytes, count);
}

bool FaultyInstallFolder::Read(FolderFile* file, void* bytes, size_t count, size_t* got) {
  *got = 0;
  return Pass(FolderOperation::kRead) && inner_.Read(file, bytes, count, got);
}

bool FaultyInstallFolder::Sync(FolderFile* file) {
  return Pass(FolderOperation::kSync) && inner_.Sync(file);
}

bool FaultyInstallFolder::SyncAll() {
  return Pass(FolderOperation::kSyncAll) && inner_.SyncAll();
}

// A failed close still releases the file, as the interface promises.
bool FaultyInstallFolder::Close(FolderFile* file) {
  bool pass = Pass(FolderOperation::kClose);
  bool closed = inner_.Close(file);
  return pass && closed;
}

bool FaultyInstallFolder::CloseDurable(FolderFile* file) {
  if (Pass(FolderOperation::kCloseDurable)) {
    ++handed_;
    return inner_.CloseDurable(file);
  }
  bool stopped = Stopped();
  // Keeps the first loss of the batch, as a place counted from 1. If the second of three files
  // fails, handed_ is 1 here, firstLost_ becomes 2, and WaitDurable reports index 1.
  if (!stopped && firstLost_ == 0) {
    firstLost_ = handed_ + 1;
    lost_ = failure_;
  }
  ++handed_;
  inner_.Close(file);
  return !stopped;
}

bool FaultyInstallFolder::WaitDurable(size_t* failed) {
  *failed = 0;
  size_t lost = firstLost_;
  FileFailure why = lost_;
  // The batch ends whatever the outcome, so its state is cleared before Pass can return early.
  handed_ = 0;
  firstLost_ = 0;
  if (!Pass(FolderOperation::kWaitDurable)) return false;
  // Runs even with a loss to report, so that the files that did reach the inner folder are waited
  // for.
  bool waited = inner_.WaitDurable(failed);
  if (lost != 0) {  // told before any failure of the inner folder's
    *failed = lost - 1;
    // The Pass above cleared this flag; without it LastFailure would ask the inner folder.
    ownFailure_ = true;
    failure_ = why;
    return false;
  }
  return waited;
}

bool FaultyInstallFolder::Look(const char* name, EntryInfo* info) {
  *info = EntryInfo{};
  return Pass(FolderOperation::kLook) && inner_.Look(name, info);
}

bool FaultyInstallFolder::MakeDir(const char* name) {
  return Pass(FolderOperation::kMakeDir) && inner_.MakeDir(name);
}

bool FaultyInstallFolder::RemoveDir(const char* name) {
  return Pass(FolderOperation::kRemoveDir) && inner_.RemoveDir(name);
}

bool FaultyInstallFolder::Rename(const char* from, const char* to) {
  return Pass(FolderOperation::kRename) && inner_.Rename(from, to);
}

bool FaultyInstallFolder::Replace(const char* from, const char* to) {
  return Pass(FolderOperation::kReplace) && inner_.Replace(from, to);
}

bool FaultyInstallFolder::Remove(const char* name) {
  return Pass(FolderOperation::kRemove) && inner_.Remove(name);
}

bool FaultyInstallFolder::SyncFolder(const char* name) {
  return Pass(FolderOperation::kSyncFolder) && inner_.SyncFolder(name);
}

}  // namespace platform
