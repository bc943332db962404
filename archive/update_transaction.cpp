#include "archive/update_transaction.h"

#include <cstring>
#include <new>

#include "archive/entry_name.h"
#include "base/path.h"
#include "platform/platform.h"

using platform::EntryInfo;
using platform::EntryKind;
using platform::FileError;
using platform::FileFailure;
using platform::FolderFile;
using platform::InstallFolder;

namespace {

// Pauses before trying again a file that another program holds for a
// moment (a virus scanner, an indexer): growing, about a second in all,
// before the player is asked.
constexpr unsigned kBusyPauses[] = {100, 200, 300, 400};
// A journal larger than this is taken for damaged.
constexpr uint64_t kLargestJournal = 64u << 20;
constexpr size_t kTempNameSize = kPathSize + sizeof kTempSuffix;
constexpr size_t kBackupNameSize = 32;

void TempName(const char* name, char* out) {
  size_t length = std::strlen(name);
  if (length >= kPathSize) length = kPathSize - 1;  // entry names are shorter
  std::memcpy(out, name, length);
  std::memcpy(out + length, kTempSuffix, sizeof kTempSuffix);
}

enum class Gone { kRemoved, kAbsent, kFailed };

// Nothing of the run's can be below a link: the held folder never goes
// through one, so a name whose way holds a link has nothing to remove.
Gone RemoveFile(InstallFolder& folder, const char* name) {
  if (folder.Remove(name)) return Gone::kRemoved;
  FileError kind = folder.LastFailure().kind;
  return kind == FileError::kNotFound || kind == FileError::kLink ? Gone::kAbsent : Gone::kFailed;
}

bool RemoveFolder(InstallFolder& folder, const char* name) {
  return folder.RemoveDir(name) || folder.LastFailure().kind == FileError::kNotFound;
}

// Puts file `i` of the plan back as it was: its staged file removed, its
// old file back from its backup, a new one removed.
bool RollBackFile(InstallFolder& folder, const UpdatePlan& plan, int32_t i) {
  const char* name = plan.files[i].name;
  char temp[kTempNameSize];
  TempName(name, temp);
  Gone staged = RemoveFile(folder, temp);
  if (staged == Gone::kFailed) return false;
  if (plan.state != PlanState::kCommitting) return true;  // no target touched
  char backup[kBackupNameSize];
  BackupName(i, backup);
  EntryInfo info;
  if (!folder.Look(backup, &info)) return false;
  if (info.kind == EntryKind::kFile) {
    return RemoveFile(folder, name) != Gone::kFailed && folder.Rename(backup, name);
  }
  // A new file whose staged one is gone has taken its place.
  if (!plan.files[i].hadOld && staged == Gone::kAbsent) {
    return RemoveFile(folder, name) != Gone::kFailed;
  }
  return true;
}

// Every step can be taken again after a stop part-way: what was put back
// is not touched twice.
bool RollBackPlan(InstallFolder& folder, const UpdatePlan& plan) {
  for (int32_t i = plan.fileCount - 1; i >= 0; --i) {
    if (!RollBackFile(folder, plan, i)) return false;
  }
  // A folder that holds something besides the run's stays.
  for (int32_t i = plan.folderCount - 1; i >= 0; --i) folder.RemoveDir(plan.folders[i]);
  return RemoveFile(folder, kNewJournalName) != Gone::kFailed &&
         RemoveFile(folder, kJournalName) != Gone::kFailed && RemoveFolder(folder, kRunFolder);
}

// After the commit point: the backups, then the committed journal, then
// the run's folder.
bool FinishCommit(InstallFolder& folder, const UpdatePlan& plan) {
  char backup[kBackupNameSize];
  for (int32_t i = 0; i < plan.fileCount; ++i) {
    if (!plan.files[i].hadOld) continue;
    BackupName(i, backup);
    if (RemoveFile(folder, backup) == Gone::kFailed) return false;
  }
  return RemoveFile(folder, kCommittedName) != Gone::kFailed &&
         RemoveFile(folder, kNewJournalName) != Gone::kFailed && RemoveFolder(folder, kRunFolder);
}

// Tries `attempt` again while it fails because the file is busy, pausing
// between; true once it succeeded.
template <typename Attempt>
bool RetryWhileBusy(InstallFolder& folder, Attempt attempt) {
  bool done = attempt();
  for (unsigned pause : kBusyPauses) {
    if (done || folder.LastFailure().kind != FileError::kBusy) break;
    platform::Os().files->Pause(pause);
    done = attempt();
  }
  return done;
}

ExtractOutcome CreateFailure(const char* name, const FileFailure& failure,
                             ExtractResult result = ExtractResult::kCreateFailed) {
  ExtractOutcome outcome;
  outcome.result = result;
  outcome.entry = name;
  outcome.failure = failure;
  return outcome;
}

}  // namespace

UpdateTransaction::UpdateTransaction(InstallFolder& folder, const ArchiveEntry* entries,
                                     int32_t count)
    : folder_(folder), entries_(entries), count_(count) {}

UpdateTransaction::~UpdateTransaction() {
  for (int32_t i = 0; i < knownCount_; ++i) delete[] known_[i].name;
  delete[] known_;
  delete[] plan_.folders;
  delete[] plan_.files;
}

// The folder named by the first `length` bytes of `name`: known already,
// there, or to be made. A folder below one to be made is to be made too,
// without a look. A name that is something else (a file, a link) is
// neither: nothing is made in it, and what is below it fails when it is
// created.
bool UpdateTransaction::AddFolder(const char* name, size_t length) {
  bool parentMade = false;
  const char* slash = nullptr;
  for (const char* p = name; p != name + length; ++p) {
    if (*p == '\\') slash = p;
  }
  size_t parent = slash != nullptr ? static_cast<size_t>(slash - name) : 0;
  for (int32_t i = knownCount_ - 1; i >= 0; --i) {
    const KnownFolder& known = known_[i];
    if (known.length == length && std::memcmp(known.name, name, length) == 0) return true;
    if (slash != nullptr && known.made && known.length == parent &&
        std::memcmp(known.name, name, parent) == 0) {
      parentMade = true;
    }
  }
  char* copy = new (std::nothrow) char[length + 1];
  if (copy == nullptr) return false;
  std::memcpy(copy, name, length);
  copy[length] = '\0';
  EntryInfo info;
  bool made = parentMade || (folder_.Look(copy, &info) && info.kind == EntryKind::kNone);
  known_[knownCount_++] = KnownFolder{copy, length, made};
  if (made) plan_.folders[plan_.folderCount++] = copy;
  return true;
}

// Every folder on the way to every entry, and every folder entry, once.
bool UpdateTransaction::PlanFolders() {
  int32_t most = 0;
  for (int32_t i = 0; i < count_; ++i) {
    for (const char* p = entries_[i].name; *p != '\0'; ++p) most += *p == '\\';
    most += entries_[i].IsFolder();
  }
  known_ = new (std::nothrow) KnownFolder[most + 1];
  plan_.folders = new (std::nothrow) const char*[most + 1];
  if (known_ == nullptr || plan_.folders == nullptr) return false;
  for (int32_t i = 0; i < count_; ++i) {
    const char* name = entries_[i].name;
    for (const char* p = name; *p != '\0'; ++p) {
      if (*p == '\\' && !AddFolder(name, static_cast<size_t>(p - name))) return false;
    }
    if (entries_[i].IsFolder() && !AddFolder(name, std::strlen(name))) return false;
  }
  return true;
}

bool UpdateTransaction::PlanFiles() {
  int32_t files = 0;
  for (int32_t i = 0; i < count_; ++i) files += !entries_[i].IsFolder();
  plan_.files = new (std::nothrow) PlanFile[files + 1];
  if (plan_.files == nullptr) return false;
  for (int32_t i = 0; i < count_; ++i) {
    if (entries_[i].IsFolder()) continue;
    plan_.files[plan_.fileCount++].name = entries_[i].name;
  }
  return true;
}

bool UpdateTransaction::Begin(ExtractOutcome* outcome) {
  *outcome = ExtractOutcome{};
  if (!PlanFiles() || !PlanFolders()) {
    outcome->result = ExtractResult::kNoMemory;
    return false;
  }
  // Whether the volume can be flushed whole decides, before anything is
  // staged, how the staged files are made durable.
  flushesWhole_ = folder_.CanSyncAll();
  // The journal is written before anything else is made, so that a stop at
  // any later moment leaves what the next run needs to clean up.
  if (!folder_.MakeDir(kRunFolder)) {
    *outcome = CreateFailure(kRunFolder, folder_.LastFailure());
    return false;
  }
  begun_ = true;
  if (!WriteJournal(folder_, plan_)) {
    *outcome = CreateFailure(kRunFolder, folder_.LastFailure());
    RollBack();
    return false;
  }
  // A folder that cannot be made is passed over: a file below it then
  // fails with its own message. (Those to be made are plan_.folders, in
  // the same order.)
  for (int32_t i = 0; i < knownCount_; ++i) {
    if (known_[i].made) known_[i].made = folder_.MakeDir(known_[i].name);
  }
  return true;
}

FolderFile* UpdateTransaction::CreateStaged(int32_t index, FileFailure* failure) {
  char temp[kTempNameSize];
  TempName(entries_[index].name, temp);
  FolderFile* file = nullptr;
  RetryWhileBusy(folder_, [&] { return (file = folder_.CreateNew(temp)) != nullptr; });
  // A temporary file left by a run stopped long ago is stale.
  if (file == nullptr && folder_.LastFailure().kind == FileError::kExists &&
      folder_.Remove(temp)) {
    file = folder_.CreateNew(temp);
  }
  if (file == nullptr) *failure = folder_.LastFailure();
  return file;
}

bool UpdateTransaction::CloseStaged(FolderFile* file) {
  return flushesWhole_ ? folder_.Close(file) : folder_.CloseDurable(file);
}

// Is the name's folder one that this run made? Then nothing but the run's
// own files is in it, and its targets need no look: should another program
// put a file there meanwhile, the staged file's rename refuses to take its
// name, and the run rolls back.
bool UpdateTransaction::InFolderMadeNow(const char* name) {
  const char* slash = std::strrchr(name, '\\');
  size_t length = slash != nullptr ? static_cast<size_t>(slash - name) : 0;
  for (int32_t i = knownCount_ - 1; slash != nullptr && i >= 0; --i) {
    const KnownFolder& known = known_[i];
    if (known.length == length && std::memcmp(known.name, name, length) == 0) return known.made;
  }
  return false;  // the held folder was there before
}

// Before anything is replaced: every target must be a file or nothing, and
// none read-only (the update never clears the attribute). The player may
// make one writable and try again.
bool UpdateTransaction::CheckTargets(ExtractReport& report, ExtractOutcome* outcome) {
  for (int32_t i = 0; i < plan_.fileCount; ++i) {
    const char* name = plan_.files[i].name;
    EntryInfo info;
    if (InFolderMadeNow(name)) continue;  // hadOld stays false
    for (;;) {
      if (!folder_.Look(name, &info)) {
        *outcome = CreateFailure(name, folder_.LastFailure());
        return false;
      }
      if (info.kind != EntryKind::kFile || !info.readOnly) break;
      FileFailure readOnly{FileError::kReadOnly, 0};
      if (!report.AskRetry(name, readOnly)) {
        *outcome = CreateFailure(name, readOnly);
        return false;
      }
    }
    if (info.kind != EntryKind::kFile && info.kind != EntryKind::kNone) {
      FileError kind = info.kind == EntryKind::kLink ? FileError::kLink : FileError::kExists;
      *outcome = CreateFailure(name, FileFailure{kind, 0});
      return false;
    }
    plan_.files[i].hadOld = info.kind == EntryKind::kFile;
  }
  return true;
}

// Every staged file durable: in one flush where the system allowed it when
// the run began (should it refuse now, the disk is failing, and the update
// stops), else each through its handle as it was closed, waited for here
// (they were handed in the plan's order). Done before the journal says
// "committing", so that the files are whole on disk once its rename passes
// the commit point, and a flush that fails costs a roll-back with no
// target touched. Before the
// commit point nothing needs it: recovery rolls back, and the old files
// stay complete on disk (in place or as backups) until then.
bool UpdateTransaction::SyncStaged(ExtractOutcome* outcome) {
  size_t failed = static_cast<size_t>(plan_.fileCount);  // none of them: the volume
  if (flushesWhole_ ? folder_.SyncAll() : folder_.WaitDurable(&failed)) return true;
  const char* name =
      failed < static_cast<size_t>(plan_.fileCount) ? plan_.files[failed].name : kRunFolder;
  *outcome = CreateFailure(name, folder_.LastFailure(), ExtractResult::kWriteFailed);
  return false;
}

// The old file to its backup (asking while another program holds it), the
// staged one into its place.
bool UpdateTransaction::ReplaceTarget(int32_t i, ExtractReport& report,
                                      ExtractOutcome* outcome) {
  const char* name = plan_.files[i].name;
  char temp[kTempNameSize];
  TempName(name, temp);
  char backup[kBackupNameSize];
  BackupName(i, backup);
  while (plan_.files[i].hadOld &&
         !RetryWhileBusy(folder_, [&] { return folder_.Rename(name, backup); })) {
    FileFailure failure = folder_.LastFailure();
    if (failure.kind != FileError::kBusy || !report.AskRetry(name, failure)) {
      *outcome = CreateFailure(name, failure);
      return false;
    }
  }
  if (!folder_.Rename(temp, name)) {
    *outcome = CreateFailure(name, folder_.LastFailure());
    return false;
  }
  return true;
}

bool UpdateTransaction::Commit(ExtractReport& report, ExtractOutcome* outcome) {
  *outcome = ExtractOutcome{};
  bool done = CheckTargets(report, outcome) && SyncStaged(outcome);
  if (done) {
    plan_.state = PlanState::kCommitting;
    done = WriteJournal(folder_, plan_);
    if (!done) *outcome = CreateFailure(kRunFolder, folder_.LastFailure());
  }
  for (int32_t i = 0; done && i < plan_.fileCount; ++i) done = ReplaceTarget(i, report, outcome);
  // The commit point: once the journal bears its new name, the new files
  // stand, and what is left is cleaning up. Every folder whose entries
  // changed is made durable first.
  if (done) {
    done = SyncTargetFolders() && folder_.SyncFolder("") &&
           folder_.Rename(kJournalName, kCommittedName) && folder_.SyncFolder(kRunFolder);
    if (!done) *outcome = CreateFailure(kRunFolder, folder_.LastFailure());
  }
  if (!done) {
    RollBack();
    return false;
  }
  FinishCommit(folder_, plan_);
  begun_ = false;
  return true;
}

// Each folder that holds a target or a folder the run made, once for a
// run of names in the same folder (the table lists a folder's files
// together).
bool UpdateTransaction::SyncTargetFolders() {
  char last[kPathSize] = "";
  char parent[kPathSize];
  for (int32_t i = 0; i < plan_.fileCount + plan_.folderCount; ++i) {
    const char* name = i < plan_.fileCount ? plan_.files[i].name : plan_.folders[i - plan_.fileCount];
    const char* slash = std::strrchr(name, '\\');
    size_t length = slash != nullptr ? static_cast<size_t>(slash - name) : 0;
    if (length == 0 || length >= kPathSize) continue;  // the root is synced after
    std::memcpy(parent, name, length);
    parent[length] = '\0';
    if (std::strcmp(parent, last) == 0) continue;
    if (!folder_.SyncFolder(parent)) return false;
    std::memcpy(last, parent, length + 1);
  }
  return true;
}

bool UpdateTransaction::RollBack() {
  if (!begun_) return true;
  // A staged file still being flushed is still open, and cannot be removed.
  size_t failed = 0;
  if (!flushesWhole_) folder_.WaitDurable(&failed);
  begun_ = !RollBackPlan(folder_, plan_);
  return !begun_;
}

bool RunFolderLeft(InstallFolder& folder) {
  EntryInfo info;
  return !folder.Look(kRunFolder, &info) || info.kind != EntryKind::kNone;
}

namespace {

// The journal's bytes, on the heap; null when it cannot be read.
unsigned char* ReadJournal(InstallFolder& folder, const char* name, size_t* size) {
  EntryInfo info;
  if (!folder.Look(name, &info) || info.kind != EntryKind::kFile ||
      info.size > kLargestJournal) {
    return nullptr;
  }
  unsigned char* bytes = new (std::nothrow) unsigned char[info.size + 1];
  FolderFile* file = bytes != nullptr ? folder.OpenForRead(name) : nullptr;
  size_t have = 0, got = 1;
  bool read = file != nullptr;
  while (read && got != 0 && have <= info.size) {
    read = folder.Read(file, bytes + have, info.size + 1 - have, &got);
    have += got;
  }
  if (file != nullptr) folder.Close(file);
  if (!read || have != info.size) {
    delete[] bytes;
    return nullptr;
  }
  *size = have;
  return bytes;
}

// Is every name of the journal one to act on: nothing on the way a link,
// and nothing it names a link? False when one is, or cannot be told.
// The folders are those the run made, so a link there is not the run's.
// Before the commit the files' own names are not acted on, only their
// staged files', which the held folder never reaches through a link: an
// update whose entries lie below a link in the game folder (it fails as it
// stages them) is rolled back like any other. Once committing, every
// target was found a file or nothing, so a link there came later.
bool NamesAreSafe(InstallFolder& folder, const UpdatePlan& plan) {
  EntryInfo info;
  for (int32_t i = 0; i < plan.folderCount; ++i) {
    if (!folder.Look(plan.folders[i], &info) || info.kind == EntryKind::kLink) return false;
  }
  if (plan.state != PlanState::kCommitting) return true;
  for (int32_t i = 0; i < plan.fileCount; ++i) {
    if (!folder.Look(plan.files[i].name, &info) || info.kind == EntryKind::kLink) return false;
  }
  return true;
}

// The run's folder without a journal: a stop before the first journal
// was in place. Only what a run makes before it may be there.
RecoveryResult ClearUnjournalled(InstallFolder& folder) {
  if (RemoveFile(folder, kNewJournalName) == Gone::kFailed) return RecoveryResult::kFailed;
  if (folder.RemoveDir(kRunFolder)) return RecoveryResult::kRolledBack;
  return RecoveryResult::kRefused;
}

}  // namespace

RecoveryResult RecoverInterruptedUpdate(InstallFolder& folder) {
  EntryInfo info;
  if (!folder.Look(kRunFolder, &info)) return RecoveryResult::kFailed;
  if (info.kind == EntryKind::kNone) return RecoveryResult::kNothingLeft;
  if (info.kind != EntryKind::kFolder) return RecoveryResult::kRefused;
  EntryInfo committed, journal;
  if (!folder.Look(kCommittedName, &committed) || !folder.Look(kJournalName, &journal)) {
    return RecoveryResult::kFailed;
  }
  bool isCommitted = committed.kind != EntryKind::kNone;
  if (!isCommitted && journal.kind == EntryKind::kNone) return ClearUnjournalled(folder);
  size_t size = 0;
  unsigned char* bytes = ReadJournal(folder, isCommitted ? kCommittedName : kJournalName, &size);
  UpdatePlan plan;
  RecoveryResult result = RecoveryResult::kRefused;
  if (bytes != nullptr && DecodeJournal(bytes, size, &plan)) {
    if (NamesAreSafe(folder, plan)) {
      bool done = isCommitted ? FinishCommit(folder, plan) : RollBackPlan(folder, plan);
      result = done ? RecoveryResult::kRolledBack : RecoveryResult::kFailed;
    }
    delete[] plan.folders;
    delete[] plan.files;
  }
  delete[] bytes;
  return result;
}
