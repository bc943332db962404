// Owners of what Windows hands out and wants back: a kernel handle
// (CloseHandle), a search handle (FindClose) and local memory (LocalFree).
// Move-only; each closes what it holds when it is destroyed or given
// another. No exceptions, nothing allocated.
#ifndef VARNHOLT_PLATFORM_WIN32_SCOPED_HANDLE_H
#define VARNHOLT_PLATFORM_WIN32_SCOPED_HANDLE_H

#include <windows.h>

namespace platform {

template <typename Traits>
class Scoped {
 public:
  using Type = typename Traits::Type;

  Scoped() = default;
  explicit Scoped(Type value) : value_(value) {}
  ~Scoped() { Reset(); }
  Scoped(Scoped&& other) : value_(other.Release()) {}
  Scoped& operator=(Scoped&& other) {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  Scoped(const Scoped&) = delete;
  Scoped& operator=(const Scoped&) = delete;

  Type Get() const { return value_; }
  bool Valid() const { return Traits::IsValid(value_); }
  // Hands the value over to the caller, who closes it.
  Type Release() {
    Type value = value_;
    value_ = Traits::None();
    return value;
  }
  // Closes what is held and holds `value` instead.
  void Reset(Type value = Traits::None()) {
    if (Traits::IsValid(value_)) Traits::Close(value_);
    value_ = value;
  }
  // For a call that returns the value through a pointer: closes what is
  // held first.
  Type* Receive() {
    Reset();
    return &value_;
  }

 private:
  Type value_ = Traits::None();
};

// Either of Windows' two "no handle" values (null from CreateThread or
// CreateEvent, INVALID_HANDLE_VALUE from CreateFile) holds nothing.
struct KernelHandleTraits {
  using Type = HANDLE;
  static Type None() { return nullptr; }
  static bool IsValid(Type handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  static void Close(Type handle) { CloseHandle(handle); }
};

struct FindHandleTraits {
  using Type = HANDLE;
  static Type None() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Type handle) { return handle != INVALID_HANDLE_VALUE; }
  static void Close(Type handle) { FindClose(handle); }
};

template <typename Pointer>
struct LocalMemoryTraits {
  using Type = Pointer;
  static Type None() { return nullptr; }
  static bool IsValid(Type memory) { return memory != nullptr; }
  static void Close(Type memory) { LocalFree(reinterpret_cast<HLOCAL>(memory)); }
};

using ScopedHandle = Scoped<KernelHandleTraits>;
using ScopedFind = Scoped<FindHandleTraits>;
// Memory that a call allocated with LocalAlloc (a SID, a security
// descriptor, CommandLineToArgvW's arguments).
template <typename Pointer>
using ScopedLocal = Scoped<LocalMemoryTraits<Pointer>>;

}  // namespace platform

#endif
