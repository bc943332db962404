// An update as a transaction over the folder it installs into: every file
// is first staged under its temporary name beside its target; only when
// all are staged and checked does the commit put them in place, each old
// file kept under a backup name until every replacement has succeeded. A
// failure on the way puts everything back; a run that stopped where it
// could not (a crash) is rolled back by the next from its journal.
//
// Recovery rolls back rather than forward: the old files are complete on
// disk until the commit's very end (in their place or as backups), while a
// staged file may have been cut short by the stop. So the staged files
// need to be durable only once the commit point is passed, and are made so
// before the commit begins: all at once where the folder's volume can be
// flushed whole, else each through its own handle as it is closed, the
// commit waiting for the last.
#ifndef VARNHOLT_ARCHIVE_UPDATE_TRANSACTION_H
#define VARNHOLT_ARCHIVE_UPDATE_TRANSACTION_H

#include <cstddef>
#include <cstdint>

#include "archive/archive_entry.h"
#include "archive/extract_report.h"
#include "archive/update_journal.h"
#include "platform/install_folder.h"

class UpdateTransaction {
 public:
  // Borrows all three, which must outlive it.
  UpdateTransaction(platform::InstallFolder& folder, const ArchiveEntry* entries,
                    int32_t count);
  ~UpdateTransaction();
  UpdateTransaction(const UpdateTransaction&) = delete;
  UpdateTransaction& operator=(const UpdateTransaction&) = delete;

  // Finds the folders the entries need that do not exist, writes the
  // journal and makes them. False (with the reason in *outcome) when the
  // run's own folder or journal cannot be made, or memory runs out.
  bool Begin(ExtractOutcome* outcome);
  // Creates entry `index`'s temporary file, new; null when it cannot be
  // (*failure tells why).
  platform::FolderFile* CreateStaged(int32_t index, platform::FileFailure* failure);
  // Closes a file CreateStaged made, once it is written; false (with the
  // folder's LastFailure) when a write or the close failed.
  bool CloseStaged(platform::FolderFile* file);
  // Replaces every target by its staged file, asking `report` whether to
  // try again while a target is held or read-only. False, with the folder
  // put back as it was and the reason in *outcome, when it cannot.
  bool Commit(ExtractReport& report, ExtractOutcome* outcome);
  // Puts the folder back as it was before Begin; false when it could not
  // (the journal then stays for the next run).
  bool RollBack();

 private:
  struct KnownFolder {
    char* name;  // owned
    size_t length;
    bool made;   // to be made by the run; once Begin made it, made by it
  };

  bool PlanFiles();
  bool PlanFolders();
  bool AddFolder(const char* name, size_t length);
  bool InFolderMadeNow(const char* name);
  bool CheckTargets(ExtractReport& report, ExtractOutcome* outcome);
  bool SyncStaged(ExtractOutcome* outcome);
  bool ReplaceTarget(int32_t file, ExtractReport& report, ExtractOutcome* outcome);
  bool SyncTargetFolders();

  platform::InstallFolder& folder_;
  const ArchiveEntry* entries_;
  int32_t count_;
  UpdatePlan plan_;
  KnownFolder* known_ = nullptr;  // every folder looked at; plan_.folders
  int32_t knownCount_ = 0;        // points into those to be made
  bool begun_ = false;
  bool flushesWhole_ = false;  // SyncAll can work, as told when the run began
};

// What recovery found in the folder before an update.
enum class RecoveryResult : uint8_t {
  kNothingLeft,  // no run of an earlier update left anything
  kRolledBack,   // an interrupted update was rolled back, or its end finished
  kRefused,      // its journal is damaged or names something unsafe: left alone
  kFailed,       // it could not be rolled back now (its journal stays)
};

// Is anything of an earlier run in the folder (or can that not be told)?
bool RunFolderLeft(platform::InstallFolder& folder);
// Rolls an interrupted update back from its journal, or finishes one that
// was committed; nothing is written through a journal that is refused.
RecoveryResult RecoverInterruptedUpdate(platform::InstallFolder& folder);

#endif
