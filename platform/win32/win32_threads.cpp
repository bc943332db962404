#include "platform/win32/win32_threads.h"

#include <process.h>

#include <cstdint>

namespace platform {

// A ThreadProc has the very signature that _beginthread calls (cdecl, one
// pointer argument), so it is handed over as it is. The runtime closes the
// thread's handle when the procedure returns, which ends the thread as
// _endthread would.
bool Win32Threads::Start(ThreadProc proc, void* argument) {
  return _beginthread(proc, 0, argument) != static_cast<uintptr_t>(-1);
}

}  // namespace platform
