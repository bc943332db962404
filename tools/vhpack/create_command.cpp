// vhpack create: packs a folder into an archive.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "archive/update_crc.h"
#include "platform/host_tool.h"
#include "tools/vhpack/code_page.h"
#include "tools/vhpack/commands.h"
#include "tools/vhpack/pack_files.h"
#include "tools/vhpack/pack_checksums.h"
#include "tools/vhpack/pack_plan.h"
#include "tools/vhpack/updater_output.h"
#include "tools/vhpack/workers_option.h"

namespace {

// Files are read in pieces of 1 MiB, which also keeps each count within the int32_t that UpdateCrc
// takes.
constexpr size_t kReadPiece = 1 << 20;

const char kUsage[] =
    "usage: vhpack create FOLDER -o ARCHIVE [--level 1-9] [-j N] [--codepage N]\n"
    "\n"
    "Packs FOLDER into ARCHIVE. The same folder always gives the same bytes.\n"
    "Refuses, writing nothing, what a Windows game folder cannot hold: names\n"
    "with characters Windows forbids, reserved device names, names that the\n"
    "code page cannot hold or that differ only in case, paths longer than\n"
    "259 characters, files of 2 GiB or more, links, FIFOs and devices, and a\n"
    "folder with no file that has contents. ARCHIVE (and its partial file)\n"
    "is left out if it lies in FOLDER.\n"
    "\n"
    "  -o ARCHIVE     the archive to write: a new name, or a regular file,\n"
    "                 which is replaced (written beside it as\n"
    "                 ARCHIVE.partial, then renamed)\n"
    "  --level N      bzip2 block size, 1 to 9 (default 9)\n"
    "  -j N           compress on N threads (default: the processors); the\n"
    "                 archive's bytes are the same for every N\n"
    "  --codepage N   the players' Windows ANSI code page, which names are\n"
    "                 stored in: 1252 (default), 1250, 1251, 1253 or 1257.\n"
    "                 Names are read in the locale's encoding, or as UTF-8\n"
    "                 when the locale is C or POSIX.\n";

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

// Start receives every entry, with its size and checksum, before any contents follow. The
// checksums must therefore be computed in an earlier pass, and the contents must be added in the
// same order as the entries.
bool WriteArchive(const std::vector<PackItem>& items, int level, int workers, FILE* out,
                  std::vector<unsigned char>& buffer, std::string* error) {
  std::vector<WriterEntry> entries;
  for (const PackItem& item : items) entries.push_back(item.entry);
  FileSink sink(out);
  ArchiveWriter writer;
  if (!writer.Start(entries, level, &sink, workers)) {
    *error = "cannot write the archive";
    return false;
  }
  for (const PackItem& item : items) {
    // Such an item has no contents to add, and its entry has already gone to Start.
    if (item.entry.size <= 0) continue;
    uint32_t crc = 0;
    bool ok = ReadFile(item, buffer, [&](const unsigned char* bytes, size_t count) {
      crc = UpdateCrc(crc, bytes, static_cast<int32_t>(count));
      return writer.AddContents(bytes, count);
    });
    // The checksum catches a file that was edited after the first pass but kept its length.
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

// Values that no option sets keep the defaults the caller put there. An option that lacks its
// value at the end of the line matches no branch, nor does a second folder, so both end in the
// usage text.
bool ParseArguments(int argc, char** argv, std::string* folder,
                    std::string* output, int* level, int* workers, int* codePage,
                    UpdaterOutputOptions* exe) {
  for (int i = 2; i < argc; ++i) {
    std::string argument = argv[i];
    // A negative result is a bad option, 0 means the argument is not one of these, and a positive
    // one counts the arguments used. The loop's own step covers one of them: 2 taken at i = 3
    // moves i to 4, and the loop goes on at 5.
    if (int taken = TakeUpdaterOutputOption(argc, argv, i, exe)) {
      if (taken < 0) return false;
      i += taken - 1;
    } else if (argument == "-o" && i + 1 < argc) {
      *output = argv[++i];
    } else if (argument == "--level" && i + 1 < argc) {
      char* end = nullptr;
      long value = std::strtol(argv[++i], &end, 10);
      // "9x" leaves `end` at the x and is refused. An empty value passes that test but reads as 0,
      // which the range refuses.
      if (*end != '\0' || value < 1 || value > 9) return false;
      *level = static_cast<int>(value);
    } else if (argument == "-j" && i + 1 < argc) {
      char* end = nullptr;
      long value = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || value < 1 || value > 1024) return false;
      *workers = static_cast<int>(value);
    } else if (argument == "--codepage" && i + 1 < argc) {
      if (!ParseCodePageNumber(argv[++i], codePage)) return false;
    } else if (folder->empty() && !argument.empty() && argument[0] != '-') {
      *folder = argument;
    } else {
      return false;
    }
  }
  // A folder to pack, or (for an executable) an archive packed before.
  return folder->empty() != exe->archive.empty() && !output->empty();
}

}  // namespace

// Runs from the cheap checks to the costly work: the arguments, the output's name, the
// executable's options, then the plan and the checksums. The partial file is created only after
// all of these have succeeded, so a folder that cannot be packed leaves nothing behind.
int CreateCommand(int argc, char** argv) {
  if (argc > 2 && IsHelp(argv[2])) {
    std::fputs(kUsage, stdout);
    std::fputs(kUpdaterOutputUsage, stdout);
    return kExitOk;
  }
  std::string folder, output;
  int level = 9;
  int codePageNumber = kDefaultCodePage;
  UpdaterOutputOptions exeOptions;
  int workers = ProcessorWorkers();
  if (!ParseArguments(argc, argv, &folder, &output, &level, &workers, &codePageNumber,
                      &exeOptions)) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  std::vector<PackItem> items;
  std::string error = OutputProblem(output);
  if (!error.empty()) return Fail(kExitUsage, "%s", error.c_str());
  // An executable output: its stub is checked before anything is packed.
  bool executable = WantsExecutable(output, exeOptions);
  UpdaterOutput updater;
  // Options meant for an executable bring Prepare in even when the output does not ask for one, so
  // that it can judge them in that case too.
  if ((executable || exeOptions.Given()) && !updater.Prepare(output, exeOptions, &error)) {
    return Fail(kExitUsage, "%s", error.c_str());
  }
  // The archive was packed before and no folder was named, so planning is skipped and the level,
  // threads and code page have no effect.
  if (!exeOptions.archive.empty()) {
    if (!updater.Write(exeOptions.archive, output, &error)) return Fail(kExitUsage, "%s", error.c_str());
    return kExitOk;
  }
  CodePage codePage(codePageNumber, LocaleEncoding());
  PlanOptions options;
  options.codePage = &codePage;
  options.output = output;
  std::vector<unsigned char> buffer(kReadPiece);
  // The order matters: planning converts names with the code page, so that must be ready first,
  // and the checksums are computed over the items that the plan has filled in.
  if (!codePage.Ready(&error) || !PlanFolder(folder, &items, &error, options) ||
      !ComputeChecksumsInParallel(items, workers, &error)) {
    return Fail(kExitUsage, "%s", error.c_str());
  }
  // Written beside the target and renamed at the end (an executable is made
  // from it), so that a failure leaves no archive behind and never a
  // half-written one in its place.
  PartialOutput out;
  bool ok = out.Create(output, &error) &&
            WriteArchive(items, level, workers, out.File(), buffer, &error);
  // For an executable the partial archive is closed first, so that all its bytes are in the file
  // when the updater's writer opens it by path. It is not committed, because the output's name
  // belongs to the executable.
  ok = ok && (executable ? out.Close(&error) && updater.Write(out.Path(), output, &error)
                         : out.Commit(&error));
  if (!ok) return Fail(kExitUsage, "%s", error.empty() ? "cannot write the archive" : error.c_str());
  return kExitOk;
}
