// The whole extraction of an arbitrary archive (ExtractArchive) into a
// game folder held in memory, fresh per input, planted with a folder link L
// and a file link a.vhpart, which nothing may be written through (a.vhpart
// may be removed by its name, as a stale temporary file). It stops
// (aborts, so that the fuzzer keeps the input) when
//   - the run reports success (kComplete) while the archive, decoded here
//     again with libbzip2 and a table walk of this file's own, is not valid,
//     or the game folder does not hold exactly its files with exactly their
//     bytes (and nothing of the run's own);
//   - the run stops partway, or refuses the archive, and the game folder is
//     not exactly as it was before: the update is all or nothing;
//   - the same run with the decoder on three worker threads ends otherwise:
//     another outcome, other status lines or other files in the folder.
// Mode bit 3 makes one call of the folder fail, chosen by the input's last
// byte; the checks hold whatever fails, once the next run's recovery has
// cleaned up what the fault left.
#include <bzlib.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/bzip2/decoder.h"
#include "archive/extract_archive.h"
#include "archive/update_transaction.h"
#include "archive/update_job.h"
#include "fuzz_archive.h"
#include "platform/doubles/faulty_file_system.h"
#include "platform/doubles/faulty_install_folder.h"
#include "platform/doubles/memory_folder.h"
#include "platform/memory_resources.h"
#include "platform/null_dialogs.h"
#include "platform/platform.h"
#include "shell/progress_report.h"

namespace {

constexpr size_t kOracleLimit = 64u << 20;  // decoded bytes the check holds

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "extract fuzzer: %s\n", what.c_str());
  std::abort();
}

// The links planted in every game folder.
constexpr char kFolderLink[] = "L";
constexpr char kFileLink[] = "a.vhpart";

class LineDialogs : public platform::NullDialogs {
 public:
  std::string line1;
  std::string line2;
  void SetItemText(platform::Window, int id, const char* text) override {
    if (id == kStatusLine1Id) line1 = text;
    if (id == kStatusLine2Id) line2 = text;
  }
  void PostItemText(platform::Window dialog, int id, const char* text) override {
    SetItemText(dialog, id, text);
  }
};

// The shell's report, with the outcome kept.
class KeptReport : public ExtractReport {
 public:
  explicit KeptReport(const std::atomic<uint8_t>& cancel) : shown_(nullptr, cancel) {}
  void Begin() override { shown_.Begin(); }
  void SetTotal(uint64_t bytes) override { shown_.SetTotal(bytes); }
  void Progress(uint64_t decoded) override { shown_.Progress(decoded); }
  void FileBegun(const char* name) override { shown_.FileBegun(name); }
  bool CancelRequested() override { return false; }
  bool AskRetry(const char*, const platform::FileFailure&) override { return false; }
  void End(const ExtractOutcome& outcome) override {
    shown_.End(outcome);
    result = outcome.result;
  }
  ExtractResult result = ExtractResult::kComplete;

 private:
  DialogReport shown_;
};

struct World {
  platform::FaultyFileSystem files{*platform::NativePlatform().files};  // its pauses are not slept
  LineDialogs dialogs;
  platform::MemoryResources resources;

  void Install() {
    platform::Platform tables = platform::NativePlatform();
    tables.files = &files;
    tables.dialogs = &dialogs;
    tables.resources = &resources;
    platform::Install(tables);
  }
};

void InjectFault(const uint8_t* data, size_t size, platform::FaultyInstallFolder* faulty) {
  if (size < 2 || (data[0] & 0x09) != 0x09) return;
  static const platform::FolderOperation kOperations[] = {
      platform::FolderOperation::kCreateNew, platform::FolderOperation::kWrite,
      platform::FolderOperation::kClose, platform::FolderOperation::kRename,
      platform::FolderOperation::kMakeDir, platform::FolderOperation::kLook,
      platform::FolderOperation::kRemove, platform::FolderOperation::kSync,
      platform::FolderOperation::kSyncAll, platform::FolderOperation::kCloseDurable,
      platform::FolderOperation::kWaitDurable};
  static const platform::FileError kKinds[] = {platform::FileError::kNoSpace,
                                               platform::FileError::kBusy};
  constexpr int kChoices = sizeof kOperations / sizeof kOperations[0];
  uint8_t choice = data[size - 1];
  // A refused SyncAll makes the run flush each staged file through its
  // handle as it is closed, and wait for them before the commit.
  if (choice >= 16 * kChoices) {
    faulty->FailEvery(platform::FolderOperation::kSyncAll, platform::FileError::kDenied);
  }
  faulty->FailNth(kOperations[choice % kChoices], 1 + (choice / kChoices) % 8,
                  kKinds[(choice / (8 * kChoices)) % 2]);
}

// ---- The archive decoded again, independently of the updater.

struct Occurrence {
  std::string path;  // the host path below the game folder
  size_t offset;     // of the contents in the decoded stream
  uint32_t size;
};

struct Decoded {
  bool headerOk = false;   // 16 bytes and the magic
  bool tableOk = false;    // checksum and a complete walk
  bool allBytes = false;   // the stream held every declared byte
  bool tooLarge = false;   // more declared bytes than the check holds
  bool namesSafe = true;
  bool checksumsOk = true;
  std::vector<unsigned char> bytes;  // as much as could be decoded
  std::vector<fuzz::TableEntry> entries;
  std::vector<Occurrence> files;     // file entries in table order
  std::set<std::string> folders;     // folder entries and every parent
};

bool SafeName(const std::string& name) {
  if (name.empty() || name[0] == '\\' || name[0] == '/' || name.find(':') != std::string::npos) {
    return false;
  }
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '\\' || name[i] == '/') {
      if (i - start == 2 && name.compare(start, 2, "..") == 0) return false;
      // Windows drops a final space or full stop: "x.vhpart." is "x.vhpart".
      if (i == start || name[i - 1] == ' ' || name[i - 1] == '.') return false;
      start = i + 1;
    }
  }
  return true;
}

// The folder holds names as stored, '\\' between components.
std::string HostName(const std::string& name) { return name; }

void AddParents(const std::string& path, std::set<std::string>* folders) {
  for (size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1)) {
    folders->insert(path.substr(0, at));
  }
}

// Decodes up to `want` bytes into `out`, in pieces, so that a damaged size
// costs only what the stream delivers; false on a decoder error.
bool DecodeAll(const std::vector<unsigned char>& archive, size_t want,
               std::vector<unsigned char>* out) {
  bz_stream bz;
  std::memset(&bz, 0, sizeof bz);
  out->clear();
  if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) return false;
  std::vector<unsigned char> input(archive.begin() + 16, archive.end());
  bz.next_in = reinterpret_cast<char*>(input.data());
  bz.avail_in = static_cast<unsigned>(input.size());
  unsigned char piece[65536];
  bool ok = true;
  while (out->size() < want) {
    size_t room = want - out->size() < sizeof piece ? want - out->size() : sizeof piece;
    bz.next_out = reinterpret_cast<char*>(piece);
    bz.avail_out = static_cast<unsigned>(room);
    int result = BZ2_bzDecompress(&bz);
    out->insert(out->end(), piece, piece + (room - bz.avail_out));
    if (result == BZ_STREAM_END) break;
    if (result != BZ_OK) {
      ok = false;
      break;
    }
    if (bz.avail_in == 0 && bz.avail_out == room) break;
  }
  BZ2_bzDecompressEnd(&bz);
  return ok;
}

Decoded DecodeIndependently(const std::vector<unsigned char>& archive) {
  Decoded d;
  if (archive.size() < 16 || fuzz::Le32(archive.data()) != fuzz::kMagic) return d;
  d.headerOk = true;
  int32_t count = static_cast<int32_t>(fuzz::Le32(&archive[4]));
  uint32_t tableSize = fuzz::Le32(&archive[8]);
  std::vector<unsigned char> table;
  if (tableSize > kOracleLimit || !DecodeAll(archive, tableSize, &table) ||
      table.size() != tableSize) {
    return d;
  }
  d.tableOk = fuzz::Crc(0, table.data(), table.size()) == fuzz::Le32(&archive[12]) &&
              fuzz::ParseTable(table.data(), table.size(), count, &d.entries);
  if (!d.tableOk) return d;
  uint64_t total = tableSize;
  for (const fuzz::TableEntry& e : d.entries) {
    if ((e.size & 0x80000000u) == 0) total += e.size;
  }
  // Sizes beyond what the check holds are decoded as far as it holds; such
  // an archive cannot come from a described input, and a whole one would
  // need bzip2 block checksums of its own.
  DecodeAll(archive, static_cast<size_t>(total < kOracleLimit ? total : kOracleLimit), &d.bytes);
  d.allBytes = d.bytes.size() == total;
  d.tooLarge = total > kOracleLimit;
  size_t at = tableSize;
  for (const fuzz::TableEntry& e : d.entries) {
    d.namesSafe = d.namesSafe && SafeName(e.name);
    std::string path = HostName(e.name);
    AddParents(path, &d.folders);
    if ((e.size & 0x80000000u) != 0) {
      d.folders.insert(path);
      continue;
    }
    d.files.push_back(Occurrence{path, at, e.size});
    bool present = at + e.size <= d.bytes.size();
    if (!present || fuzz::Crc(0, d.bytes.data() + at, e.size) != e.checksum) {
      d.checksumsOk = false;
    }
    at += e.size;
  }
  return d;
}

// ---- What the game folder holds.

struct Tree {
  std::map<std::string, std::string> files;  // relative path -> bytes
  std::set<std::string> folders;
  bool operator==(const Tree& other) const {
    return files == other.files && folders == other.folders;
  }
};

Tree ReadTree(const platform::MemoryTree& memory) {
  Tree tree;
  for (const auto& [name, node] : memory) {
    if (node.kind == platform::EntryKind::kLink) {
      // The extraction never makes a link: only a planted one may be left.
      if (name != kFolderLink && name != kFileLink) Fail("a link in the game folder: " + name);
    } else if (node.kind == platform::EntryKind::kFolder) {
      tree.folders.insert(name);
    } else if (node.kind == platform::EntryKind::kFile) {
      tree.files[name] = node.bytes;
    } else {
      Fail("neither file nor folder in the game folder: " + name);
    }
  }
  return tree;
}

std::string Bytes(const Decoded& d, const Occurrence& o) {
  if (o.offset + o.size > d.bytes.size()) return std::string();
  return std::string(reinterpret_cast<const char*>(d.bytes.data() + o.offset), o.size);
}

void CheckComplete(const Decoded& d, const Tree& tree) {
  if (!d.headerOk || !d.tableOk) Fail("success reported for a damaged header or table");
  if (d.tooLarge) return;
  if (!d.allBytes) Fail("success reported for a stream that ends early");
  if (!d.namesSafe) Fail("success reported for an unsafe name");
  if (!d.checksumsOk) Fail("success reported for a file whose checksum fails");
  std::map<std::string, std::string> expected;  // the last occurrence wins
  for (const Occurrence& o : d.files) expected[o.path] = Bytes(d, o);
  for (const auto& [path, bytes] : expected) {
    auto found = tree.files.find(path);
    if (found == tree.files.end()) Fail("success reported but missing: " + path);
    if (found->second != bytes) Fail("success reported but different bytes in: " + path);
  }
  for (const auto& item : tree.files) {
    if (expected.count(item.first) == 0) Fail("a file not in the archive: " + item.first);
  }
  for (const std::string& folder : tree.folders) {
    if (d.folders.count(folder) == 0) Fail("a folder not in the archive: " + folder);
  }
}

struct RunResult {
  ExtractResult outcome;
  std::string line1;
  std::string line2;
  Tree tree;
};

// One extraction of the archive into a fresh game folder, the decoder on
// `workers` threads: the updater's decoder of a stream in memory
// (`updaters`), or vhpack's.
RunResult RunExtraction(World& world, const uint8_t* data, size_t size,
                        const std::vector<unsigned char>& archive, int workers,
                        bool updaters = false) {
  world.Install();
  platform::MemoryTree memory;
  memory[kFolderLink].kind = platform::EntryKind::kLink;
  memory[kFileLink].kind = platform::EntryKind::kLink;
  platform::MemoryFolder folder(memory);
  platform::FaultyInstallFolder faulty(folder);
  InjectFault(data, size, &faulty);
  std::vector<unsigned char> exact(archive);
  world.resources.SetArchive(exact.empty() ? nullptr : exact.data(),
                             static_cast<uint32_t>(exact.size()));
  world.dialogs.line1.clear();
  world.dialogs.line2.clear();
  RunResult result;
  {
    UpdateJob job;
    if (job.stream != nullptr && updaters) SetMemoryDecoderWorkers(job.stream, workers);
    if (job.stream != nullptr && !updaters) SetDecoderWorkers(job.stream, workers);
    std::atomic<uint8_t> cancel{0};
    KeptReport report(cancel);
    ExtractArchive(job, faulty, report);
    result.outcome = report.result;
  }
  world.resources.SetArchive(nullptr, 0);
  // What an injected fault kept the run from cleaning up, the next run's
  // recovery (over the same files, without the fault) must.
  if (RunFolderLeft(folder)) {
    platform::MemoryFolder next(memory);
    if (RecoverInterruptedUpdate(next) != RecoveryResult::kRolledBack) {
      Fail("recovery could not roll back: " + world.dialogs.line2);
    }
  }
  result.line1 = world.dialogs.line1;
  result.line2 = world.dialogs.line2;
  result.tree = ReadTree(memory);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  std::vector<unsigned char> archive = fuzz::ArchiveFromInput(data, size);
  // Every other input (by its size) with the updater's decoder.
  RunResult parallel = RunExtraction(world, data, size, archive, 3, size % 2 == 1);
  RunResult serial = RunExtraction(world, data, size, archive, 1);
  ExtractResult outcome = serial.outcome;

  // VH_FUZZ_SHOW_OUTCOME=1 prints each input's outcome, for looking at seeds.
  static const bool show = std::getenv("VH_FUZZ_SHOW_OUTCOME") != nullptr;
  if (show) std::fprintf(stderr, "outcome %d: %s\n", static_cast<int>(outcome), serial.line1.c_str());
  if (parallel.outcome != serial.outcome || parallel.line1 != serial.line1 ||
      parallel.line2 != serial.line2 || !(parallel.tree == serial.tree)) {
    Fail("three workers end otherwise than one: " + parallel.line2 + " / " + serial.line2);
  }
  if ((outcome == ExtractResult::kComplete) != (serial.line1 == "Decompression Complete")) {
    Fail("the first line does not tell the outcome: " + serial.line1);
  }
  if (outcome == ExtractResult::kComplete) {
    CheckComplete(DecodeIndependently(archive), serial.tree);
  } else if (!serial.tree.files.empty() || !serial.tree.folders.empty()) {
    // All or nothing: the folder held only the planted links.
    std::string left;
    for (const auto& item : serial.tree.files) left += " file " + item.first;
    for (const std::string& folder : serial.tree.folders) left += " folder " + folder;
    Fail("the folder changed although the update did not complete: " + serial.line2 + ";" + left);
  }
  return 0;
}
