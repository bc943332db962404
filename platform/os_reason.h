// The operating system's own words for one of its error codes, for the
// messages of the publisher's tool (the updater shows its own texts).
#ifndef VARNHOLT_PLATFORM_OS_REASON_H
#define VARNHOLT_PLATFORM_OS_REASON_H

#include <cstddef>
#include <cstdint>

namespace platform {

// Writes the reason for `code` (errno on POSIX, GetLastError() on Windows)
// into `text`, at most size-1 characters and a terminator, without a
// final full stop or line break. "" for 0.
void OsReasonText(uint32_t code, char* text, size_t size);

}  // namespace platform

#endif
