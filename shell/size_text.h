// Byte counts as a player reads them: "850 kB" below one megabyte, "12.4 MB"
// from there on (1 kB = 1024 bytes, 1 MB = 1024 kB).
#ifndef VARNHOLT_SHELL_SIZE_TEXT_H
#define VARNHOLT_SHELL_SIZE_TEXT_H

#include <cstddef>
#include <cstdint>

enum class Rounding { kDown, kUp };

// Appends the size of `bytes` to `buffer` as AppendText does (`used`
// characters held, `size` bytes in all), rounded to whole kilobytes or to
// tenths of a megabyte in the given direction (from 4 TiB on, as 4 TiB).
// Returns the new length.
size_t AppendSize(char* buffer, size_t used, size_t size, uint64_t bytes,
                  Rounding rounding);

#endif
