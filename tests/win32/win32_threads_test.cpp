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

}  // namespace
