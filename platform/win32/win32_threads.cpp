#include "platform/win32/win32_threads.h"

#include <windows.h>
#include <process.h>

#include <cstdint>
#include <new>

#include "platform/win32/scoped_handle.h"

namespace platform {

namespace {

// The record is also the new thread's start: it reads only the procedure
// and its argument, which are set before it starts.
struct Win32Thread : public Thread {
  Win32Thread(ThreadProc start, void* with) : proc(start), argument(with) {}
  void Join() override { WaitForSingleObject(handle.Get(), INFINITE); }
  ThreadProc proc;
  void* argument;
  ScopedHandle handle;
};

unsigned __stdcall RunThread(void* record) {
  Win32Thread* thread = static_cast<Win32Thread*>(record);
  thread->proc(thread->argument);
  return 0;
}

class Win32Mutex : public Mutex {
 public:
  Win32Mutex() { InitializeCriticalSection(&section_); }
  ~Win32Mutex() override { DeleteCriticalSection(&section_); }
  void Lock() override { EnterCriticalSection(&section_); }
  void Unlock() override { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};

struct Win32Semaphore : public Semaphore {
  explicit Win32Semaphore(ScopedHandle made) : handle(static_cast<ScopedHandle&&>(made)) {}
  void Post() override { ReleaseSemaphore(handle.Get(), 1, nullptr); }
  void Wait() override { WaitForSingleObject(handle.Get(), INFINITE); }
  ScopedHandle handle;
};

}  // namespace

// A ThreadProc has the very signature that _beginthread calls (cdecl, one
// pointer argument), so it is handed over as it is. The runtime closes the
// thread's handle when the procedure returns, which ends the thread as
// _endthread would.
bool Win32Threads::Start(ThreadProc proc, void* argument) {
  return _beginthread(proc, 0, argument) != static_cast<uintptr_t>(-1);
}

// _beginthreadex leaves the handle open until it is closed, so that the
// thread can be waited for.
Thread* Win32Threads::StartJoinable(ThreadProc proc, void* argument) {
  Win32Thread* record = new (std::nothrow) Win32Thread(proc, argument);
  if (record == nullptr) return nullptr;
  uintptr_t handle = _beginthreadex(nullptr, 0, RunThread, record, 0, nullptr);
  if (handle == 0) {
    delete record;
    return nullptr;
  }
  record->handle.Reset(reinterpret_cast<HANDLE>(handle));
  return record;
}

Mutex* Win32Threads::NewMutex() { return new (std::nothrow) Win32Mutex; }

Semaphore* Win32Threads::NewSemaphore() {
  ScopedHandle handle(CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, nullptr));
  if (!handle.Valid()) return nullptr;
  // Closed here if the record cannot be made.
  return new (std::nothrow) Win32Semaphore(static_cast<ScopedHandle&&>(handle));
}

// The processors of the process's affinity mask: a player's own limit
// (start /affinity, a job) narrows them below the machine's.
uint32_t Win32Threads::NowMilliseconds() { return GetTickCount(); }

int Win32Threads::ProcessorCount() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
  int count = 0;
  for (; process != 0; process &= process - 1) ++count;
  return count > 0 ? count : 1;
}

}  // namespace platform
