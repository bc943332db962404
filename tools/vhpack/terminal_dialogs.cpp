/*
 * Draws an extraction's progress on one line of standard error and afterwards turns its result
 * into a message and an exit status. While the work runs, the callbacks store the latest figures
 * and name and call Draw, which writes only while live_ is set and the permille figure has moved
 * or a new file has begun. End keeps the outcome for later; PrintOutcome and Outcome read that
 * copy, so they mean something only after End has run. EndLive belongs before the outcome is
 * printed, since it clears the bar's line and stops further drawing.
 */
#include "tools/vhpack/terminal_dialogs.h"

#include <cinttypes>
#include <cstdio>

#include "archive/update_journal.h"
#include "platform/host_tool.h"
#include "platform/os_reason.h"
#include "tools/vhpack/cli.h"
#include "tools/vhpack/code_page.h"

namespace {

constexpr int kBarWidth = 30;
constexpr size_t kNameWidth = 40;

const char* CauseText(DecodeCause cause) {
  switch (cause) {
    case DecodeCause::kChecksumMismatch: return "checksum mismatch";
    case DecodeCause::kDamagedStream: return "damaged compressed stream";
    case DecodeCause::kStreamCutShort: return "compressed stream cut short";
    case DecodeCause::kStreamTooLong: return "compressed stream goes on after the last entry";
    case DecodeCause::kNone: break;
  }
  return "damaged";
}

// The OS's reason, or the kind of failure where the OS gave no code.
std::string ReasonText(const platform::FileFailure& failure) {
  char text[256];
  platform::OsReasonText(failure.osCode, text, sizeof text);
  if (text[0] != '\0') return text;
  switch (failure.kind) {
    case platform::FileError::kReadOnly: return "read-only";
    case platform::FileError::kLink: return "a link on the way";
    case platform::FileError::kExists: return "something else has the name";
    case platform::FileError::kNoMemory: return "out of memory";
    default: return "failed";
  }
}

}  // namespace

std::string TerminalReport::Shown(const char* name) const {
  if (name == nullptr) return "";
  return codePage_ != nullptr ? codePage_->Display(name) : std::string(name);
}

std::string TerminalReport::Named(bool utf8) const {
  // Without a code page the stored name is returned as it is, even when `utf8` is asked for.
  if (codePage_ == nullptr) return entry_;
  return utf8 ? codePage_->DisplayUtf8(entry_) : codePage_->Display(entry_);
}

void TerminalReport::SetTotal(uint64_t bytes) {
  tableRead_ = true;
  total_ = bytes;
  Draw();
}

void TerminalReport::Progress(uint64_t decoded) {
  decoded_ = decoded;
  Draw();
}

void TerminalReport::FileBegun(const char* name) {
  name_ = Shown(name);
  ++filesBegun_;
  // No permille equals -1, so the next Draw cannot skip: the name has changed even if the bar has
  // not.
  shownPermille_ = -1;
  Draw();
}

void TerminalReport::End(const ExtractOutcome& outcome) {
  outcome_ = outcome;
  entry_ = outcome.entry != nullptr ? outcome.entry : "";
  outcome_.entry = nullptr;  // valid only during the call
}

void TerminalReport::Draw() {
  if (!live_) return;
  // With no total yet the bar stands at 0. With 512 of 2048 bytes decoded, permille is 250,
  // `filled` is 250 * 30 / 1000 = 7 and the line shows 25%.
  int permille = total_ > 0 ? static_cast<int>(decoded_ * 1000 / total_) : 0;
  if (permille == shownPermille_) return;  // redraw only when the bar moves
  shownPermille_ = permille;
  int filled = permille * kBarWidth / 1000;
  // A longer name keeps its end: of 50 bytes the last 37 stay, and with the dots they fill the 40.
  std::string name = name_.size() > kNameWidth
                         ? "..." + name_.substr(name_.size() - kNameWidth + 3)
                         : name_;
  // The precision takes the first `filled` marks and the width pads with blanks, so the closing
  // bracket stays in place.
  std::fprintf(stderr, "%s[%-*.*s] %3d%% %s", platform::host::ClearLine(), kBarWidth, filled,
               "##############################", permille / 10, name.c_str());
  std::fflush(stderr);
}

void TerminalReport::EndLive() {
  if (live_) std::fputs(platform::host::ClearLine(), stderr);
  live_ = false;
}

int TerminalReport::PrintOutcome(const std::string& folder) const {
  if (outcome_.result == ExtractResult::kComplete) {
    std::printf("Decompression Complete\n%" PRIu64 "kB decompressed.\n", outcome_.decoded >> 10);
    return kExitOk;
  }
  std::string reason;
  int status = Outcome(folder, false, &reason);
  // The reason goes through "%s" because file names in it may hold percent signs.
  return Fail(status, "%s", reason.c_str());
}

int TerminalReport::Outcome(const std::string& folder, bool utf8, std::string* reason) const {
  std::string named = Named(utf8);
  const char* name = named.c_str();
  std::string why = ReasonText(outcome_.failure);
  reason->clear();
  // A result that no case returns for ends in the plain "damaged" below the switch.
  switch (outcome_.result) {
    case ExtractResult::kComplete:
      return kExitOk;
    case ExtractResult::kCancelled:
      *reason = "stopped: nothing was changed";
      return kExitDamaged;
    case ExtractResult::kDecoderUnavailable:
    case ExtractResult::kNoMemory:
      *reason = "out of memory";
      return kExitUsage;
    case ExtractResult::kDamaged:
      *reason = "damaged: the archive's header or directory table";
      return kExitDamaged;
    case ExtractResult::kNoFolder:
      *reason = FormatText("%s: cannot be written: %s", folder.c_str(), why.c_str());
      return kExitUsage;
    case ExtractResult::kCreateFailed:
      *reason = FormatText("cannot create %s: %s", name, why.c_str());
      return kExitDamaged;
    case ExtractResult::kWriteFailed:
      *reason = FormatText("cannot write %s: %s", name, why.c_str());
      return kExitDamaged;
    case ExtractResult::kDecodeFailed:
      *reason = FormatText("damaged: %s: %s", name, CauseText(outcome_.cause));
      return kExitDamaged;
    case ExtractResult::kJournalLeft:
    case ExtractResult::kJournalRefused:
      *reason = FormatText("%s holds the journal of an interrupted update (%s): run the updater "
                           "there to undo it, or remove it, first",
                           folder.c_str(), kRunFolder);
      return kExitUsage;
  }
  *reason = "damaged";
  return kExitDamaged;
}
