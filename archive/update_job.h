#ifndef VARNHOLT_ARCHIVE_UPDATE_JOB_H
#define VARNHOLT_ARCHIVE_UPDATE_JOB_H

#include <atomic>
#include <cstdint>

#include "archive/archive_entry.h"
#include "platform/dialogs.h"
#include "resources/resource_ids.h"

struct DecoderStream;

// The progress dialog's controls that the extraction writes.
constexpr int kStatusLine1Id = VH_PROGRESS_STATUS_LINE1;
constexpr int kStatusLine2Id = VH_PROGRESS_STATUS_LINE2;
constexpr int kProgressBarId = VH_PROGRESS_BAR;

// Status line 1 whenever the update ends partly installed.
extern const char kIncompleteText[];

// How the last ExtractArchive run ended, for front ends that report it by
// other means than the dialog's lines (vhpack's exit status).
enum class ExtractOutcome {
  kNotRun,
  kComplete,
  kCancelled,
  kDecoderUnavailable,  // the decoder could not be initialised
  kDamaged,             // the archive failed its checks; nothing written
  kCreateFailed,        // "Error creating file: "
  kWriteFailed,         // "Error writing file: "
  kDecodeFailed,        // "Error decompressing file: " (checksum or stream)
};

// The extraction job of one run. It owns its decoder stream and its entry
// table. While a worker runs ExtractArchive, the two flags are the only
// fields that another thread touches.
class UpdateJob {
 public:
  UpdateJob();
  ~UpdateJob();
  UpdateJob(const UpdateJob&) = delete;
  UpdateJob& operator=(const UpdateJob&) = delete;

  // Replaces the entry table with `count` entries read from a decoded table
  // of `tableSize` bytes. Never reads past the table: entries that do not
  // fit stay empty.
  void LoadEntryTable(const unsigned char* table, int32_t count,
                      uint32_t tableSize);
  // Installs the archive below the current folder, reporting into `dialog`.
  void ExtractArchive();

  DecoderStream* stream;  // null only when memory ran out at construction
  int32_t entryCount = 0;
  ArchiveEntry* entries = nullptr;
  platform::Window dialog = nullptr;
  std::atomic<uint8_t> cancelRequested{0};
  std::atomic<uint8_t> finished{0};
  ExtractOutcome outcome = ExtractOutcome::kNotRun;

 private:
  void DestroyEntryTable();
};

// Tries to make every folder named by a leading part of `path` that ends
// just before a '\', outermost first; never the last component. Stops at a
// folder that is a link or reparse point, making nothing in it. Reports
// nothing.
void MakeParentDirs(const char* path);

// Is a folder on the way to `path`, a leading part of it that ends just
// before a '\' or a '/', a link or reparse point? Such a folder may lead
// out of the game folder (a junction planted in a folder that any user may
// write), so nothing is made or written below it. True as well for a path
// longer than an entry's name may be, which it cannot look at.
bool LinkOnTheWay(const char* path);

#endif
