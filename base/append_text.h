#ifndef VARNHOLT_BASE_APPEND_TEXT_H
#define VARNHOLT_BASE_APPEND_TEXT_H

#include <cstddef>

// Appends `text` to `buffer`, which holds `used` characters, writing no more
// than `size` bytes in all, terminator included: what does not fit is left
// off. Returns the new length. `size` must be at least `used` + 1.
size_t AppendText(char* buffer, size_t used, size_t size, const char* text);

#endif
