/*
 * Swaps the installed platform for one that reads from the archive, runs the extraction within
 * that scope, and puts the former platform back when the scope ends.
 */
#include "tools/vhpack/archive_extraction.h"

#include "archive/bzip2/decoder.h"
#include "platform/host_tool.h"

ReadingPlatform::ReadingPlatform(ArchiveFile& archive, platform::FileSystem& files)
    : resources_(archive) {
  // Starting from the operating system's table leaves every entry not replaced below as the real
  // one.
  platform::Platform tables = platform::Os();
  tables.files = &files;
  tables.dialogs = &dialogs_;
  tables.resources = &resources_;
  previous_ = platform::Install(tables);
}

ReadingPlatform::~ReadingPlatform() { platform::Install(previous_); }

void ExtractArchiveFile(ArchiveFile& archive, UpdateJob& job, platform::FileSystem& files,
                        const std::string& dir, int workers, const ExtractOptions& options,
                        TerminalReport& report) {
  platform::host::KeepAllocatorFromHoarding();
  if (job.stream != nullptr) SetDecoderWorkers(job.stream, workers);
  {
    ReadingPlatform reading(archive, files);
    platform::FileFailure failure;
    platform::InstallFolder* folder = files.HoldFolder(dir.c_str(), &failure);
    if (folder == nullptr) {
      ExtractArchiveWithoutFolder(job, failure, report);
    } else {
      ExtractArchive(job, *folder, report, options);
      // Deleted inside the block, so the folder is gone before the previous platform comes back.
      delete folder;
    }
    report.EndLive();
  }
}
