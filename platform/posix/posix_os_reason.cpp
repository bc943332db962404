/*
 * Copies strerror's text for an errno value, cut to the buffer and terminated; code 0 leaves it
 * empty.
 */
#include "platform/os_reason.h"

#include <cstring>

namespace platform {

void OsReasonText(uint32_t code, char* text, size_t size) {
  if (size == 0) return;
  text[0] = '\0';
  if (code == 0) return;
  std::strncpy(text, std::strerror(static_cast<int>(code)), size - 1);
  text[size - 1] = '\0';
}

}  // namespace platform
