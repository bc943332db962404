// vhpack list, test and extract. Test and extract run the updater's own
// extraction; only where the files go differs.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive/extract_archive.h"
#include "archive/table_reader.h"
#include "archive/update_job.h"
#include "platform/host_tool.h"
#include "tools/vhpack/archive_extraction.h"
#include "tools/vhpack/archive_file.h"
#include "tools/vhpack/code_page.h"
#include "tools/vhpack/commands.h"
#include "tools/vhpack/discard_file_system.h"
#include "tools/vhpack/json_listing.h"
#include "tools/vhpack/local_names_file_system.h"
#include "tools/vhpack/option_reader.h"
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

#define VH_JSON_NAMES_HELP                                                    \
  "                 Names are UTF-8 whatever the locale, with \\, \" and\n"   \
  "                 control characters escaped (\\\\, \\\", \\u00XX); a byte\n"   \
  "                 the code page has no character for is U+FFFD, and the\n"  \
  "                 entry then also has \"name_bytes\": its stored bytes in\n" \
  "                 hex.\n"

// The end of every reading command's usage; "--" may come before a FILE
// that begins with '-'.
#define VH_READ_HELP_END                                                        \
  "  -h, --help     this text\n"                                                \
  "\n"                                                                          \
  "Options may come before or after FILE, as --opt=value too; \"--\" ends\n"    \
  "them. Exit status: 0 done, 1 a usage or file error (a mistake is named on\n" \
  "standard error), 2 a damaged archive"

const char kListUsage[] =
    "usage: vhpack list [--json] [--codepage N] FILE\n"
    "\n"
    "Prints every entry of the archive (kind, size, checksum, name) and a\n"
    "total. FILE is an archive or a built VHUpdater.exe.\n"
    "\n"
    "  --json         print one JSON document instead: {\"entries\": [...],\n"
    "                 \"totals\": {\"files\", \"folders\", \"bytes\"}}, each entry\n"
    "                 in table order with \"name\", \"kind\" (\"folder\" or\n"
    "                 \"file\") and for a file \"size\" and \"checksum\" (the\n"
    "                 stored one, 8 upper-case hex digits, as a string).\n"
    VH_JSON_NAMES_HELP VH_CODE_PAGE_HELP VH_READ_HELP_END ".\n";

const char kTestUsage[] =
    "usage: vhpack test [--json] [-j N] [--codepage N] FILE\n"
    "\n"
    "Decodes the whole archive and verifies its header, its table checksum\n"
    "and every file's checksum, writing nothing. FILE is an archive or a\n"
    "built VHUpdater.exe.\n"
    "\n"
    "  --json         print one JSON document, as list --json does, with\n"
    "                 \"ok\" on every file (true: decoded whole and its checksum\n"
    "                 matched; test stops at the first failure, so that file\n"
    "                 and every later one are false) and at its end\n"
    "                 \"complete\" (true or false) and, when false, \"reason\":\n"
    "                 the line printed on standard error. A run that ends\n"
    "                 before the table is read lists no entries. The exit\n"
    "                 status is test's; nothing else goes to standard\n"
    "                 output (progress only to a terminal's standard error).\n"
    VH_JSON_NAMES_HELP
    "  -j, --jobs N   decode on N threads (default: the processors); every N\n"
    "                 gives the same verdict\n"
    VH_CODE_PAGE_HELP VH_READ_HELP_END ".\n";

const char kExtractUsage[] =
    "usage: vhpack extract [-C DIR] [-j N] [--codepage N] FILE\n"
    "\n"
    "Installs the archive below DIR (default: the current folder) exactly as\n"
    "the updater does: every file is staged and checked first, and only then\n"
    "are the old files replaced, so a damaged archive or a failure leaves\n"
    "DIR as it was. Refuses a DIR that holds an interrupted update's journal\n"
    "(VHUpdate..vhpart). FILE is an archive or a built VHUpdater.exe. Names\n"
    "are written in the locale's encoding; a name that cannot be written\n"
    "there fails as a file that cannot be created.\n"
    "\n"
    "  -C, --directory DIR  the folder to install into (default: the current\n"
    "                 folder); it must exist\n"
    "  -j, --jobs N   decode on N threads (default: the processors); every N\n"
    "                 gives the same files\n"
    VH_CODE_PAGE_HELP VH_READ_HELP_END ", or an extraction that did not\n"
    "complete (DIR is then as it was).\n";

// What a reading command works on: the file named, the folder to extract
// into, the decoding threads, the code page of the archive's names, the
// archive, and whether it prints JSON (and, for test, a document on every
// failure too).
struct ReadRequest {
  std::string file;
  std::string dir = ".";
  int workers = 1;
  int codePageNumber = kDefaultCodePage;
  bool json = false;
  bool test = false;
  std::unique_ptr<CodePage> codePage;
  ArchiveFile archive;
};

// A reading command: its name, its usage text, and the options it takes
// beside --codepage and --help.
struct ReadCommand {
  const char* name;
  const char* usage;
  bool dir;      // -C DIR
  bool workers;  // -j N
  bool json;     // --json
};

enum ReadOption { kCodePageOption = 256, kJsonOption };

// The long options `command` takes, ending in a row of zeros.
std::vector<struct option> LongOptionsOf(const ReadCommand& command) {
  std::vector<struct option> options = {{"codepage", required_argument, nullptr, kCodePageOption},
                                        {"help", no_argument, nullptr, 'h'}};
  if (command.dir) options.push_back({"directory", required_argument, nullptr, 'C'});
  if (command.workers) options.push_back({"jobs", required_argument, nullptr, 'j'});
  if (command.json) options.push_back({"json", no_argument, nullptr, kJsonOption});
  options.push_back({nullptr, 0, nullptr, 0});
  return options;
}

// Takes one option; "" or the mistake.
std::string TakeReadOption(int id, const char* value, ReadRequest* request) {
  std::string mistake;
  switch (id) {
    case 'C': request->dir = value; return "";
    case 'j': return ParseWorkers(value, &request->workers) ? "" : kWorkersMistake;
    case kCodePageOption:
      ParseCodePageNumber(value, &request->codePageNumber, &mistake);
      return mistake;
    case kJsonOption: request->json = true; return "";
    default: return "";
  }
}

// The one archive named after the options.
std::string TakeFile(const std::vector<std::string>& operands, ReadRequest* request) {
  if (operands.empty()) return "no archive given";
  if (operands.size() > 1) return "unexpected argument " + operands[1];
  if (operands[0].empty()) return "the archive's name is empty";
  if (operands[0] == "-") {
    return "-: vhpack does not read archives from standard input; name a file";
  }
  request->file = operands[0];
  return "";
}

enum class Parsed { kGo, kHelp, kMistake };

// Reads "COMMAND [OPTIONS] FILE" into *request; *mistake names a mistake.
Parsed ParseReadArguments(int argc, char** argv, const ReadCommand& command, ReadRequest* request,
                          std::string* mistake) {
  std::vector<struct option> options = LongOptionsOf(command);
  std::string shortOptions =
      std::string("h") + (command.dir ? "C:" : "") + (command.workers ? "j:" : "");
  OptionReader reader(argc, argv, shortOptions.c_str(), options.data());
  if (command.workers) request->workers = ProcessorWorkers();
  int id = 0;
  const char* value = nullptr;
  for (;;) {
    OptionReader::Step step = reader.Next(&id, &value);
    if (step == OptionReader::Step::kHelp) return Parsed::kHelp;
    *mistake = step == OptionReader::Step::kMistake ? reader.Mistake()
               : step == OptionReader::Step::kEnd   ? TakeFile(reader.Operands(), request)
                                                    : TakeReadOption(id, value, request);
    if (!mistake->empty()) return Parsed::kMistake;
    if (step == OptionReader::Step::kEnd) return Parsed::kGo;
  }
}

// Ends a reading command that failed: the reason on standard error, and
// for test --json the document with no entries. Returns `status`.
int Refuse(const ReadRequest& request, int status, const std::string& reason) {
  if (request.json && request.test) {
    JsonTestOutcome outcome;
    outcome.reason = reason;
    WriteJsonListing(stdout, nullptr, 0, *request.codePage, &outcome);
  }
  return Fail(status, "%s", reason.c_str());
}

// Was the archive file cut short, or unreadable, while it was read? The
// reason for it then.
bool ReadFailed(const ReadRequest& request, std::string* reason) {
  if (!request.archive.Failed()) return false;
  *reason = request.file + ": the file ended or could not be read before the archive's end";
  return true;
}

// The reason, on standard error, when the archive file could not be read
// to its end; false if it could.
bool ReportReadFailure(const ReadRequest& request) {
  std::string reason;
  if (!ReadFailed(request, &reason)) return false;
  Fail(kExitDamaged, "%s", reason.c_str());
  return true;
}

// Runs the extraction and prints the outcome.
int RunExtraction(ReadRequest& request, platform::FileSystem& files,
                  const ExtractOptions& options) {
  UpdateJob job;
  TerminalReport report(platform::host::StandardErrorIsTerminal(), request.codePage.get());
  ExtractArchiveFile(request.archive, job, files, request.dir, request.workers, options, report);
  std::fflush(stdout);
  // A file that could not be read to its end explains the rest.
  if (ReportReadFailure(request)) return kExitDamaged;
  return report.PrintOutcome(request.dir);
}

// How test's run ended, for its document; `shown` and the status for
// standard error.
JsonTestOutcome TestOutcome(const ReadRequest& request, const TerminalReport& report,
                            std::string* shown, int* status) {
  JsonTestOutcome outcome;
  outcome.filesPassed = report.Complete() ? report.FilesBegun() : report.FilesBegun() - 1;
  *status = report.Outcome(request.dir, false, shown);
  // A file that could not be read to its end explains the rest.
  if (ReadFailed(request, shown)) {
    *status = kExitDamaged;
    outcome.reason = *shown;
  } else {
    report.Outcome(request.dir, true, &outcome.reason);
  }
  outcome.complete = *status == kExitOk;
  return outcome;
}

// Runs test's extraction and prints its document, and a failure's reason
// on standard error too.
int RunJsonTest(ReadRequest& request) {
  UpdateJob job;
  TerminalReport report(platform::host::StandardErrorIsTerminal(), request.codePage.get());
  DiscardFileSystem files;
  ExtractArchiveFile(request.archive, job, files, request.dir, request.workers, ExtractOptions(),
                     report);
  std::string shown;
  int status = kExitOk;
  JsonTestOutcome outcome = TestOutcome(request, report, &shown, &status);
  int32_t count = report.TableRead() ? job.entryCount : 0;
  WriteJsonListing(stdout, job.entries, count, *request.codePage, &outcome);
  return outcome.complete ? kExitOk : Fail(status, "%s", shown.c_str());
}

// Is the file an update archive at all (its first bytes the magic)? One
// too short to hold the magic is an archive cut short if what it holds
// begins it, and none otherwise.
int CheckMagic(ReadRequest& request) {
  unsigned char magic[4];
  unsigned char expected[4];
  WriteLe32(expected, kArchiveMagic);
  size_t got = request.archive.ReadAt(0, magic, sizeof magic);
  if (std::memcmp(magic, expected, got) != 0) {
    return Refuse(request, kExitUsage, request.file + ": not an update archive");
  }
  if (got < sizeof magic) {
    return Refuse(request, kExitDamaged, request.file + ": the update file is damaged");
  }
  return -1;
}

// The start every reading command shares: the arguments (or --help), the
// code page, the archive. Returns -1 to go on, or the exit status to end
// with.
int StartReading(int argc, char** argv, const ReadCommand& command, ReadRequest* request) {
  std::string error;
  Parsed parsed = ParseReadArguments(argc, argv, command, request, &error);
  if (parsed == Parsed::kHelp) return std::fputs(command.usage, stdout), kExitOk;
  if (parsed == Parsed::kMistake) return UsageMistake(command.name, error);
  request->codePage.reset(new CodePage(request->codePageNumber, LocaleEncoding()));
  if (!request->codePage->Ready(&error)) return Fail(kExitUsage, "%s", error.c_str());
  if (!request->archive.Open(request->file, &error)) {
    return Refuse(*request, request->archive.Damaged() ? kExitDamaged : kExitUsage, error);
  }
  return CheckMagic(*request);
}

// Folders show dashes in the size and checksum columns, at the same widths as the files' values.
// One folder and two files of 100 and 250 bytes end with "3 entries: 1 folders, 2 files, 350
// bytes".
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
      // The cast keeps the widening to 64 bits from extending a sign.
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
  int status = StartReading(argc, argv, {"list", kListUsage, false, false, true}, &request);
  if (status >= 0) return status;
  UpdateJob job;
  DiscardFileSystem files;
  uint32_t tableSize = 0;
  TableResult table;
  {
    ReadingPlatform reading(request.archive, files);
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
  if (request.json) {
    WriteJsonListing(stdout, job.entries, job.entryCount, *request.codePage, nullptr);
  } else {
    PrintEntries(job, *request.codePage);
  }
  return kExitOk;
}

int TestCommand(int argc, char** argv) {
  ReadRequest request;
  request.test = true;
  int status = StartReading(argc, argv, {"test", kTestUsage, false, true, true}, &request);
  if (status >= 0) return status;
  if (request.json) return RunJsonTest(request);
  DiscardFileSystem files;
  return RunExtraction(request, files, ExtractOptions());
}

int ExtractCommand(int argc, char** argv) {
  ReadRequest request;
  int status = StartReading(argc, argv, {"extract", kExtractUsage, true, true, false}, &request);
  if (status >= 0) return status;
  std::unique_ptr<platform::FileSystem> host = platform::host::NewLocalFileSystem();
  LocalNamesFileSystem files(*host, *request.codePage);
  // An interrupted update's journal is the updater's to roll back.
  ExtractOptions options;
  options.recover = false;
  return RunExtraction(request, files, options);
}
