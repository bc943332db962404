// vhpack list, test and extract. Test and extract run the updater's own
// extraction; only where the files go differs.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "archive/archive_format.h"
#include "archive/bzip2/decoder.h"
#include "archive/extract_archive.h"
#include "archive/table_reader.h"
#include "archive/update_job.h"
#include "platform/null_dialogs.h"
#include "platform/platform.h"
#include "platform/host_tool.h"
#include "tools/vhpack/archive_file.h"
#include "tools/vhpack/code_page.h"
#include "tools/vhpack/commands.h"
#include "tools/vhpack/discard_file_system.h"
#include "tools/vhpack/local_names_file_system.h"
#include "tools/vhpack/terminal_dialogs.h"
#include "tools/vhpack/workers_option.h"

namespace {

#define VH_CODE_PAGE_HELP                                                   \
  "  --codepage N   the Windows code page the names are stored in: 1252\n"  \
  "                 (default), 1250, 1251, 1253 or 1257. Names are shown\n"  \
  "                 in the locale's encoding (UTF-8 when the locale is C or\n" \
  "                 POSIX); one holding a byte that cannot be shown there,\n"  \
  "                 or a control character, is shown in double quotes with\n" \
  "                 that byte as \\xHH.\n"

const char kListUsage[] =
    "usage: vhpack list FILE [--codepage N]\n"
    "\n"
    "Prints every entry of the archive (kind, size, checksum, name) and a\n"
    "total. FILE is an archive or a built VHUpdater.exe.\n"
    "\n" VH_CODE_PAGE_HELP;

const char kTestUsage[] =
    "usage: vhpack test FILE [-j N] [--codepage N]\n"
    "\n"
    "Decodes the whole archive and verifies its header, its table checksum\n"
    "and every file's checksum, writing nothing. FILE is an archive or a\n"
    "built VHUpdater.exe.\n"
    "\n"
    "  -j N           decoding threads (default: the processors)\n" VH_CODE_PAGE_HELP;

const char kExtractUsage[] =
    "usage: vhpack extract FILE [-C DIR] [-j N] [--codepage N]\n"
    "\n"
    "Installs the archive below DIR (default: the current folder) exactly as\n"
    "the updater does: every file is staged and checked first, and only then\n"
    "are the old files replaced, so a damaged archive or a failure leaves\n"
    "DIR as it was. Refuses a DIR that holds an interrupted update's journal\n"
    "(VHUpdate.vhpart). FILE is an archive or a built VHUpdater.exe. Names\n"
    "are written in the locale's encoding; a name that cannot be written\n"
    "there fails as a file that cannot be created.\n"
    "\n"
    "  -j N           decoding threads (default: the processors)\n" VH_CODE_PAGE_HELP;

// Parses "COMMAND FILE [-C DIR] [--codepage N]"; `allowDir` says whether
// -C is taken.
bool ParseFileArguments(int argc, char** argv, bool allowDir, std::string* file,
                        std::string* dir, int* codePage) {
  for (int i = 2; i < argc; ++i) {
    std::string argument = argv[i];
    if (allowDir && argument == "-C" && i + 1 < argc) {
      *dir = argv[++i];
    } else if (argument == "--codepage" && i + 1 < argc) {
      if (!ParseCodePageNumber(argv[++i], codePage)) return false;
    } else if (file->empty() && !argument.empty() && argument[0] != '-') {
      *file = argument;
    } else {
      return false;
    }
  }
  return !file->empty();
}

// The archive file as the updater's resources: read piece by piece.
class ArchiveFileResources : public platform::Resources {
 public:
  explicit ArchiveFileResources(ArchiveFile& archive) : archive_(archive) {}
  bool FindArchive(const unsigned char**, uint32_t*) override { return false; }
  bool OpenArchiveStream(unsigned char* header, uint32_t headerCapacity, uint32_t* headerSize,
                         DecoderInput** stream) override {
    *headerSize = static_cast<uint32_t>(archive_.ReadAt(0, header, headerCapacity));
    archive_.StreamFrom(*headerSize);
    *stream = &archive_;
    return true;
  }

 private:
  ArchiveFile& archive_;
};

// What a reading command works on: the file named, the folder to extract
// into, the code page of the archive's names, and the archive.
struct ReadRequest {
  std::string file;
  std::string dir = ".";
  std::unique_ptr<CodePage> codePage;
  ArchiveFile archive;
};

// The updater's platform for one reading command: the archive file as its
// resources, no dialogs, and the given file system.
class ReadingPlatform {
 public:
  ReadingPlatform(ReadRequest& request, platform::FileSystem& files)
      : resources_(request.archive) {
    platform::Platform tables = platform::Os();
    tables.files = &files;
    tables.dialogs = &dialogs_;
    tables.resources = &resources_;
    previous_ = platform::Install(tables);
  }
  ~ReadingPlatform() { platform::Install(previous_); }

 private:
  platform::NullDialogs dialogs_;
  ArchiveFileResources resources_;
  platform::Platform previous_;
};

// The reason, on standard error, when the archive file could not be read
// to its end (cut short, or unreadable, while it was read); false if it
// could.
bool ReportReadFailure(const ReadRequest& request) {
  if (!request.archive.Failed()) return false;
  Fail(kExitDamaged, "%s: the file ended or could not be read before the archive's end",
       request.file.c_str());
  return true;
}

// Runs the extraction into the folder that `files` holds at request.dir
// and prints the outcome.
int RunExtraction(ReadRequest& request, platform::FileSystem& files, int workers,
                  const ExtractOptions& options) {
  platform::host::KeepAllocatorFromHoarding();
  UpdateJob job;
  if (job.stream != nullptr) SetDecoderWorkers(job.stream, workers);
  TerminalReport report(platform::host::StandardErrorIsTerminal(), request.codePage.get());
  {
    ReadingPlatform reading(request, files);
    platform::FileFailure failure;
    platform::InstallFolder* folder = files.HoldFolder(request.dir.c_str(), &failure);
    if (folder == nullptr) {
      ExtractArchiveWithoutFolder(job, failure, report);
    } else {
      ExtractArchive(job, *folder, report, options);
      delete folder;
    }
    report.EndLive();
  }
  std::fflush(stdout);
  // A file that could not be read to its end explains the rest.
  if (ReportReadFailure(request)) return kExitDamaged;
  return report.PrintOutcome(request.dir);
}

// Is the file an update archive at all (its first bytes the magic)? Too
// short to tell is a damaged one.
int CheckMagic(ReadRequest& request) {
  unsigned char magic[4];
  if (request.archive.ReadAt(0, magic, sizeof magic) < sizeof magic) {
    return Fail(kExitDamaged, "%s: the update file is damaged", request.file.c_str());
  }
  if (ReadLe32(magic) != kArchiveMagic) {
    return Fail(kExitUsage, "%s: not an update archive", request.file.c_str());
  }
  return -1;
}

// The start every reading command shares: --help, the arguments, the code
// page, the archive. Returns -1 to go on, or the exit status to end with.
int StartReading(int argc, char** argv, const char* usage, bool allowDir, ReadRequest* request) {
  if (argc > 2 && IsHelp(argv[2])) return std::fputs(usage, stdout), kExitOk;
  int codePage = kDefaultCodePage;
  if (!ParseFileArguments(argc, argv, allowDir, &request->file, &request->dir, &codePage)) {
    std::fputs(usage, stderr);
    return kExitUsage;
  }
  std::string error;
  request->codePage.reset(new CodePage(codePage, LocaleEncoding()));
  if (!request->codePage->Ready(&error)) return Fail(kExitUsage, "%s", error.c_str());
  if (!request->archive.Open(request->file, &error)) {
    return Fail(request->archive.Damaged() ? kExitDamaged : kExitUsage, "%s", error.c_str());
  }
  return CheckMagic(*request);
}

void PrintEntries(const UpdateJob& job, const CodePage& codePage) {
  uint64_t bytes = 0;
  int32_t folders = 0;
  for (int32_t i = 0; i < job.entryCount; ++i) {
    const ArchiveEntry& entry = job.entries[i];
    std::string name = codePage.Display(entry.name);
    if (entry.IsFolder()) {
      ++folders;
      std::printf("d %10s %8s %s\n", "-", "-", name.c_str());
    } else {
      bytes += static_cast<uint32_t>(entry.size);
      std::printf("f %10" PRId32 " %08" PRIX32 " %s\n", entry.size, entry.checksum, name.c_str());
    }
  }
  std::printf("%" PRId32 " entries: %" PRId32 " folders, %" PRId32 " files, %" PRIu64
              " bytes\n", job.entryCount, folders, job.entryCount - folders, bytes);
}

}  // namespace

int ListCommand(int argc, char** argv) {
  ReadRequest request;
  int status = StartReading(argc, argv, kListUsage, false, &request);
  if (status >= 0) return status;
  UpdateJob job;
  DiscardFileSystem files;
  uint32_t tableSize = 0;
  TableResult table;
  {
    ReadingPlatform reading(request, files);
    table = OpenArchive(job, &tableSize);
  }
  if (table == TableResult::kDecoderUnavailable || table == TableResult::kNoMemory) {
    return Fail(kExitUsage, "out of memory");
  }
  if (table == TableResult::kLoaded) CloseArchive(job);
  if (table != TableResult::kLoaded) {
    if (ReportReadFailure(request)) return kExitDamaged;
    return Fail(kExitDamaged, "%s: the update file is damaged", request.file.c_str());
  }
  PrintEntries(job, *request.codePage);
  return kExitOk;
}

int TestCommand(int argc, char** argv) {
  ReadRequest request;
  int workers = ProcessorWorkers();
  if (!TakeWorkersOption(&argc, argv, &workers)) return std::fputs(kTestUsage, stderr), kExitUsage;
  int status = StartReading(argc, argv, kTestUsage, false, &request);
  if (status >= 0) return status;
  DiscardFileSystem files;
  return RunExtraction(request, files, workers, ExtractOptions());
}

int ExtractCommand(int argc, char** argv) {
  ReadRequest request;
  int workers = ProcessorWorkers();
  if (!TakeWorkersOption(&argc, argv, &workers)) {
    return std::fputs(kExtractUsage, stderr), kExitUsage;
  }
  int status = StartReading(argc, argv, kExtractUsage, true, &request);
  if (status >= 0) return status;
  std::unique_ptr<platform::FileSystem> host = platform::host::NewLocalFileSystem();
  LocalNamesFileSystem files(*host, *request.codePage);
  // An interrupted update's journal is the updater's to roll back.
  ExtractOptions options;
  options.recover = false;
  return RunExtraction(request, files, workers, options);
}
