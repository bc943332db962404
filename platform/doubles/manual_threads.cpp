#include "platform/doubles/manual_threads.h"

namespace platform {

bool ManualThreads::Start(ThreadProc proc, void* argument) {
  if (refuse) return false;
  pending_.emplace_back(proc, argument);
  return true;
}

int ManualThreads::RunPending() {
  std::vector<std::pair<ThreadProc, void*>> run;
  run.swap(pending_);
  for (const auto& start : run) start.first(start.second);
  return static_cast<int>(run.size());
}

}  // namespace platform
