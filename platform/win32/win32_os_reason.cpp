/*
 * Turns a system error code into Windows' own message, its closing full stop and line break cut
 * off, or into the bare number when there is no message; code 0 gives empty text.
 */
#include "platform/os_reason.h"

#include <windows.h>

namespace platform {

void OsReasonText(uint32_t code, char* text, size_t size) {
  if (size == 0) return;
  text[0] = '\0';
  if (code == 0) return;
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, 0, text, static_cast<DWORD>(size), nullptr);
  // Without the final ".\r\n" that the system's texts end in.
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                        text[length - 1] == '.' || text[length - 1] == ' ')) {
    text[--length] = '\0';
  }
  // wsprintfA is given no buffer size: "error 4294967295", the longest result, takes 17 bytes with
  // its terminator, so 24 hold it.
  if (length == 0 && size >= 24) wsprintfA(text, "error %lu", static_cast<unsigned long>(code));
}

}  // namespace platform
