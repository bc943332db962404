// vhpack list, test and extract. Test and extract run the updater's own
// extraction; only where the files go differs.
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "archive/archive_format.h"
#include "archive/decoder.h"
#include "archive/table_reader.h"
#include "archive/update_job.h"
#include "platform/memory_resources.h"
#include "platform/platform.h"
#include "platform/posix/posix_file_system.h"
#include "tools/vhpack/archive_file.h"
#include "tools/vhpack/commands.h"
#include "tools/vhpack/discard_file_system.h"
#include "tools/vhpack/terminal_dialogs.h"
#include "tools/vhpack/workers_option.h"

namespace {

const char kListUsage[] =
    "usage: vhpack list FILE\n"
    "\n"
    "Prints every entry of the archive (kind, size, checksum, name) and a\n"
    "total. FILE is an archive or a built VHUpdater.exe.\n";

const char kTestUsage[] =
    "usage: vhpack test FILE [-j N]\n"
    "\n"
    "Decodes the whole archive and verifies its header, its table checksum\n"
    "and every file's checksum, writing nothing. FILE is an archive or a\n"
    "built VHUpdater.exe. -j: decoding threads (default: the processors).\n";

const char kExtractUsage[] =
    "usage: vhpack extract FILE [-C DIR] [-j N]\n"
    "\n"
    "Installs the archive below DIR (default: the current folder) exactly as\n"
    "the updater does, and prints its two final status lines. FILE is an\n"
    "archive or a built VHUpdater.exe. -j: decoding threads (default: the\n"
    "processors).\n";

// Parses "COMMAND FILE [-C DIR]"; `allowDir` says whether -C is taken.
bool ParseFileArguments(int argc, char** argv, bool allowDir, std::string* file,
                        std::string* dir) {
  for (int i = 2; i < argc; ++i) {
    std::string argument = argv[i];
    if (allowDir && argument == "-C" && i + 1 < argc) {
      *dir = argv[++i];
    } else if (file->empty() && !argument.empty() && argument[0] != '-') {
      *file = argument;
    } else {
      return false;
    }
  }
  return !file->empty();
}

// The terminal's progress dialog, which also follows the decoder through
// the mapped archive and lets the pages that it has passed go, so that
// memory stays flat however large the archive is.
class ReleasingDialogs : public TerminalDialogs {
 public:
  ReleasingDialogs(bool live, ArchiveFile& archive, const UpdateJob& job)
      : TerminalDialogs(live), archive_(archive), job_(job) {}

  void SetProgressPos(platform::Window dialog, int id, int32_t position) override {
    TerminalDialogs::SetProgressPos(dialog, id, position);
    if (job_.stream != nullptr) {
      archive_.ReleaseBefore(kArchiveHeaderSize + InputUsed(job_.stream));
    }
  }

 private:
  ArchiveFile& archive_;
  const UpdateJob& job_;
};

int ExitFor(ExtractOutcome outcome) {
  return outcome == ExtractOutcome::kComplete ? kExitOk : kExitDamaged;
}

// Runs the extraction with the given file system and prints the outcome.
int RunExtraction(ArchiveFile& archive, platform::FileSystem& files, int workers) {
  UpdateJob job;
  if (job.stream != nullptr) SetDecoderWorkers(job.stream, workers);
  ReleasingDialogs dialogs(isatty(STDERR_FILENO) != 0, archive, job);
  platform::MemoryResources resources;
  resources.SetArchive(archive.Bytes(), archive.Size());
  platform::Platform tables = platform::Os();
  tables.files = &files;
  tables.dialogs = &dialogs;
  tables.resources = &resources;
  platform::Platform previous = platform::Install(tables);
  job.ExtractArchive();
  platform::Install(previous);
  dialogs.EndLive();
  std::printf("%s\n%s\n", dialogs.Line1().c_str(), dialogs.Line2().c_str());
  return ExitFor(job.outcome);
}

// The start every reading command shares: --help, the arguments, the
// archive. Returns -1 to go on, or the exit status to end with.
int OpenArchive(int argc, char** argv, const char* usage, bool allowDir,
                ArchiveFile* archive, std::string* file, std::string* dir) {
  if (argc > 2 && IsHelp(argv[2])) return std::fputs(usage, stdout), kExitOk;
  if (!ParseFileArguments(argc, argv, allowDir, file, dir)) {
    std::fputs(usage, stderr);
    return kExitUsage;
  }
  std::string error;
  if (!archive->Open(*file, &error)) return Fail(kExitUsage, "%s", error.c_str());
  return -1;
}

void PrintEntries(const UpdateJob& job) {
  uint64_t bytes = 0;
  int32_t folders = 0;
  for (int32_t i = 0; i < job.entryCount; ++i) {
    const ArchiveEntry& entry = job.entries[i];
    if (entry.IsFolder()) {
      ++folders;
      std::printf("d %10s %8s %s\n", "-", "-", entry.name);
    } else {
      bytes += static_cast<uint32_t>(entry.size);
      std::printf("f %10" PRId32 " %08" PRIX32 " %s\n", entry.size, entry.checksum, entry.name);
    }
  }
  std::printf("%" PRId32 " entries: %" PRId32 " folders, %" PRId32 " files, %" PRIu64
              " bytes\n", job.entryCount, folders, job.entryCount - folders, bytes);
}

}  // namespace

int ListCommand(int argc, char** argv) {
  ArchiveFile archive;
  std::string file, dir;
  int status = OpenArchive(argc, argv, kListUsage, false, &archive, &file, &dir);
  if (status >= 0) return status;
  UpdateJob job;
  uint32_t tableSize = 0;
  if (job.stream == nullptr || !InitDecoder(job.stream)) {
    return Fail(kExitUsage, "out of memory");
  }
  TableResult table = LoadCheckedTable(job, archive.Bytes(), archive.Size(), &tableSize);
  EndDecoder(job.stream);
  if (table != TableResult::kLoaded) {
    return Fail(kExitDamaged, "%s: the update file is damaged", file.c_str());
  }
  PrintEntries(job);
  return kExitOk;
}

int TestCommand(int argc, char** argv) {
  ArchiveFile archive;
  std::string file, dir;
  int workers = ProcessorWorkers();
  if (!TakeWorkersOption(&argc, argv, &workers)) return std::fputs(kTestUsage, stderr), kExitUsage;
  int status = OpenArchive(argc, argv, kTestUsage, false, &archive, &file, &dir);
  if (status >= 0) return status;
  DiscardFileSystem files;
  return RunExtraction(archive, files, workers);
}

int ExtractCommand(int argc, char** argv) {
  ArchiveFile archive;
  std::string file, dir = ".";
  int workers = ProcessorWorkers();
  if (!TakeWorkersOption(&argc, argv, &workers)) return std::fputs(kExtractUsage, stderr), kExitUsage;
  int status = OpenArchive(argc, argv, kExtractUsage, true, &archive, &file, &dir);
  if (status >= 0) return status;
  platform::PosixFileSystem files;
  if (!files.ChangeDir(dir.c_str())) {
    return Fail(kExitUsage, "not a folder: %s", dir.c_str());
  }
  return RunExtraction(archive, files, workers);
}
