#include "shell/size_text.h"

#include "archive/append_text.h"

namespace {

constexpr uint64_t kKilobyte = 1024;
constexpr uint64_t kMegabyte = 1024 * kKilobyte;

size_t AppendNumber(char* buffer, size_t used, size_t size, uint64_t value) {
  char digits[21];
  char* at = digits + sizeof digits - 1;
  *at = '\0';
  do {
    *--at = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return AppendText(buffer, used, size, at);
}

// value / unit, rounded as asked.
uint64_t Divide(uint64_t value, uint64_t unit, Rounding rounding) {
  uint64_t whole = value / unit;
  return rounding == Rounding::kUp && value % unit != 0 ? whole + 1 : whole;
}

}  // namespace

size_t AppendSize(char* buffer, size_t used, size_t size, uint64_t bytes,
                  Rounding rounding) {
  if (bytes < kMegabyte) {
    used = AppendNumber(buffer, used, size, Divide(bytes, kKilobyte, rounding));
    return AppendText(buffer, used, size, " kB");
  }
  // Tenths of a megabyte, without forming bytes * 10.
  uint64_t tenths = (bytes / kMegabyte) * 10 +
                    Divide((bytes % kMegabyte) * 10, kMegabyte, rounding);
  used = AppendNumber(buffer, used, size, tenths / 10);
  char decimal[3] = {'.', static_cast<char>('0' + tenths % 10), '\0'};
  used = AppendText(buffer, used, size, decimal);
  return AppendText(buffer, used, size, " MB");
}
