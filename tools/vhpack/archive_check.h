// vhpack create --archive's check of the archive it is to carry: the
// extraction that vhpack test runs, into a file system that keeps
// nothing (header, table, every file's checksum, the stream ending with
// the last file's last byte), so that a damaged archive never becomes an
// updater that fails for every player.
#ifndef VARNHOLT_TOOLS_VHPACK_ARCHIVE_CHECK_H
#define VARNHOLT_TOOLS_VHPACK_ARCHIVE_CHECK_H

#include <string>

class CodePage;

// Checks the archive file at `path`, decoding on up to `workers` threads;
// names in a reason are shown from `codePage` as test shows them. Returns
// an exit status: kExitOk if it is sound, kExitUsage if it cannot be read
// or is not an update archive (or memory ran out), kExitDamaged if it is
// damaged (*error: "PATH: damaged: " and test's reason).
int CheckArchiveFile(const std::string& path, int workers, const CodePage& codePage,
                     std::string* error);

#endif
