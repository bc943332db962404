#include "shell/progress_report.h"

#include <cstring>

#include "base/append_text.h"
#include "locate/game_names.h"
#include "platform/platform.h"

const char kIncompleteText[] = "The update is not completely installed.";

namespace {

constexpr char kDecompressing[] = "Decompressing Files";
constexpr char kCannotDecompress[] = "Error Decompressing Files!";
constexpr char kDamaged[] = "The update file is damaged.";
constexpr char kCancelled[] = "Decompression incomplete";
constexpr char kCreateFailed[] = "Error creating file: ";
constexpr char kWriteFailed[] = "Error writing file: ";
constexpr char kDecodeFailed[] = "Error decompressing file: ";
constexpr char kComplete[] = "Decompression Complete";
constexpr char kDecompressedSuffix[] = "kB decompressed.";
constexpr char kNoMemory[] = "Not enough memory to install the update.";
constexpr char kNoFolder[] = "The game folder cannot be opened for writing.";
constexpr char kJournalLeft[] =
    "An interrupted earlier update could not be undone yet. Run the update again.";
constexpr char kJournalRefused[] =
    "An earlier update left a damaged record (VHUpdate..vhpart); nothing was changed.";
constexpr char kInUse[] = " is in use by another program.\n\n"
                          "Close it, then press Retry. Cancel installs nothing.";
constexpr char kReadOnly[] = " is read-only.\n\n"
                             "Make it writable, then press Retry. Cancel installs nothing.";
constexpr char kTheFile[] = "The file ";
constexpr size_t kLineSize = 320;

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

}  // namespace

void DialogReport::Show(int id, const char* text) {
  platform::Os().dialogs->SetItemText(dialog_, id, text);
}

bool DialogReport::Due(uint32_t* last) {
  uint32_t now = platform::Os().threads->NowMilliseconds();
  if (now - *last < kShowEveryMs) return false;
  *last = now;
  return true;
}

void DialogReport::Begin() {
  Show(kStatusLine1Id, kDecompressing);
  platform::Os().dialogs->SetProgressPos(dialog_, kProgressBarId, 0);
  Show(kStatusLine2Id, "");
}

// The bar runs from 0 to every byte to be decoded. A total beyond the
// signed 32-bit range is shifted right until it fits, and every position
// is shifted alike.
void DialogReport::SetTotal(uint64_t bytes) {
  while ((bytes >> shift_) > 0x7FFFFFFFu) ++shift_;
  platform::Os().dialogs->SetProgressRange(dialog_, kProgressBarId,
                                           static_cast<int32_t>(bytes >> shift_));
  ranged_ = true;
}

// Posted, so that the worker never waits for the dialog, and paced: the
// first position at once, then at most one every kShowEveryMs.
void DialogReport::Progress(uint64_t decoded) {
  latest_ = static_cast<int32_t>(decoded >> shift_);
  if (latest_ == shown_ || !ranged_) return;
  if (barEver_ && !Due(&lastBar_)) return;
  if (!barEver_) lastBar_ = platform::Os().threads->NowMilliseconds();
  barEver_ = true;
  shown_ = latest_;
  platform::Os().dialogs->PostProgressPos(dialog_, kProgressBarId, shown_);
}

// The entry's name stays valid for the run, so that it can be posted.
void DialogReport::FileBegun(const char* name) {
  if (nameEver_ && !Due(&lastName_)) return;
  if (!nameEver_) lastName_ = platform::Os().threads->NowMilliseconds();
  nameEver_ = true;
  platform::Os().dialogs->PostItemText(dialog_, kStatusLine2Id, name);
}

bool DialogReport::CancelRequested() {
  return cancelRequested_.load(std::memory_order_relaxed) != 0;
}

bool DialogReport::AskRetry(const char* name, const platform::FileFailure& failure) {
  char text[kLineSize + sizeof kReadOnly];
  size_t used = AppendText(text, 0, sizeof text, kTheFile);
  used = AppendText(text, used, sizeof text, name);
  const char* tail = failure.kind == platform::FileError::kReadOnly ? kReadOnly : kInUse;
  AppendText(text, used, sizeof text, tail);
  return platform::Os().dialogs->AskPlayer(dialog_, text, kUpdaterCaption,
                                           platform::Prompt::kRetryCancel);
}

void DialogReport::ShowEntryLine(const char* prefix, const char* name) {
  char text[kLineSize];
  size_t used = AppendText(text, 0, sizeof text, prefix);
  AppendText(text, used, sizeof text, name != nullptr ? name : "");
  Show(kStatusLine1Id, kIncompleteText);
  Show(kStatusLine2Id, text);
}

void DialogReport::End(const ExtractOutcome& outcome) {
  // The newest position, set and waited for, before the texts.
  if (ranged_) platform::Os().dialogs->SetProgressPos(dialog_, kProgressBarId, latest_);
  char text[21 + sizeof kDecompressedSuffix];
  switch (outcome.result) {
    case ExtractResult::kComplete:
      FormatDecimal(outcome.decoded >> 10, text);
      AppendText(text, std::strlen(text), sizeof text, kDecompressedSuffix);
      Show(kStatusLine1Id, kComplete);
      Show(kStatusLine2Id, text);
      break;
    case ExtractResult::kDecoderUnavailable:
      Show(kStatusLine1Id, kCannotDecompress);
      break;
    case ExtractResult::kDamaged:
      Show(kStatusLine1Id, kCannotDecompress);
      Show(kStatusLine2Id, kDamaged);
      break;
    case ExtractResult::kCancelled: ShowEntryLine(kCancelled, nullptr); break;
    case ExtractResult::kNoMemory: ShowEntryLine(kNoMemory, nullptr); break;
    case ExtractResult::kNoFolder: ShowEntryLine(kNoFolder, nullptr); break;
    case ExtractResult::kJournalLeft: ShowEntryLine(kJournalLeft, nullptr); break;
    case ExtractResult::kJournalRefused: ShowEntryLine(kJournalRefused, nullptr); break;
    case ExtractResult::kCreateFailed: ShowEntryLine(kCreateFailed, outcome.entry); break;
    case ExtractResult::kWriteFailed: ShowEntryLine(kWriteFailed, outcome.entry); break;
    case ExtractResult::kDecodeFailed: ShowEntryLine(kDecodeFailed, outcome.entry); break;
  }
}
