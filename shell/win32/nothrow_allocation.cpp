// The updater's allocation: every allocation in the product is a nothrow
// new, which the C++ runtime implements on top of the throwing one inside a
// catch-all, and so links its whole exception machinery into a program that
// never throws. These replacements (the language lets a program replace
// them) go to malloc directly and give null when memory runs out, as the
// runtime's do. The deletes are the updater's too: they release with free
// as the runtime's do, and the runtime's four (each one jump, each with an
// unwind table entry that nothing reads) cost 240 bytes.
#include <cstdlib>
#include <new>

// std::nothrow itself: the runtime's object holds the new-handler functions
// too, with unwind entries that would be the only ones in the file.
namespace std {
const nothrow_t nothrow{};
}  // namespace std

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}

void operator delete(void* block) noexcept { std::free(block); }

void operator delete[](void* block) noexcept { std::free(block); }

void operator delete(void* block, std::size_t) noexcept { std::free(block); }

void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
