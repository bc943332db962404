// The native thread table's joinable threads, lock and semaphore (POSIX on
// the host, Win32 in the cross build under Wine). The data the threads
// share is plain: only the primitives under test order the accesses, so a
// fault shows as a wrong count here and as a race under ThreadSanitizer.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

#include "platform/platform.h"

namespace {

platform::Threads& Native() { return *platform::NativePlatform().threads; }

struct Slot {
  int value = 0;
};

void SetSlot(void* argument) {
  Slot* slot = static_cast<Slot*>(argument);
  // Long enough that a Join that did not wait would see the old value.
  volatile unsigned spin = 0;
  for (unsigned i = 0; i < 2000000; ++i) spin = spin + i;
  slot->value = 1;
}

TEST(PlatformThreadsTest, JoinReturnsAfterTheProcedure) {
  Slot slots[8];
  platform::Thread* threads[8];
  for (int i = 0; i < 8; ++i) {
    threads[i] = Native().StartJoinable(SetSlot, &slots[i]);
    ASSERT_NE(threads[i], nullptr);
  }
  for (int i = 0; i < 8; ++i) {
    threads[i]->Join();
    delete threads[i];
    EXPECT_EQ(slots[i].value, 1) << i;
  }
}

struct Counter {
  platform::Mutex* mutex;
  long count = 0;
};

void CountUnderLock(void* argument) {
  Counter* counter = static_cast<Counter*>(argument);
  for (int i = 0; i < 20000; ++i) {
    counter->mutex->Lock();
    long seen = counter->count;
    counter->count = seen + 1;
    counter->mutex->Unlock();
  }
}

TEST(PlatformThreadsTest, MutexMakesIncrementsExclusive) {
  Counter counter{Native().NewMutex()};
  ASSERT_NE(counter.mutex, nullptr);
  platform::Thread* threads[6];
  for (platform::Thread*& thread : threads) {
    thread = Native().StartJoinable(CountUnderLock, &counter);
    ASSERT_NE(thread, nullptr);
  }
  for (platform::Thread* thread : threads) {
    thread->Join();
    delete thread;
  }
  EXPECT_EQ(counter.count, 6 * 20000);
  delete counter.mutex;
}

// Two threads take turns on one plain counter, each handing the turn over
// with a semaphore of the other.
struct Turns {
  platform::Semaphore* ping;
  platform::Semaphore* pong;
  long count = 0;
  bool inOrder = true;
};

constexpr int kRounds = 2000;

void Answer(void* argument) {
  Turns* turns = static_cast<Turns*>(argument);
  for (int i = 0; i < kRounds; ++i) {
    turns->ping->Wait();
    if (turns->count != 2 * i + 1) turns->inOrder = false;
    ++turns->count;
    turns->pong->Post();
  }
}

TEST(PlatformThreadsTest, SemaphoreHandsTurnsOver) {
  Turns turns{Native().NewSemaphore(), Native().NewSemaphore()};
  ASSERT_NE(turns.ping, nullptr);
  ASSERT_NE(turns.pong, nullptr);
  platform::Thread* other = Native().StartJoinable(Answer, &turns);
  ASSERT_NE(other, nullptr);
  for (int i = 0; i < kRounds; ++i) {
    if (turns.count != 2 * i) turns.inOrder = false;
    ++turns.count;
    turns.ping->Post();
    turns.pong->Wait();
  }
  other->Join();
  delete other;
  EXPECT_TRUE(turns.inOrder);
  EXPECT_EQ(turns.count, 2 * kRounds);
  delete turns.ping;
  delete turns.pong;
}

// Posts made before anyone waits are kept, one per Wait.
TEST(PlatformThreadsTest, SemaphoreKeepsEarlyPosts) {
  platform::Semaphore* semaphore = Native().NewSemaphore();
  ASSERT_NE(semaphore, nullptr);
  for (int i = 0; i < 5; ++i) semaphore->Post();
  for (int i = 0; i < 5; ++i) semaphore->Wait();  // would hang if one were lost
  delete semaphore;
}

TEST(PlatformThreadsTest, ProcessorCountIsPositive) {
  EXPECT_GE(Native().ProcessorCount(), 1);
}

// Narrows the process to one processor of its own affinity and back.
class OneProcessor {
 public:
  bool Narrow() {
#ifdef _WIN32
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &saved_, &system)) return false;
    DWORD_PTR lowest = saved_ & (~saved_ + 1);
    return lowest != 0 && SetProcessAffinityMask(GetCurrentProcess(), lowest);
#else
    if (sched_getaffinity(0, sizeof saved_, &saved_) != 0) return false;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (!CPU_ISSET(cpu, &saved_)) continue;
      CPU_SET(cpu, &one);
      return sched_setaffinity(0, sizeof one, &one) == 0;
    }
    return false;
#endif
  }
  ~OneProcessor() {
#ifdef _WIN32
    if (saved_ != 0) SetProcessAffinityMask(GetCurrentProcess(), saved_);
#else
    sched_setaffinity(0, sizeof saved_, &saved_);
#endif
  }

 private:
#ifdef _WIN32
  DWORD_PTR saved_ = 0;
#else
  cpu_set_t saved_{};
#endif
};

// A process limited to some processors (taskset, start /affinity, a
// container) decodes on that many, not on all the machine has.
TEST(PlatformThreadsTest, ProcessorCountFollowsTheAffinity) {
  OneProcessor narrowed;
  ASSERT_TRUE(narrowed.Narrow());
  EXPECT_EQ(Native().ProcessorCount(), 1);
}

}  // namespace
