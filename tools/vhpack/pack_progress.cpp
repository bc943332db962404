#include "tools/vhpack/pack_progress.h"

#include <cstdio>

#include "platform/host_tool.h"

namespace {

constexpr int kBarWidth = 30;

}  // namespace

void PackProgress::StartFile(const std::string& shownName) {
  if (!live_) return;
  name_ = shownName;
  drawn_ = -1;
  Draw();
}

void PackProgress::Add(uint64_t bytes) {
  if (!live_) return;
  done_ += bytes;
  Draw();
}

void PackProgress::Draw() {
  int permille = total_ == 0 ? 1000 : static_cast<int>(done_ * 1000 / total_);
  if (permille > 1000) permille = 1000;
  if (permille == drawn_) return;
  drawn_ = permille;
  int filled = permille * kBarWidth / 1000;
  std::fprintf(stderr, "%s[%-*.*s] %3d%% %s", platform::host::ClearLine(), kBarWidth, filled,
               "##############################", permille / 10, name_.c_str());
  std::fflush(stderr);
}

void PackProgress::End() {
  if (!live_ || drawn_ < -1) return;
  std::fputs(platform::host::ClearLine(), stderr);
  std::fflush(stderr);
  drawn_ = -2;
}
