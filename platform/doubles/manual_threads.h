// A Threads double that starts nothing by itself: it keeps each started
// procedure until the test runs it, so a test decides when a worker's work
// happens. It can also refuse to start threads.
//
// A joinable thread runs on the joining thread, when it is joined. Locks and semaphores are single-threaded
// stand-ins: nothing ever waits, and a Wait on a semaphore with nothing
// posted is counted (it would wait for ever on real threads) and returns.
#ifndef VARNHOLT_PLATFORM_DOUBLES_MANUAL_THREADS_H
#define VARNHOLT_PLATFORM_DOUBLES_MANUAL_THREADS_H

#include <utility>
#include <vector>

#include "platform/threads.h"

namespace platform {

class ManualThreads : public Threads {
 public:
  // When set, Start and StartJoinable fail and keep nothing.
  bool refuse = false;
  // When set, NewMutex and NewSemaphore give null.
  bool refuseSync = false;
  // The count that ProcessorCount gives.
  int processors = 4;

  bool Start(ThreadProc proc, void* argument) override;
  Thread* StartJoinable(ThreadProc proc, void* argument) override;
  Mutex* NewMutex() override;
  Semaphore* NewSemaphore() override;
  int ProcessorCount() override { return processors; }
  // The clock's reading; a test moves it. Each reading adds `tick`.
  uint32_t now = 0;
  uint32_t tick = 0;
  uint32_t NowMilliseconds() override { return now += tick; }

  // Runs, on the caller's thread and in start order, every detached
  // procedure kept so far, and forgets them. Returns how many ran.
  int RunPending();
  int Pending() const { return static_cast<int>(pending_.size()); }
  // The argument of the i-th kept procedure.
  void* Argument(int i) const { return pending_[i].second; }

  // Joinable threads started so far, and those joined.
  int joinableStarted = 0;
  int joined = 0;
  // Waits that found a semaphore at zero; Lock calls on a held lock.
  int emptyWaits = 0;
  int lockedTwice = 0;

 private:
  std::vector<std::pair<ThreadProc, void*>> pending_;
};

}  // namespace platform

#endif
