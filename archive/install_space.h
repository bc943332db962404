// The room an update takes on the game's drive while it is installed.
#ifndef VARNHOLT_ARCHIVE_INSTALL_SPACE_H
#define VARNHOLT_ARCHIVE_INSTALL_SPACE_H

#include <cstdint>

#include "archive/archive_entry.h"

// The most the drive must hold beyond what it holds now while these
// entries are installed below the current folder in their order. Each file
// is written whole beside its old copy before it takes that copy's place,
// so while file k is written the drive holds the growth of the files before
// it and all of file k; once it is in place, the growth includes its own.
// Sizes count in whole allocation units of 4 KiB, as file systems hand
// them out; folders count nothing. Never less than 0.
uint64_t InstallSpaceNeeded(const ArchiveEntry* entries, int32_t count);

#endif
