#ifndef VARNHOLT_ARCHIVE_ENTRY_NAME_H
#define VARNHOLT_ARCHIVE_ENTRY_NAME_H

#include <cstddef>

#include "base/path.h"

// The suffix of the temporary file each file is written to before it takes
// its name's place.
constexpr char kTempSuffix[] = ".vhpart";

// The longest entry name, in bytes: a path buffer holds 259 characters and
// a NUL.
constexpr size_t kMaxEntryName = kPathSize - 1;
// The longest component a file system takes, and the longest last
// component of a file, whose temporary name adds the suffix to it.
constexpr size_t kMaxComponent = 255;
constexpr size_t kMaxFileComponent = kMaxComponent - (sizeof kTempSuffix - 1);

// Why an archive may not hold an entry of this name, or null when it may.
// The name is taken as stored (bytes in the player's code page) and as
// Windows will read it, with both '\' and '/' as separators. It must be
// relative (no leading separator), at most 259 bytes long, and every
// component must be non-empty, not "." or "..", free of control characters
// and of < > : " | ? *, not end in a space or a full stop (Windows drops
// them, so "x.vhpart." would be written as "x.vhpart"), not name a device
// (CON, COM1.txt, "aux .dat": see entry_name.cpp) and not end in the
// temporary suffix in any case. A file's last component must leave room for
// the suffix within the component limit. The reason is a short English
// text for a message, such as "a component ends in a space or full stop".
const char* EntryNameProblem(const char* name, bool isFile);

// Shorthands kept for callers that only ask yes or no.
inline bool IsSafeEntryName(const char* name) {
  return EntryNameProblem(name, false) == nullptr;
}
// Does the name end in the temporary suffix (letters in either case, as
// Windows compares names)?
bool IsTemporaryEntryName(const char* name);

#endif
