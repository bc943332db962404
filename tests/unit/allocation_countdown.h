// Makes the Nth nothrow allocation fail, so that every out-of-memory path of
// the updater's code runs in the tests.
//
// The updater allocates only with `new (std::nothrow)`, and the unit test
// binary replaces the nothrow forms of operator new and new[]: unarmed they
// allocate as usual; armed with a countdown, the nth call (from 1) counted
// from then returns null. Calls from any thread count (a search thread's
// copy of its find, the start of a thread). The test code and the doubles
// allocate with plain new and are never counted. One countdown at a time.
// libbzip2 allocates through it too: the test binary routes the serial
// decoder's memory through new (std::nothrow) (archive/bzip2/library_memory.h).
//
// The way to use it: run a path once with a countdown at 1, 2, 3 ... until
// a run ends without reaching it; each run must end cleanly.
#ifndef VARNHOLT_TESTS_UNIT_ALLOCATION_COUNTDOWN_H
#define VARNHOLT_TESTS_UNIT_ALLOCATION_COUNTDOWN_H

class AllocationCountdown {
 public:
  // Arms the countdown: the nth nothrow allocation from now fails.
  explicit AllocationCountdown(int nth);
  // Disarms it.
  ~AllocationCountdown();
  AllocationCountdown(const AllocationCountdown&) = delete;
  AllocationCountdown& operator=(const AllocationCountdown&) = delete;

  // Whether the nth allocation was reached (and failed).
  bool Fired() const;
  // Nothrow allocations asked for while armed, the failed one included.
  int Calls() const;

  // Whether the replacements are the ones called: not under Valgrind, for
  // one, which puts its own in place of every operator new. Tests that need
  // the countdown skip without it.
  static bool InEffect();
};

#endif
