// How an extraction tells its front end what it does and how it ended. The
// extraction shows nothing itself: the updater's shell turns these calls
// into the progress dialog's lines and bar, vhpack into its messages.
#ifndef VARNHOLT_ARCHIVE_EXTRACT_REPORT_H
#define VARNHOLT_ARCHIVE_EXTRACT_REPORT_H

#include <cstdint>

#include "platform/install_folder.h"

enum class ExtractResult : uint8_t {
  kComplete,            // every entry installed
  kCancelled,           // asked to stop; the folder is as it was
  kDecoderUnavailable,  // the decoder would not start; nothing read
  kDamaged,             // the archive failed its checks before anything was written
  kNoMemory,            // memory ran out; the folder is as it was
  kNoFolder,            // the folder could not be held for writing (failure)
  kCreateFailed,        // the entry's file could not be made or replaced (failure)
  kWriteFailed,         // the entry's file could not be written (failure)
  kDecodeFailed,        // the entry's contents are damaged (cause)
  kJournalLeft,         // an interrupted update's journal is in the folder
  kJournalRefused,      // that journal is damaged or unsafe: left alone
};

// Why an entry's contents were refused.
enum class DecodeCause : uint8_t {
  kNone,
  kChecksumMismatch,  // decoded whole, but its checksum differs
  kDamagedStream,     // the decoder found the stream damaged
  kStreamCutShort,    // the stream (or its input) ended inside the entry
  kStreamTooLong,     // the stream goes on after the table's last entry
};

struct ExtractOutcome {
  ExtractResult result = ExtractResult::kComplete;
  const char* entry = nullptr;  // the entry's name, where one is at fault
  platform::FileFailure failure;  // the file system's answer, where it failed
  DecodeCause cause = DecodeCause::kNone;
  uint64_t decoded = 0;  // bytes decoded in all, table included
};

class ExtractReport {
 public:
  virtual ~ExtractReport() = default;
  // The work begins; nothing is read yet.
  virtual void Begin() = 0;
  // The bytes to be decoded in all (table and contents), once the table is
  // read.
  virtual void SetTotal(uint64_t bytes) = 0;
  // After every decoder call: the bytes decoded so far.
  virtual void Progress(uint64_t decoded) = 0;
  // A file's staging begins (its name as stored).
  virtual void FileBegun(const char* name) = 0;
  // Asked before each entry is staged and before the commit.
  virtual bool CancelRequested() = 0;
  // A target that cannot be replaced for now (held by another program, or
  // read-only): true to try again, false to give the update up.
  virtual bool AskRetry(const char* name, const platform::FileFailure& failure) = 0;
  // The work is over; called once, last. The entry name is valid only
  // during the call.
  virtual void End(const ExtractOutcome& outcome) = 0;
};

#endif
