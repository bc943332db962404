// Worker threads on Windows, started by the C runtime.
#ifndef VARNHOLT_PLATFORM_WIN32_WIN32_THREADS_H
#define VARNHOLT_PLATFORM_WIN32_WIN32_THREADS_H

#include "platform/threads.h"

namespace platform {

class Win32Threads : public Threads {
 public:
  bool Start(ThreadProc proc, void* argument) override;
};

}  // namespace platform

#endif
