#include "shell/size_text.h"

#include "base/append_text.h"

namespace {

size_t AppendNumber(char* buffer, size_t used, size_t size, uint32_t value) {
  char digits[11];
  char* at = digits + sizeof digits - 1;
  *at = '\0';
  do {
    *--at = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return AppendText(buffer, used, size, at);
}

// value / 2^shift, rounded as asked.
uint32_t Scale(uint64_t value, int shift, Rounding rounding) {
  uint64_t rest = value & ((uint64_t{1} << shift) - 1);
  return static_cast<uint32_t>((value >> shift) +
                               (rounding == Rounding::kUp && rest != 0));
}

}  // namespace

size_t AppendSize(char* buffer, size_t used, size_t size, uint64_t bytes,
                  Rounding rounding) {
  // Beyond 4 TiB the figures stop growing; no update comes near.
  constexpr uint64_t kLargest = (uint64_t{1} << 42) - 1;
  if (bytes > kLargest) bytes = kLargest;
  bool megabytes = bytes >= (uint64_t{1} << 20);
  // Whole kilobytes, or tenths of a megabyte (bytes * 10 stays below 2^46).
  uint32_t count = megabytes ? Scale(bytes * 10, 20, rounding) : Scale(bytes, 10, rounding);
  used = AppendNumber(buffer, used, size, megabytes ? count / 10 : count);
  if (megabytes) {
    char decimal[3] = {'.', static_cast<char>('0' + count % 10), '\0'};
    used = AppendText(buffer, used, size, decimal);
  }
  return AppendText(buffer, used, size, megabytes ? " MB" : " kB");
}
