// vhpack create: packs a folder into an archive.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "archive/update_crc.h"
#include "platform/host_tool.h"
#include "tools/vhpack/code_page.h"
#include "tools/vhpack/archive_check.h"
#include "tools/vhpack/commands.h"
#include "tools/vhpack/create_options.h"
#include "tools/vhpack/name_pattern.h"
#include "tools/vhpack/pack_files.h"
#include "tools/vhpack/pack_checksums.h"
#include "tools/vhpack/pack_plan.h"
#include "tools/vhpack/pack_progress.h"
#include "tools/vhpack/updater_output.h"
#include "tools/vhpack/workers_option.h"

namespace {

// Files are read in pieces of 1 MiB, which also keeps each count within the int32_t that UpdateCrc
// takes.
constexpr size_t kReadPiece = 1 << 20;

const char kUsage[] =
    "usage: vhpack create [OPTIONS] FOLDER -o ARCHIVE\n"
    "\n"
    "Packs FOLDER into ARCHIVE. The same folder always gives the same bytes.\n"
    "Refuses, writing nothing, what a Windows game folder cannot hold (every\n"
    "such name is listed, each with its reason): names with characters\n"
    "Windows forbids, reserved device names, names that the code page cannot\n"
    "hold or that differ only in case, names with the shape of a short name\n"
    "(VARNHO~1.EXE), names too long for the temporary suffix in UTF-8, paths\n"
    "longer than 259 characters, files of 2 GiB or more, links, FIFOs and\n"
    "devices, and a folder with no file that has contents. ARCHIVE (and its\n"
    "partial file) is left out if it lies in FOLDER.\n"
    "\n"
    "  -o, --output ARCHIVE  the archive to write: a new name, or a regular\n"
    "                 file, which is replaced (written beside it as\n"
    "                 ARCHIVE.partial, then renamed)\n"
    "  --level N      bzip2 block size, 1 to 9 (default 9)\n"
    "  -j, --jobs N   compress on N threads (default: the processors); the\n"
    "                 archive's bytes are the same for every N\n"
    "  --codepage N   the players' Windows ANSI code page, which names are\n"
    "                 stored in: 1252 (default), 1250, 1251, 1253 or 1257.\n"
    "                 Names are read in the locale's encoding, or as UTF-8\n"
    "                 when the locale is C or POSIX.\n"
    "  --exclude PATTERN  leave out what the shell pattern matches (as tar's:\n"
    "                 the path below FOLDER, or any end of it from a\n"
    "                 component on; '*' also matches '/'). Repeatable\n"
    "  --exclude-vcs  leave out version-control data (.git, .svn, .hg, CVS,\n"
    "                 and the like)\n"
    "  --allow-tilde-names  pack names with the shape of a Windows short name\n"
    "  --dry-run      list what would be packed, writing nothing\n"
    "  -h, --help     this text\n"
    "\n"
    "Options may come before or after FOLDER, as --opt=value too; \"--\" ends\n"
    "them. Exit status: 0 done, 1 a usage or file error (every mistake is\n"
    "named on standard error), 2 a damaged --archive.\n";

// Passes the archive writer's bytes to a stdio stream that it neither owns nor closes. The stream
// may still hold bytes in its buffer, so a write error can also show up after Put has returned
// true.
class FileSink : public ByteSink {
 public:
  explicit FileSink(FILE* file) : file_(file) {}
  bool Put(const unsigned char* bytes, size_t count) override {
    return std::fwrite(bytes, 1, count, file_) == count;
  }

 private:
  FILE* file_;
};

// Reads a file piece by piece; each piece goes to `use`. False if the file
// cannot be read or its length is no longer `size`.
template <typename Use>
bool ReadFile(const PackItem& item, std::vector<unsigned char>& buffer, Use use) {
  FILE* file = OpenPackInput(item.hostPath, item.entry.size);
  if (file == nullptr) return false;
  uint64_t total = 0;
  size_t got;
  bool ok = true;
  // Testing `ok` first stops the reading as soon as `use` refuses a piece. fread returns 0 at the
  // end and on an error alike, which is why ferror is asked afterwards.
  while (ok && (got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
    total += got;
    ok = use(buffer.data(), got);
  }
  // A file planned at 10 bytes that now gives 12 fails here. By then `use` has already had all 12,
  // so the caller must give up what it made of them.
  ok = ok && std::ferror(file) == 0 && total == static_cast<uint64_t>(item.entry.size);
  std::fclose(file);
  return ok;
}

uint64_t ContentBytes(const std::vector<PackItem>& items) {
  uint64_t bytes = 0;
  for (const PackItem& item : items) {
    if (item.entry.size > 0) bytes += static_cast<uint64_t>(item.entry.size);
  }
  return bytes;
}

bool WriteArchive(const std::vector<PackItem>& items, int level, int workers, FILE* out,
                  std::vector<unsigned char>& buffer, const CodePage& codePage,
                  std::string* error) {
  PackProgress progress(platform::host::StandardErrorIsTerminal(), ContentBytes(items));
  std::vector<WriterEntry> entries;
  for (const PackItem& item : items) entries.push_back(item.entry);
  FileSink sink(out);
  ArchiveWriter writer;
  if (!writer.Start(entries, level, &sink, workers)) {
    *error = "cannot write the archive";
    return false;
  }
  for (const PackItem& item : items) {
    if (item.entry.size <= 0) continue;
    uint32_t crc = 0;
    if (progress.Live()) progress.StartFile(codePage.Display(item.entry.name));
    bool ok = ReadFile(item, buffer, [&](const unsigned char* bytes, size_t count) {
      crc = UpdateCrc(crc, bytes, static_cast<int32_t>(count));
      progress.Add(count);
      return writer.AddContents(bytes, count);
    });
    if (!ok || crc != item.entry.checksum) {
      *error = item.entry.name + ": cannot read, or changed while packing";
      return false;
    }
  }
  if (!writer.Finish()) {
    *error = "cannot write the archive";
    return false;
  }
  return true;
}

// Prints a refusal of one line or several, each as its own "vhpack: " line.
int FailLines(int status, const std::string& lines) {
  for (size_t start = 0; start <= lines.size();) {
    size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    Fail(status, "%s", lines.substr(start, end - start).c_str());
    start = end + 1;
  }
  return status;
}

// --dry-run: what would be packed, in the order it would be stored.
void PrintPlan(const std::vector<PackItem>& items, const CodePage& codePage) {
  uint64_t bytes = 0;
  size_t folders = 0;
  for (const PackItem& item : items) {
    std::string name = codePage.Display(item.entry.name);
    if (item.entry.size < 0) {
      ++folders;
      std::printf("d %10s %s\n", "-", name.c_str());
    } else {
      bytes += static_cast<uint64_t>(item.entry.size);
      std::printf("f %10" PRId32 " %s\n", item.entry.size, name.c_str());
    }
  }
  std::printf("%zu entries: %zu folders, %zu files, %" PRIu64 " bytes (nothing written)\n",
              items.size(), folders, items.size() - folders, bytes);
}

// The line that ends a pack.
void PrintSummary(const std::vector<PackItem>& items, const std::string& output, double seconds) {
  uint64_t in = ContentBytes(items);
  size_t folders = 0;
  for (const PackItem& item : items) {
    if (item.entry.size < 0) ++folders;
  }
  uint64_t out = platform::host::LookAt(output).size;
  double ratio = in > 0 ? 100.0 * static_cast<double>(out) / static_cast<double>(in) : 0.0;
  std::printf("%zu files, %zu folders, %" PRIu64 " bytes in, %" PRIu64
              " bytes out (%.1f%%), %.1f s\n",
              items.size() - folders, folders, in, out, ratio, seconds);
}

}  // namespace

namespace {

// Reads the command line; -1 to go on, or the exit status to end with.
int ReadOptions(int argc, char** argv, CreateOptions* o) {
  o->workers = ProcessorWorkers();
  o->codePage = kDefaultCodePage;
  std::string error;
  CreateParse parse = ParseCreateOptions(argc, argv, o, &error);
  if (parse == CreateParse::kHelp) {
    std::fputs(kUsage, stdout);
    std::fputs(kUpdaterOutputUsage, stdout);
    return kExitOk;
  }
  if (parse == CreateParse::kUsage) return UsageMistake("create", error);
  return -1;
}

PlanOptions PlanOptionsOf(const CreateOptions& o, const CodePage& codePage) {
  PlanOptions options;
  options.codePage = &codePage;
  options.output = o.output;
  options.excludes = o.excludes;
  if (o.excludeVcs) {
    const std::vector<std::string>& vcs = VersionControlPatterns();
    options.excludes.insert(options.excludes.end(), vcs.begin(), vcs.end());
  }
  options.allowTildeNames = o.allowTildeNames;
  return options;
}

// Writes the planned items as the archive, or as an updater carrying it.
// It is written beside the target and renamed at the end (an executable is
// made from it), so that a failure leaves no archive behind and never a
// half-written one in its place.
bool WriteOutput(const CreateOptions& o, std::vector<PackItem>& items, const CodePage& codePage,
                 const UpdaterOutput* updater, std::string* error) {
  if (!ComputeChecksumsInParallel(items, o.workers, error)) return false;
  std::vector<unsigned char> buffer(kReadPiece);
  PartialOutput out;
  bool ok = out.Create(o.output, error) &&
            WriteArchive(items, o.level, o.workers, out.File(), buffer, codePage, error);
  return ok && (updater != nullptr ? out.Close(error) && updater->Write(out.Path(), o.output, error)
                                   : out.Commit(error));
}

}  // namespace

int CreateCommand(int argc, char** argv) {
  CreateOptions o;
  int status = ReadOptions(argc, argv, &o);
  if (status >= 0) return status;
  auto started = std::chrono::steady_clock::now();
  std::string error = OutputProblem(o.output);
  if (!error.empty()) return Fail(kExitUsage, "%s", error.c_str());
  // An executable output: its stub and signing are checked before anything
  // is packed.
  bool executable = WantsExecutable(o.output, o.exe);
  UpdaterOutput updater;
  if (!o.dryRun && (executable || o.exe.Given()) && !updater.Prepare(o.output, o.exe, &error)) {
    return Fail(kExitUsage, "%s", error.c_str());
  }
  CodePage codePage(o.codePage, LocaleEncoding());
  if (!codePage.Ready(&error)) return Fail(kExitUsage, "%s", error.c_str());
  if (!o.exe.archive.empty()) {
    status = CheckArchiveFile(o.exe.archive, o.workers, codePage, &error);
    if (status != kExitOk) return Fail(status, "%s", error.c_str());
    if (!updater.Write(o.exe.archive, o.output, &error)) return Fail(kExitUsage, "%s", error.c_str());
    return kExitOk;
  }
  std::vector<PackItem> items;
  if (!PlanFolder(o.folder, &items, &error, PlanOptionsOf(o, codePage))) {
    return FailLines(kExitUsage, error);
  }
  if (o.dryRun) {
    PrintPlan(items, codePage);
    return kExitOk;
  }
  if (!WriteOutput(o, items, codePage, executable ? &updater : nullptr, &error)) {
    return Fail(kExitUsage, "%s", error.empty() ? "cannot write the archive" : error.c_str());
  }
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  PrintSummary(items, o.output, took.count());
  return kExitOk;
}
