// ExtractArchive: installs an update archive into a folder, all or nothing.
#ifndef VARNHOLT_ARCHIVE_EXTRACT_ARCHIVE_H
#define VARNHOLT_ARCHIVE_EXTRACT_ARCHIVE_H

#include "archive/extract_report.h"
#include "archive/update_job.h"
#include "platform/install_folder.h"

struct ExtractOptions {
  // An interrupted update's journal found in the folder is rolled back
  // first (the updater); when false, it is only reported (kJournalLeft) and
  // nothing is done (vhpack extract).
  bool recover = true;
};

// Decodes the archive that the platform's resources hold (the job's decoder
// and table), stages every file beside its target and checks it, and only
// when all are staged and the stream has ended where the table says
// replaces the targets; any failure leaves the folder as it was. Reports
// its progress and its one outcome to `report`.
void ExtractArchive(UpdateJob& job, platform::InstallFolder& folder, ExtractReport& report,
                    const ExtractOptions& options = ExtractOptions());
// The same when the folder could not be held (`failure` tells why): the
// archive is still checked, so that a damaged one is told as such, and the
// outcome is then kNoFolder.
void ExtractArchiveWithoutFolder(UpdateJob& job, const platform::FileFailure& failure,
                                 ExtractReport& report);

#endif
