/*
 * Duplicates C strings, terminator included, with a non-throwing allocation that yields null on
 * exhaustion.
 */
#include "base/dup_string.h"

#include <cstring>
#include <new>

char* DupString(const char* text) {
  if (text == nullptr) return nullptr;
  size_t length = std::strlen(text) + 1;
  char* copy = new (std::nothrow) char[length];
  if (copy != nullptr) std::memcpy(copy, text, length);
  return copy;
}
