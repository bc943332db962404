// Worker threads on Windows, started by the C runtime, and the kernel's
// critical sections and semaphores.
#ifndef VARNHOLT_PLATFORM_WIN32_WIN32_THREADS_H
#define VARNHOLT_PLATFORM_WIN32_WIN32_THREADS_H

#include "platform/threads.h"

namespace platform {

class Win32Threads : public Threads {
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
