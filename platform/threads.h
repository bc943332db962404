// Worker threads: detached, nobody waits for them.
#ifndef VARNHOLT_PLATFORM_THREADS_H
#define VARNHOLT_PLATFORM_THREADS_H

namespace platform {

using ThreadProc = void (*)(void* argument);

class Threads {
 public:
  virtual ~Threads() = default;
  // Starts a detached thread running proc(argument) (_beginthread); false
  // when the thread could not be started.
  virtual bool Start(ThreadProc proc, void* argument) = 0;
};

}  // namespace platform

#endif
