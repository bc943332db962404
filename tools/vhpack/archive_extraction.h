// The updater's own extraction, run by vhpack over an archive file: the
// one path that `vhpack extract` writes files by, and that `vhpack test`
// and create's check of an archive it is to carry run into a file system
// that keeps nothing.
#ifndef VARNHOLT_TOOLS_VHPACK_ARCHIVE_EXTRACTION_H
#define VARNHOLT_TOOLS_VHPACK_ARCHIVE_EXTRACTION_H

#include <string>

#include "archive/extract_archive.h"
#include "archive/update_job.h"
#include "platform/null_dialogs.h"
#include "platform/platform.h"
#include "tools/vhpack/archive_file.h"
#include "tools/vhpack/terminal_dialogs.h"

// The updater's platform while it lives: the archive file as its
// resources, no dialogs, and the given file system; the platform before it
// comes back at its end.
class ReadingPlatform {
 public:
  ReadingPlatform(ArchiveFile& archive, platform::FileSystem& files);
  ~ReadingPlatform();
  ReadingPlatform(const ReadingPlatform&) = delete;
  ReadingPlatform& operator=(const ReadingPlatform&) = delete;

 private:
  platform::NullDialogs dialogs_;
  ArchiveFileResources resources_;
  platform::Platform previous_;
};

// Extracts `archive` into the folder `dir` of `files`, decoding on
// `workers` threads, and reports to `report`, whose live line it clears at
// the end. The outcome is the report's; whether the file could be read to
// its end is the archive's (Failed()).
void ExtractArchiveFile(ArchiveFile& archive, UpdateJob& job, platform::FileSystem& files,
                        const std::string& dir, int workers, const ExtractOptions& options,
                        TerminalReport& report);

#endif
