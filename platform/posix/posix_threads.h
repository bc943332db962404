/*
 * Declares the pthread implementation of the Threads interface; it has no fields, so its methods
 * share no state through the object.
 */
#ifndef VARNHOLT_PLATFORM_POSIX_POSIX_THREADS_H
#define VARNHOLT_PLATFORM_POSIX_POSIX_THREADS_H

#include "platform/threads.h"

namespace platform {

class PosixThreads : public Threads {
 public:
  bool Start(ThreadProc proc, void* argument) override;
  Thread* StartJoinable(ThreadProc proc, void* argument) override;
  Mutex* NewMutex() override;
  Semaphore* NewSemaphore() override;
  int ProcessorCount() override;
  uint32_t NowMilliseconds() override;
};

}  // namespace platform

#endif
