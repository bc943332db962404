// Threads: detached workers that nobody waits for (the extraction and the
// search), and what a pool of workers needs besides: threads that are
// waited for, a lock, a counting semaphore and the count of processors.
#ifndef VARNHOLT_PLATFORM_THREADS_H
#define VARNHOLT_PLATFORM_THREADS_H

#include <cstdint>

namespace platform {

using ThreadProc = void (*)(void* argument);

// A thread that its starter waits for: Join() once, then delete.
class Thread {
 public:
  virtual ~Thread() = default;
  // Returns when the thread's procedure has returned.
  virtual void Join() = 0;
};

// Mutual exclusion between threads; not recursive.
class Mutex {
 public:
  virtual ~Mutex() = default;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

// A counting semaphore, at first zero: Post adds one, Wait takes one,
// waiting while there is none.
class Semaphore {
 public:
  virtual ~Semaphore() = default;
  virtual void Post() = 0;
  virtual void Wait() = 0;
};

class Threads {
 public:
  virtual ~Threads() = default;
  // Starts a detached thread running proc(argument) (_beginthread); false
  // when the thread could not be started.
  virtual bool Start(ThreadProc proc, void* argument) = 0;
  // Starts a thread running proc(argument) that the caller joins and
  // deletes; null when it could not be started.
  virtual Thread* StartJoinable(ThreadProc proc, void* argument) = 0;
  // A new lock or semaphore, deleted by the caller; null when none could
  // be made.
  virtual Mutex* NewMutex() = 0;
  virtual Semaphore* NewSemaphore() = 0;
  // The processors that the program's threads may run on, at least 1.
  virtual int ProcessorCount() = 0;
  // A clock in milliseconds from some moment (GetTickCount); it wraps
  // round, so only differences of two readings mean anything. What is
  // shown is paced by it.
  virtual uint32_t NowMilliseconds() = 0;
};

}  // namespace platform

#endif
