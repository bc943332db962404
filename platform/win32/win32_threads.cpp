#include "platform/win32/win32_threads.h"

#include <process.h>
#include <windows.h>

#include <cstdint>
#include <new>

namespace platform {

namespace {

// A worker reserves 1 MiB of stack, whatever the executable's default (the
// linker's, 2 MiB); it commits only what it touches.
constexpr unsigned kStackReserve = 1u << 20;

// What the runtime hands to the new thread: the procedure and its argument.
struct StartRecord {
  ThreadProc proc;
  void* argument;
};

unsigned __stdcall RunStartRecord(void* record) {
  StartRecord start = *static_cast<StartRecord*>(record);
  delete static_cast<StartRecord*>(record);
  start.proc(start.argument);
  return 0;
}

}  // namespace

// The thread is detached: its handle is closed at once, and the thread ends
// when the procedure returns.
bool Win32Threads::Start(ThreadProc proc, void* argument) {
  StartRecord* record = new (std::nothrow) StartRecord{proc, argument};
  if (record == nullptr) return false;
  uintptr_t thread = _beginthreadex(nullptr, kStackReserve, RunStartRecord, record,
                                    STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == 0) {
    delete record;
    return false;
  }
  CloseHandle(reinterpret_cast<HANDLE>(thread));
  return true;
}

}  // namespace platform
