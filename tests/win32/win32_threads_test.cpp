#include "platform/win32/win32_threads.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

struct ThreadRun {
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  void* seen = nullptr;
  DWORD thread = 0;
  ~ThreadRun() { CloseHandle(done); }
};

void Record(void* argument) {
  ThreadRun* run = static_cast<ThreadRun*>(argument);
  run->seen = argument;
  run->thread = GetCurrentThreadId();
  SetEvent(run->done);
}

TEST(Win32ThreadsTest, RunsProcedureWithArgumentOnNewThread) {
  platform::Win32Threads threads;
  ThreadRun runs[8];
  for (ThreadRun& run : runs) ASSERT_TRUE(threads.Start(Record, &run));
  for (ThreadRun& run : runs) {
    ASSERT_EQ(WaitForSingleObject(run.done, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(run.seen, &run);
    EXPECT_NE(run.thread, GetCurrentThreadId());
  }
}

struct StackRun {
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SIZE_T reserved = 0;
  ~StackRun() { CloseHandle(done); }
};

// The thread's stack is one reservation: the regions that share the
// allocation of a local variable, from its base up.
void MeasureStack(void* argument) {
  StackRun* run = static_cast<StackRun*>(argument);
  MEMORY_BASIC_INFORMATION region = {};
  if (VirtualQuery(&region, &region, sizeof region) == sizeof region) {
    void* base = region.AllocationBase;
    const char* at = static_cast<const char*>(base);
    MEMORY_BASIC_INFORMATION part = {};
    while (VirtualQuery(at, &part, sizeof part) == sizeof part && part.AllocationBase == base) {
      run->reserved += part.RegionSize;
      at += part.RegionSize;
    }
  }
  SetEvent(run->done);
}

// The executable's default reservation, from its own optional header.
SIZE_T DefaultStackReserve() {
  const char* image = reinterpret_cast<const char*>(GetModuleHandleA(nullptr));
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  return nt->OptionalHeader.SizeOfStackReserve;
}

// A worker's stack is the executable's default (1 MiB for the updater,
// which tests/win32/check_stack.py checks).
TEST(Win32ThreadsTest, AWorkerReservesTheExecutablesDefaultStack) {
  platform::Win32Threads threads;
  StackRun run;
  ASSERT_TRUE(threads.Start(MeasureStack, &run));
  ASSERT_EQ(WaitForSingleObject(run.done, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(run.reserved, DefaultStackReserve());
}

}  // namespace
