// The updater's allocation: every allocation in the product is a nothrow
// new, which the C++ runtime implements on top of the throwing one inside a
// catch-all, and so links its whole exception machinery into a program that
// never throws. These replacements (the language lets a program replace
// them) go to malloc directly and give null when memory runs out, as the
// runtime's do; the runtime's delete releases with free.
#include <cstdlib>
#include <new>

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
