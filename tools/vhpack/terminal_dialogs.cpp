/*
 * Keeps the latest status lines and progress numbers, and redraws one bar line on standard error
 * while live_ is set. The texts are stored even when nothing is drawn, so the caller can print
 * them after EndLive.
 */
#include "tools/vhpack/terminal_dialogs.h"

#include <cstdio>

#include "archive/update_job.h"
#include "platform/host_tool.h"
#include "tools/vhpack/code_page.h"

namespace {
constexpr int kBarWidth = 30;
constexpr size_t kNameWidth = 40;
}  // namespace

void TerminalDialogs::SetItemText(platform::Window, int id, const char* text) {
  std::string shown = codePage_ != nullptr ? codePage_->Display(text) : std::string(text);
  if (id == kStatusLine1Id) line1_ = shown;
  if (id == kStatusLine2Id) line2_ = shown;
  // Makes Draw repaint for a new text although the bar has not moved.
  shownPermille_ = -1;
  Draw();
}

void TerminalDialogs::SetProgressRange(platform::Window, int, int32_t upper) {
  upper_ = upper;
  Draw();
}

void TerminalDialogs::SetProgressPos(platform::Window, int, int32_t position) {
  position_ = position;
  Draw();
}

void TerminalDialogs::Draw() {
  if (!live_) return;
  int permille = upper_ > 0 ? static_cast<int>(position_ * 1000 / upper_) : 0;
  if (permille == shownPermille_) return;  // redraw only when the bar moves
  shownPermille_ = permille;
  // Both divisions round down: position 1 of 8 gives permille 125, so 3 of 30 cells and 12%.
  int filled = permille * kBarWidth / 1000;
  std::string name = line2_.size() > kNameWidth
                         ? "..." + line2_.substr(line2_.size() - kNameWidth + 3)
                         : line2_;
  std::fprintf(stderr, "%s[%-*.*s] %3d%% %s", platform::host::ClearLine(), kBarWidth, filled,
               "##############################", permille / 10, name.c_str());
  std::fflush(stderr);
}

void TerminalDialogs::EndLive() {
  if (live_) std::fputs(platform::host::ClearLine(), stderr);
  live_ = false;
}
