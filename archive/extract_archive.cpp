// ExtractArchive: installs the archive into the held folder as one
// transaction.
//
// Nothing is written until the whole directory table has been decoded and
// checked. Each file is then decoded piece by piece into one 10,240-byte
// buffer, checksummed and written to its temporary name beside its target,
// created new, and closed (where the volume cannot be flushed whole, handed
// to be flushed meanwhile). Only when every file is staged and checked and
// the stream has ended where the table says are the targets replaced (see
// update_transaction.h); every way out before that removes what the run
// made. The extraction shows nothing: it reports to its ExtractReport.
#include "archive/extract_archive.h"

#include <new>

#include "archive/bzip2/decoder.h"
#include "archive/table_reader.h"
#include "archive/update_crc.h"
#include "archive/update_transaction.h"

using platform::FileFailure;
using platform::FolderFile;

namespace {

constexpr uint32_t kChunkSize = 10240;

ExtractOutcome EntryFailure(ExtractResult result, const ArchiveEntry& entry,
                            const FileFailure& failure, DecodeCause cause = DecodeCause::kNone) {
  ExtractOutcome outcome;
  outcome.result = result;
  outcome.entry = entry.name;
  outcome.failure = failure;
  outcome.cause = cause;
  return outcome;
}

// A piece that the decoder could not fill: out of memory is no damage; an
// end before the piece is full is a stream cut short.
ExtractOutcome PieceFailure(PieceResult result, const ArchiveEntry& entry) {
  if (result == PieceResult::kNoMemory) {
    return EntryFailure(ExtractResult::kNoMemory, entry, FileFailure{});
  }
  DecodeCause cause = result == PieceResult::kEndedEarly || result == PieceResult::kStreamEnd
                          ? DecodeCause::kStreamCutShort
                          : DecodeCause::kDamagedStream;
  return EntryFailure(ExtractResult::kDecodeFailed, entry, FileFailure{}, cause);
}

class Extraction {
 public:
  // `folder` is null when it could not be held, for `heldFailure`.
  Extraction(UpdateJob& job, platform::InstallFolder* folder, ExtractReport& report,
             const ExtractOptions& options, const FileFailure& heldFailure)
      : job_(job), folder_(folder), held_(folder != nullptr), report_(report),
        options_(options), heldFailure_(heldFailure) {}

  void Run();

 private:
  bool Recover(ExtractOutcome* outcome);
  bool OpenTable(ExtractOutcome* outcome);
  void Install(ExtractOutcome* outcome);
  bool StageEntries(UpdateTransaction& transaction, ExtractOutcome* outcome);
  bool StageFile(UpdateTransaction& transaction, int32_t index, ExtractOutcome* outcome);
  bool WriteContents(FolderFile* file, const ArchiveEntry& entry, bool lastEntry,
                     uint32_t* checksum, ExtractOutcome* outcome);
  bool StreamEndedThere(ExtractOutcome* outcome);

  static void ShowProgress(uint64_t decoded, void* context) {
    static_cast<Extraction*>(context)->report_.Progress(decoded);
  }

  UpdateJob& job_;
  platform::InstallFolder* folder_;  // null when not held_
  bool held_;
  ExtractReport& report_;
  const ExtractOptions& options_;
  FileFailure heldFailure_;
  bool streamEnded_ = false;
  int32_t lastFile_ = -1;
  unsigned char chunk_[kChunkSize];
};

void Extraction::Run() {
  report_.Begin();
  ExtractOutcome outcome;
  // An interrupted update is rolled back even when this archive is damaged.
  if ((!held_ || Recover(&outcome)) && OpenTable(&outcome)) {
    if (held_) {
      Install(&outcome);
    } else {
      outcome.result = ExtractResult::kNoFolder;
      outcome.failure = heldFailure_;
    }
    // Counted before the decoder ends, which may forget it.
    outcome.decoded = DecodedTotal(job_.stream);
    CloseArchive(job_);
  }
  report_.End(outcome);
}

// What an interrupted update left is dealt with before anything is read
// or staged.
bool Extraction::Recover(ExtractOutcome* outcome) {
  if (!RunFolderLeft(*folder_)) return true;
  if (!options_.recover) {
    outcome->result = ExtractResult::kJournalLeft;
    return false;
  }
  RecoveryResult recovery = RecoverInterruptedUpdate(*folder_);
  if (recovery == RecoveryResult::kNothingLeft || recovery == RecoveryResult::kRolledBack) {
    return true;
  }
  outcome->result = recovery == RecoveryResult::kRefused ? ExtractResult::kJournalRefused
                                                         : ExtractResult::kJournalLeft;
  outcome->failure = folder_->LastFailure();
  return false;
}

bool Extraction::OpenTable(ExtractOutcome* outcome) {
  uint32_t tableSize = 0;
  switch (OpenArchive(job_, &tableSize)) {
    case TableResult::kLoaded:
      break;
    case TableResult::kDamaged:
      outcome->result = ExtractResult::kDamaged;
      return false;
    case TableResult::kNoMemory:
      outcome->result = ExtractResult::kNoMemory;
      return false;
    case TableResult::kDecoderUnavailable:
      outcome->result = ExtractResult::kDecoderUnavailable;
      return false;
  }
  uint64_t total = tableSize;
  for (int32_t i = 0; i < job_.entryCount; ++i) {
    if (job_.entries[i].IsFolder()) continue;
    total += static_cast<uint32_t>(job_.entries[i].size);
    lastFile_ = i;
  }
  report_.SetTotal(total);
  report_.Progress(DecodedTotal(job_.stream));
  return true;
}

void Extraction::Install(ExtractOutcome* outcome) {
  UpdateTransaction transaction(*folder_, job_.entries, job_.entryCount);
  if (!transaction.Begin(outcome)) return;
  if (!StageEntries(transaction, outcome) || !StreamEndedThere(outcome)) {
    transaction.RollBack();
    return;
  }
  if (transaction.Commit(report_, outcome)) outcome->result = ExtractResult::kComplete;
}

bool Extraction::StageEntries(UpdateTransaction& transaction, ExtractOutcome* outcome) {
  for (int32_t i = 0; i < job_.entryCount; ++i) {
    if (report_.CancelRequested()) {
      outcome->result = ExtractResult::kCancelled;
      return false;
    }
    // Folders were made when the transaction began.
    if (!job_.entries[i].IsFolder() && !StageFile(transaction, i, outcome)) return false;
  }
  return true;
}

bool Extraction::StageFile(UpdateTransaction& transaction, int32_t index,
                           ExtractOutcome* outcome) {
  const ArchiveEntry& entry = job_.entries[index];
  report_.FileBegun(entry.name);
  FileFailure failure;
  FolderFile* file = transaction.CreateStaged(index, &failure);
  if (file == nullptr) {
    *outcome = EntryFailure(ExtractResult::kCreateFailed, entry, failure);
    return false;
  }
  uint32_t checksum = 0;
  bool written = WriteContents(file, entry, index == job_.entryCount - 1, &checksum, outcome);
  // Made durable here only where the volume cannot be flushed whole: the
  // commit flushes it once for every staged file.
  if (!transaction.CloseStaged(file) && written) {
    *outcome = EntryFailure(ExtractResult::kWriteFailed, entry, folder_->LastFailure());
    written = false;
  }
  if (written && checksum != entry.checksum) {
    *outcome = EntryFailure(ExtractResult::kDecodeFailed, entry, FileFailure{},
                            DecodeCause::kChecksumMismatch);
    written = false;
  }
  return written;
}

bool Extraction::WriteContents(FolderFile* file, const ArchiveEntry& entry, bool lastEntry,
                               uint32_t* checksum, ExtractOutcome* outcome) {
  uint32_t remaining = static_cast<uint32_t>(entry.size);
  while (remaining > 0) {
    uint32_t piece = remaining < kChunkSize ? remaining : kChunkSize;
    PieceResult result = DecodePiece(job_.stream, chunk_, piece, ShowProgress, this);
    bool ends = result == PieceResult::kStreamEnd && piece == remaining && lastEntry;
    if (result != PieceResult::kFull && !ends) {
      *outcome = PieceFailure(result, entry);
      return false;
    }
    streamEnded_ = ends;
    remaining -= piece;
    *checksum = UpdateCrc(*checksum, chunk_, static_cast<int32_t>(piece));
    if (!folder_->Write(file, chunk_, piece)) {
      *outcome = EntryFailure(ExtractResult::kWriteFailed, entry, folder_->LastFailure());
      return false;
    }
  }
  return true;
}

// The stream must end with the table's last entry: one more byte decoded
// must find nothing. A stream that ended with the table (every file empty)
// finds nothing too.
bool Extraction::StreamEndedThere(ExtractOutcome* outcome) {
  if (streamEnded_) return true;
  PieceResult result = DecodePiece(job_.stream, chunk_, 1, nullptr, nullptr);
  if (result == PieceResult::kEndedEarly && StreamEnded(job_.stream)) return true;
  outcome->entry = lastFile_ >= 0 ? job_.entries[lastFile_].name : nullptr;
  if (result == PieceResult::kNoMemory) {
    outcome->result = ExtractResult::kNoMemory;
    return false;
  }
  outcome->result = outcome->entry != nullptr ? ExtractResult::kDecodeFailed
                                              : ExtractResult::kDamaged;
  // Input that ran out before the stream's end marker and checksum is a
  // stream cut short, even when every file's own bytes came out whole.
  outcome->cause = result == PieceResult::kFull || result == PieceResult::kStreamEnd
                       ? DecodeCause::kStreamTooLong
                   : result == PieceResult::kEndedEarly ? DecodeCause::kStreamCutShort
                                                        : DecodeCause::kDamagedStream;
  return false;
}

}  // namespace

namespace {

void RunExtraction(UpdateJob& job, platform::InstallFolder* folder, ExtractReport& report,
                   const ExtractOptions& options, const FileFailure& heldFailure) {
  // The 10 KiB chunk buffer lives with the run, not on the worker's stack.
  Extraction* run = new (std::nothrow) Extraction(job, folder, report, options, heldFailure);
  if (run == nullptr) {
    report.Begin();
    ExtractOutcome outcome;
    outcome.result = ExtractResult::kNoMemory;
    report.End(outcome);
    return;
  }
  run->Run();
  delete run;
}

}  // namespace

void ExtractArchive(UpdateJob& job, platform::InstallFolder& folder, ExtractReport& report,
                    const ExtractOptions& options) {
  RunExtraction(job, &folder, report, options, FileFailure{});
}

void ExtractArchiveWithoutFolder(UpdateJob& job, const FileFailure& failure,
                                 ExtractReport& report) {
  RunExtraction(job, nullptr, report, ExtractOptions(), failure);
}
