// vhpack create --archive's check of the archive it is to carry: decoded
// whole and checked as vhpack test checks it (header, table, every file's
// checksum, the stream's end with the last file's last byte), so that a damaged archive never becomes an updater that fails
// for every player.
#ifndef VARNHOLT_TOOLS_VHPACK_ARCHIVE_CHECK_H
#define VARNHOLT_TOOLS_VHPACK_ARCHIVE_CHECK_H

#include <string>

// Checks the archive file at `path`, decoding on up to `workers` threads.
// Returns an exit status: kExitOk if it is sound, kExitUsage if it cannot
// be read or is not an update archive, kExitDamaged if it is damaged
// (*error: "PATH: damaged: " and the reason).
int CheckArchiveFile(const std::string& path, int workers, std::string* error);

#endif
