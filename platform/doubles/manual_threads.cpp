/*
 * Runs thread procedures on the caller's own thread at moments the caller picks, which makes their
 * order repeatable. Start only queues a call for RunPending, while a joinable thread does its work
 * inside Join. Mutexes and semaphores never block; a second lock or a wait at zero, which could
 * hang real threads, is counted through a pointer to a counter that must outlive the object.
 */
#include "platform/doubles/manual_threads.h"

namespace platform {

namespace {

class ManualThread : public Thread {
 public:
  ManualThread(ThreadProc proc, void* argument, int* joined)
      : proc_(proc), argument_(argument), joined_(joined) {}
  void Join() override {
    proc_(argument_);
    ++*joined_;
  }

 private:
  ThreadProc proc_;
  void* argument_;
  int* joined_;
};

class ManualMutex : public Mutex {
 public:
  explicit ManualMutex(int* lockedTwice) : lockedTwice_(lockedTwice) {}
  void Lock() override {
    if (held_) ++*lockedTwice_;
    held_ = true;
  }
  void Unlock() override { held_ = false; }

 private:
  int* lockedTwice_;
  bool held_ = false;
};

class ManualSemaphore : public Semaphore {
 public:
  explicit ManualSemaphore(int* emptyWaits) : emptyWaits_(emptyWaits) {}
  void Post() override { ++count_; }
  void Wait() override {
    if (count_ == 0) {
      ++*emptyWaits_;
    } else {
      --count_;
    }
  }

 private:
  int* emptyWaits_;
  long count_ = 0;
};

}  // namespace

bool ManualThreads::Start(ThreadProc proc, void* argument) {
  if (refuse) return false;
  pending_.emplace_back(proc, argument);
  return true;
}

Thread* ManualThreads::StartJoinable(ThreadProc proc, void* argument) {
  if (refuse) return nullptr;
  ++joinableStarted;
  return new ManualThread(proc, argument, &joined);
}

Mutex* ManualThreads::NewMutex() {
  return refuseSync ? nullptr : new ManualMutex(&lockedTwice);
}

Semaphore* ManualThreads::NewSemaphore() {
  return refuseSync ? nullptr : new ManualSemaphore(&emptyWaits);
}

int ManualThreads::RunPending() {
  std::vector<std::pair<ThreadProc, void*>> run;
  // Emptied before running, so a procedure that calls Start queues work for the next RunPending
  // instead of changing the vector being looped over.
  run.swap(pending_);
  for (const auto& start : run) start.first(start.second);
  return static_cast<int>(run.size());
}

}  // namespace platform
