/*
 * Runs procedures on pthreads and builds a lock, a counting semaphore, a clock and a processor
 * count beside them. Both ways of starting go through CreateThread, which passes a heap record to
 * RunThread; the starter then detaches the thread or keeps its id for Join. Allocation is nothrow,
 * so running out of memory comes back as null or false.
 */
#include "platform/posix/posix_threads.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <new>

namespace platform {

namespace {

struct ThreadStart {
  ThreadProc proc;
  void* argument;
};

void* RunThread(void* start) {
  ThreadStart call = *static_cast<ThreadStart*>(start);
  // The new thread owns the record and frees it before the call, so a procedure that never returns
  // holds no memory.
  delete static_cast<ThreadStart*>(start);
  call.proc(call.argument);
  return nullptr;
}

// Starts RunThread with a start record; false (and nothing started) on
// failure.
bool CreateThread(ThreadProc proc, void* argument, pthread_t* thread) {
  ThreadStart* start = new (std::nothrow) ThreadStart{proc, argument};
  if (start == nullptr) return false;
  if (pthread_create(thread, nullptr, RunThread, start) != 0) {
    // No thread took the record over, so it is still freed here.
    delete start;
    return false;
  }
  return true;
}

struct PosixThread : public Thread {
  void Join() override { pthread_join(thread, nullptr); }
  pthread_t thread;
};

class PosixMutex : public Mutex {
 public:
  PosixMutex() { pthread_mutex_init(&mutex_, nullptr); }
  ~PosixMutex() override { pthread_mutex_destroy(&mutex_); }
  void Lock() override { pthread_mutex_lock(&mutex_); }
  void Unlock() override { pthread_mutex_unlock(&mutex_); }

 private:
  pthread_mutex_t mutex_;
};

class PosixSemaphore : public Semaphore {
 public:
  PosixSemaphore() {
    pthread_mutex_init(&mutex_, nullptr);
    pthread_cond_init(&posted_, nullptr);
  }
  ~PosixSemaphore() override {
    pthread_cond_destroy(&posted_);
    pthread_mutex_destroy(&mutex_);
  }
  void Post() override {
    pthread_mutex_lock(&mutex_);
    // The count remembers a post that finds nobody waiting: two posts made early let two later
    // waits pass at once.
    ++count_;
    pthread_cond_signal(&posted_);
    pthread_mutex_unlock(&mutex_);
  }
  // The count is tested again after each wake-up, because pthread_cond_wait may return without a
  // signal and another waiter may have taken the post first.
  void Wait() override {
    pthread_mutex_lock(&mutex_);
    while (count_ == 0) pthread_cond_wait(&posted_, &mutex_);
    --count_;
    pthread_mutex_unlock(&mutex_);
  }

 private:
  pthread_mutex_t mutex_;
  pthread_cond_t posted_;
  unsigned long count_ = 0;
};

}  // namespace

bool PosixThreads::Start(ThreadProc proc, void* argument) {
  pthread_t thread;
  if (!CreateThread(proc, argument, &thread)) return false;
  pthread_detach(thread);
  return true;
}

Thread* PosixThreads::StartJoinable(ThreadProc proc, void* argument) {
  // The record comes first: a thread once started must be joinable.
  PosixThread* record = new (std::nothrow) PosixThread;
  if (record == nullptr) return nullptr;
  if (!CreateThread(proc, argument, &record->thread)) {
    delete record;
    return nullptr;
  }
  return record;
}

Mutex* PosixThreads::NewMutex() { return new (std::nothrow) PosixMutex; }

Semaphore* PosixThreads::NewSemaphore() {
  return new (std::nothrow) PosixSemaphore;
}

// The processors of the process's affinity mask, which a container's or
// taskset's limit narrows, else all that are online.
uint32_t PosixThreads::NowMilliseconds() {
  // Unsigned arithmetic wraps modulo 2^32, about every 49.7 days; 5 s and 250000000 ns give 5250.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(now.tv_sec) * 1000u + static_cast<uint32_t>(now.tv_nsec / 1000000);
}

int PosixThreads::ProcessorCount() {
  cpu_set_t set;
  // The call fails where the kernel's mask is larger than cpu_set_t; the online count then serves,
  // and 1 if sysconf fails too.
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return CPU_COUNT(&set);
  }
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace platform
