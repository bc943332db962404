// ExtractArchive: installs the archive below the current folder.
//
// Nothing is written until the whole directory table has been decoded and
// checked. Each file is then decoded piece by piece into one 10,240-byte
// buffer, checksummed and written to a temporary name beside its target,
// created new (never through a link), and only a file whose checksum
// matches replaces the target, in one step. No folder on the way that is a
// link or reparse point is written through. An
// open or a replace that fails only because another program holds the file
// for a moment is tried again for about a second. Every way out ends the
// decoder once and leaves its texts on the two status lines.
#include <cstring>
#include <new>

#include "archive/archive_format.h"
#include "archive/bzip2/decoder.h"
#include "archive/entry_name.h"
#include "archive/table_reader.h"
#include "archive/update_crc.h"
#include "archive/update_job.h"
#include "base/append_text.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kChunkSize = 10240;
constexpr int32_t kProgressSteps = 1024;
// Pauses before the tries again of a file that another program holds for a
// moment (a virus scanner or an indexer looking at a file just written):
// growing, about a second in all. Any other failure is final at once.
constexpr unsigned kBusyPauses[] = {100, 200, 300, 400};

constexpr char kDecompressing[] = "Decompressing Files";
constexpr char kCannotDecompress[] = "Error Decompressing Files!";
constexpr char kDamaged[] = "The update file is damaged.";
const char* const kIncomplete = kIncompleteText;
constexpr char kCancelled[] = "Decompression incomplete";
constexpr char kCreateFailed[] = "Error creating file: ";
constexpr char kWriteFailed[] = "Error writing file: ";
constexpr char kDecodeFailed[] = "Error decompressing file: ";
constexpr char kComplete[] = "Decompression Complete";
constexpr char kDecompressedSuffix[] = "kB decompressed.";

// The archive's file name with the temporary suffix, on the heap.
char* TempNameFor(const char* name) {
  size_t length = std::strlen(name);
  char* temp = new (std::nothrow) char[length + sizeof kTempSuffix];
  if (temp == nullptr) return nullptr;
  std::memcpy(temp, name, length);
  std::memcpy(temp + length, kTempSuffix, sizeof kTempSuffix);
  return temp;
}

// Decimal text of a value into a buffer of at least 21 bytes. Each digit
// divides the value by 10 in 16-bit pieces, most significant first, with
// 32-bit arithmetic only: a 64-bit division would link the runtime's
// (752 bytes of the 32-bit updater).
void FormatDecimal(uint64_t value, char* text) {
  uint32_t pieces[4] = {
      static_cast<uint32_t>(value >> 48), static_cast<uint32_t>(value >> 32) & 0xFFFFu,
      static_cast<uint32_t>(value >> 16) & 0xFFFFu, static_cast<uint32_t>(value) & 0xFFFFu};
  char digits[21];
  int count = 0;
  bool more = true;
  while (more) {
    uint32_t remainder = 0;
    more = false;
    for (uint32_t& piece : pieces) {
      uint32_t current = (remainder << 16) | piece;
      piece = current / 10;
      remainder = current % 10;
      if (piece != 0) more = true;
    }
    digits[count++] = static_cast<char>('0' + remainder);
  }
  for (int i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
  text[count] = '\0';
}

// Runs `attempt` until it succeeds, or fails for another reason than a
// busy file, or the pauses are used up; true when it succeeded.
template <typename Attempt>
bool RetryWhileBusy(platform::FileSystem& files, Attempt attempt) {
  bool done = attempt();
  for (unsigned pause : kBusyPauses) {
    if (done || !files.LastFailureWasBusy()) break;
    files.Pause(pause);
    done = attempt();
  }
  return done;
}

class Extraction {
 public:
  explicit Extraction(UpdateJob& job)
      : job_(job),
        files_(*platform::Os().files),
        dialogs_(*platform::Os().dialogs) {}

  void Run();

 private:
  void SetProgressRange(uint32_t tableSize);
  bool ExtractEntries();
  void MakeFolder(const ArchiveEntry& entry);
  platform::OutputFile* OpenRetrying(const char* path, bool* busy);
  platform::OutputFile* CreateTemp(const ArchiveEntry& entry, const char* temp,
                                   bool* throughLink);
  bool ExtractFile(const ArchiveEntry& entry, bool lastEntry);
  ExtractOutcome WriteContents(const ArchiveEntry& entry,
                               platform::OutputFile* file, bool lastEntry,
                               uint32_t* checksum);
  void ShowFileFailure(ExtractOutcome outcome, const ArchiveEntry& entry);

  void Show(int id, const char* text) {
    dialogs_.SetItemText(job_.dialog, id, text);
  }
  void Finish(ExtractOutcome outcome, const char* line1, const char* line2) {
    SettleProgress();
    Show(kStatusLine1Id, line1);
    Show(kStatusLine2Id, line2);
    job_.outcome = outcome;
  }
  // Called after every decoder call. The position goes to the bar only
  // when it has moved by a step, and without waiting for the dialog.
  static void ShowProgress(uint64_t decoded, void* context) {
    Extraction* self = static_cast<Extraction*>(context);
    self->latest_ = static_cast<int32_t>(decoded >> self->shift_);
    if (self->latest_ - self->shown_ < self->step_) return;
    self->shown_ = self->latest_;
    self->dialogs_.PostProgressPos(self->job_.dialog, kProgressBarId, self->shown_);
  }
  // The newest position, set and waited for, before a way out's texts.
  void SettleProgress() {
    if (step_ == 0) return;  // no range set yet: the bar still shows 0
    shown_ = latest_;
    dialogs_.SetProgressPos(job_.dialog, kProgressBarId, shown_);
  }

  UpdateJob& job_;
  platform::FileSystem& files_;
  platform::Dialogs& dialogs_;
  int shift_ = 0;  // progress values are byte counts shifted right by this
  // The bar moves in steps of 1/kProgressSteps of its range, finer than a
  // pixel of any bar narrower than that; 0 until the range is set.
  int32_t step_ = 0;
  int32_t shown_ = 0;   // the position last sent to the bar
  int32_t latest_ = 0;  // the newest position, sent or not
  unsigned char chunk_[kChunkSize];
};

void Extraction::Run() {
  Show(kStatusLine1Id, kDecompressing);
  dialogs_.SetProgressPos(job_.dialog, kProgressBarId, 0);
  Show(kStatusLine2Id, "");

  uint32_t tableSize = 0;
  TableResult table = OpenArchive(job_, &tableSize);
  if (table == TableResult::kDecoderUnavailable) {
    Show(kStatusLine1Id, kCannotDecompress);
    job_.outcome = ExtractOutcome::kDecoderUnavailable;
  } else if (table == TableResult::kDamaged) {
    Finish(ExtractOutcome::kDamaged, kCannotDecompress, kDamaged);
  } else if (table == TableResult::kNoMemory) {
    Finish(ExtractOutcome::kDecoderUnavailable, kCannotDecompress, "");
  } else {
    SetProgressRange(tableSize);
    if (ExtractEntries()) {
      char text[21 + sizeof kDecompressedSuffix];
      FormatDecimal(DecodedTotal(job_.stream) >> 10, text);
      AppendText(text, std::strlen(text), sizeof text, kDecompressedSuffix);
      Finish(ExtractOutcome::kComplete, kComplete, text);
    }
    CloseArchive(job_);
  }
}

// The bar runs from 0 to the table size plus every file's size. A total
// beyond the signed 32-bit range is shifted right until it fits, and every
// position is shifted alike.
void Extraction::SetProgressRange(uint32_t tableSize) {
  uint64_t total = tableSize;
  for (int32_t i = 0; i < job_.entryCount; ++i) {
    if (!job_.entries[i].IsFolder()) {
      total += static_cast<uint32_t>(job_.entries[i].size);
    }
  }
  while ((total >> shift_) > 0x7FFFFFFFu) ++shift_;
  int32_t upper = static_cast<int32_t>(total >> shift_);
  dialogs_.SetProgressRange(job_.dialog, kProgressBarId, upper);
  step_ = upper / kProgressSteps > 0 ? upper / kProgressSteps : 1;
  shown_ = latest_ = static_cast<int32_t>(DecodedTotal(job_.stream) >> shift_);
  dialogs_.SetProgressPos(job_.dialog, kProgressBarId, shown_);
}

bool Extraction::ExtractEntries() {
  for (int32_t i = 0; i < job_.entryCount; ++i) {
    if (job_.cancelRequested.load(std::memory_order_relaxed) != 0) {
      Finish(ExtractOutcome::kCancelled, kIncomplete, kCancelled);
      return false;
    }
    const ArchiveEntry& entry = job_.entries[i];
    if (entry.IsFolder()) {
      MakeFolder(entry);
    } else if (!ExtractFile(entry, i == job_.entryCount - 1)) {
      return false;
    }
  }
  return true;
}

// A folder that cannot be made is passed over: a file below it then fails
// with its own message. Nothing is made below a folder that is a link.
void Extraction::MakeFolder(const ArchiveEntry& entry) {
  if (LinkOnTheWay(entry.name)) return;
  if (files_.MakeDir(entry.name) == platform::MakeDirResult::kParentMissing) {
    MakeParentDirs(entry.name);
    if (!LinkOnTheWay(entry.name)) files_.MakeDir(entry.name);
  }
}

// Creates the file new (a stale one removed, never followed if a link),
// trying again while the file is busy; *busy tells whether the last failure
// was such a one.
platform::OutputFile* Extraction::OpenRetrying(const char* path, bool* busy) {
  platform::OutputFile* file = nullptr;
  RetryWhileBusy(files_, [&] { return (file = files_.OpenForWrite(path)) != nullptr; });
  *busy = file == nullptr && files_.LastFailureWasBusy();
  return file;
}

// Opens the entry's temporary file beside its target, making the folders
// on the way when they are missing. Null when it cannot be made, or when a
// folder on the way is a link (*throughLink is then set): nothing is
// written through one.
platform::OutputFile* Extraction::CreateTemp(const ArchiveEntry& entry, const char* temp,
                                             bool* throughLink) {
  *throughLink = LinkOnTheWay(entry.name);
  bool busy = false;
  platform::OutputFile* file =
      temp != nullptr && !*throughLink ? OpenRetrying(temp, &busy) : nullptr;
  // Posted: the worker does not wait for the dialog once per file.
  dialogs_.PostItemText(job_.dialog, kStatusLine2Id, entry.name);
  // A file held by another program has its folders already.
  if (file == nullptr && temp != nullptr && !busy && !*throughLink) {
    MakeParentDirs(entry.name);
    *throughLink = LinkOnTheWay(entry.name);
    if (!*throughLink) file = OpenRetrying(temp, &busy);
  }
  return file;
}

bool Extraction::ExtractFile(const ArchiveEntry& entry, bool lastEntry) {
  char* temp = TempNameFor(entry.name);
  bool throughLink = false;
  platform::OutputFile* file = CreateTemp(entry, temp, &throughLink);
  ExtractOutcome result = ExtractOutcome::kCreateFailed;
  if (file != nullptr) {
    uint32_t checksum = 0;
    result = WriteContents(entry, file, lastEntry, &checksum);
    bool closed = files_.Close(file);
    if (result == ExtractOutcome::kComplete && !closed) {
      result = ExtractOutcome::kWriteFailed;
    }
    if (result == ExtractOutcome::kComplete && checksum != entry.checksum) {
      result = ExtractOutcome::kDecodeFailed;
    }
    // A folder on the way turned into a link while the file was written:
    // its name now leads elsewhere, so neither the replace nor the removal
    // goes through it.
    throughLink = LinkOnTheWay(entry.name);
    if (result == ExtractOutcome::kComplete &&
        (throughLink ||
         !RetryWhileBusy(files_, [&] { return files_.Replace(temp, entry.name); }))) {
      result = ExtractOutcome::kCreateFailed;
    }
    // A file that did not fully land never takes the place of the old one.
    if (result != ExtractOutcome::kComplete && !throughLink) files_.Remove(temp);
  }
  delete[] temp;
  if (result != ExtractOutcome::kComplete) ShowFileFailure(result, entry);
  return result == ExtractOutcome::kComplete;
}

// Decodes, checksums and writes the file's contents piece by piece; returns
// kComplete, or the failure that stopped it.
ExtractOutcome Extraction::WriteContents(const ArchiveEntry& entry,
                                         platform::OutputFile* file,
                                         bool lastEntry, uint32_t* checksum) {
  uint32_t remaining = static_cast<uint32_t>(entry.size);
  while (remaining > 0) {
    uint32_t piece = remaining < kChunkSize ? remaining : kChunkSize;
    PieceResult result =
        DecodePiece(job_.stream, chunk_, piece, ShowProgress, this);
    bool accepted = result == PieceResult::kFull ||
                    (result == PieceResult::kStreamEnd && piece == remaining &&
                     lastEntry);
    if (!accepted) return ExtractOutcome::kDecodeFailed;
    remaining -= piece;
    *checksum = UpdateCrc(*checksum, chunk_, static_cast<int32_t>(piece));
    if (!files_.Write(file, chunk_, piece)) return ExtractOutcome::kWriteFailed;
  }
  return ExtractOutcome::kComplete;
}

// Shows a file's failure with its name, composed in the chunk buffer.
void Extraction::ShowFileFailure(ExtractOutcome outcome,
                                 const ArchiveEntry& entry) {
  const char* prefix = outcome == ExtractOutcome::kCreateFailed ? kCreateFailed
                       : outcome == ExtractOutcome::kWriteFailed ? kWriteFailed
                                                                 : kDecodeFailed;
  char* text = reinterpret_cast<char*>(chunk_);
  size_t used = AppendText(text, 0, kChunkSize, prefix);
  AppendText(text, used, kChunkSize, entry.name);
  Finish(outcome, kIncomplete, text);
}

}  // namespace

void UpdateJob::ExtractArchive() {
  // The 10 KiB chunk buffer lives with the run, not on the worker's stack.
  Extraction* run = new (std::nothrow) Extraction(*this);
  if (run == nullptr) {
    platform::Os().dialogs->SetItemText(dialog, kStatusLine1Id, kCannotDecompress);
    outcome = ExtractOutcome::kDecoderUnavailable;
    return;
  }
  run->Run();
  delete run;
}
