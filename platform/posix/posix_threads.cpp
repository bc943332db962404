#include "platform/posix/posix_threads.h"

#include <pthread.h>

#include <new>

namespace platform {

namespace {

struct ThreadStart {
  ThreadProc proc;
  void* argument;
};

void* RunThread(void* start) {
  ThreadStart call = *static_cast<ThreadStart*>(start);
  delete static_cast<ThreadStart*>(start);
  call.proc(call.argument);
  return nullptr;
}

}  // namespace

bool PosixThreads::Start(ThreadProc proc, void* argument) {
  ThreadStart* start = new (std::nothrow) ThreadStart{proc, argument};
  if (start == nullptr) return false;
  pthread_t thread;
  if (pthread_create(&thread, nullptr, RunThread, start) != 0) {
    delete start;
    return false;
  }
  pthread_detach(thread);
  return true;
}

}  // namespace platform
