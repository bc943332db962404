// The room an update takes on the game's drive while it is installed.
#ifndef VARNHOLT_ARCHIVE_INSTALL_SPACE_H
#define VARNHOLT_ARCHIVE_INSTALL_SPACE_H

#include <cstdint>

#include "archive/archive_entry.h"

// The most the drive must hold beyond what it holds now while these
// entries are installed. Every file is staged whole beside its old copy,
// and no old copy is given up before the commit has replaced them all, so
// at the most the drive holds every new file beside every old one: the
// sum of the new files' sizes, each in whole allocation units of 4 KiB as
// file systems hand them out. Folders count nothing.
uint64_t InstallSpaceNeeded(const ArchiveEntry* entries, int32_t count);

#endif
