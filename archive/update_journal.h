// The journal of one update, and the folder it lives in.
//
// Everything an update makes besides its targets lives in one folder at the
// root of the folder it installs into, kRunFolder, whose name ends in the
// temporary suffix, so that no archive entry can name it or anything in
// it: the journal, the journal being rewritten, and the backups of the
// replaced files, named by the file's index in the journal.
//
// The journal tells what the run made and what it is about to replace, so
// that a run stopped where it could not clean up (a crash, a power loss, a
// killed process) can be rolled back by the next one. Its layout, integers
// little-endian:
//
//   0   4  "VHJ1"
//   4   1  state: 1 staging (no target touched), 2 committing
//   5   4  count of folders the run makes
//   9   4  count of files
//   13  .  each folder: its name, NUL-terminated
//   .   .  each file: flags (1: an old file is replaced), its name, NUL
//   end 4  UpdateCrc of every byte before it
#ifndef VARNHOLT_ARCHIVE_UPDATE_JOURNAL_H
#define VARNHOLT_ARCHIVE_UPDATE_JOURNAL_H

#include <cstddef>
#include <cstdint>

#include "platform/install_folder.h"

// The run's own folder, in the game folder. Its name can be neither an
// entry's nor an entry's temporary file's: entries may not end in the
// temporary suffix, and the part before the suffix ends in a full stop,
// which no entry's name may (so a root file "VHUpdate" stages as
// "VHUpdate..vhpart" beside it, not into it).
constexpr char kRunFolder[] = "VHUpdate..vhpart";
constexpr char kJournalName[] = "VHUpdate..vhpart\\journal";
constexpr char kNewJournalName[] = "VHUpdate..vhpart\\journal.new";
constexpr char kCommittedName[] = "VHUpdate..vhpart\\committed";

enum class PlanState : uint8_t { kStaging = 1, kCommitting = 2 };

struct PlanFile {
  const char* name = nullptr;  // borrowed
  bool hadOld = false;         // an old file of that name is replaced
};

// What a run makes and replaces; the names are borrowed (from the entry
// table, or from the journal's bytes).
struct UpdatePlan {
  PlanState state = PlanState::kStaging;
  const char** folders = nullptr;  // folders the run makes, outermost first
  int32_t folderCount = 0;
  PlanFile* files = nullptr;
  int32_t fileCount = 0;
};

// The plan's journal, on the heap (the caller deletes it), *size its bytes;
// null when memory runs out.
unsigned char* EncodeJournal(const UpdatePlan& plan, size_t* size);

// Reads a journal's bytes into `plan`, whose arrays are new and owned by
// the caller (delete[] folders and files), the names pointing into
// `bytes`. False for a journal that is damaged (layout, checksum) or names
// what no update may name (a rooted name, "..", a device: all that
// EntryNameProblem refuses); then `plan` owns nothing.
bool DecodeJournal(const unsigned char* bytes, size_t size, UpdatePlan* plan);

// The name of file `index`'s backup, into `out` (at least 32 bytes).
void BackupName(int32_t index, char* out);

// Writes the plan's journal durably, in place of any before it: a new file
// written and synced, then put in the journal's place. False when it could
// not be.
bool WriteJournal(platform::InstallFolder& folder, const UpdatePlan& plan);

#endif
