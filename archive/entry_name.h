#ifndef VARNHOLT_ARCHIVE_ENTRY_NAME_H
#define VARNHOLT_ARCHIVE_ENTRY_NAME_H

// Does an entry name, as stored, stay below the destination folder? It must
// be non-empty and relative: no leading '\' or '/', no ':' anywhere (so no
// drive prefix and no stream name), and no ".." component, with both '\' and
// '/' taken as separators because Windows takes both, and no component that
// Windows takes for a device (NUL, COM1.txt: see entry_name.cpp).
bool IsSafeEntryName(const char* name);

// The suffix of the temporary file each file is written to before it takes
// its name's place.
constexpr char kTempSuffix[] = ".vhpart";

// Does the name end in the temporary suffix (letters in either case, as
// Windows compares names)? The temporary file of the entry without the
// suffix would write over such an entry's file, so no archive may hold one.
bool IsTemporaryEntryName(const char* name);

#endif
