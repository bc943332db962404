// A Threads double that starts nothing by itself: it keeps each started
// procedure until the test runs it, so a test decides when a worker's work
// happens. It can also refuse to start threads.
#ifndef VARNHOLT_PLATFORM_DOUBLES_MANUAL_THREADS_H
#define VARNHOLT_PLATFORM_DOUBLES_MANUAL_THREADS_H

#include <utility>
#include <vector>

#include "platform/threads.h"

namespace platform {

class ManualThreads : public Threads {
 public:
  // When set, Start fails and keeps nothing.
  bool refuse = false;

  bool Start(ThreadProc proc, void* argument) override;

  // Runs, on the caller's thread and in start order, every procedure kept so
  // far, and forgets them. Returns how many ran.
  int RunPending();
  int Pending() const { return static_cast<int>(pending_.size()); }
  // The argument of the i-th kept procedure.
  void* Argument(int i) const { return pending_[i].second; }

 private:
  std::vector<std::pair<ThreadProc, void*>> pending_;
};

}  // namespace platform

#endif
