#include "tools/vhpack/archive_check.h"

#include "archive/update_job.h"
#include "tools/vhpack/archive_extraction.h"
#include "tools/vhpack/archive_file.h"
#include "tools/vhpack/cli.h"
#include "tools/vhpack/discard_file_system.h"
#include "tools/vhpack/terminal_dialogs.h"

int CheckArchiveFile(const std::string& path, int workers, const CodePage& codePage,
                     std::string* error) {
  ArchiveFile archive;
  if (!archive.Open(path, error)) return archive.Damaged() ? kExitDamaged : kExitUsage;
  // The extraction that `vhpack test` runs: every file decoded and checked,
  // and the stream ending with the last file's last byte.
  UpdateJob job;
  DiscardFileSystem files;
  TerminalReport report(false, &codePage);
  ExtractArchiveFile(archive, job, files, ".", workers, ExtractOptions(), report);
  std::string reason;
  int status = report.Outcome(path, false, &reason);
  if (archive.Failed()) {
    status = kExitDamaged;
    reason = "damaged: the file could not be read to its end";
  }
  if (status == kExitOk) return kExitOk;
  // Its reasons of damage begin "damaged: ".
  *error = status == kExitDamaged ? path + ": " + reason : reason;
  return status;
}
