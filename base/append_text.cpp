/*
 * Appends text within a fixed buffer, always leaving it NUL-terminated.
 */
#include "base/append_text.h"

size_t AppendText(char* buffer, size_t used, size_t size, const char* text) {
  while (*text != '\0' && used + 1 < size) buffer[used++] = *text++;
  buffer[used] = '\0';
  return used;
}
