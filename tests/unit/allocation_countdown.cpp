#include "allocation_countdown.h"

#include <atomic>
#include <cstddef>
#include <new>

#include "archive/bzip2/library_memory.h"

namespace {

// libbzip2's allocations of the serial decoder go through the nothrow new
// below too, so that a countdown reaches them (the block decoder and the
// compressor allocate that way anyway).
const bool routed = (RouteDecoderMemoryThroughNew(), true);

// 0 when unarmed; else the number of the allocation that fails.
std::atomic<int> failAt{0};
std::atomic<int> calls{0};

// True when this allocation is the one to fail.
bool Fails() {
  if (failAt.load() == 0) return false;
  return calls.fetch_add(1) + 1 == failAt.load();
}

}  // namespace

AllocationCountdown::AllocationCountdown(int nth) {
  calls.store(0);
  failAt.store(nth);
}

AllocationCountdown::~AllocationCountdown() { failAt.store(0); }

bool AllocationCountdown::Fired() const { return calls.load() >= failAt.load(); }

int AllocationCountdown::Calls() const { return calls.load(); }

bool AllocationCountdown::InEffect() {
  AllocationCountdown probe(1);
  char* volatile block = new (std::nothrow) char;
  bool failed = block == nullptr;
  delete block;
  return failed;
}

// The replacements allocate through the throwing forms, so that a block is
// released by the matching operator delete (the sanitizers check the pair).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (Fails()) return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (Fails()) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}
