// The whole extraction of an arbitrary archive (UpdateJob::ExtractArchive)
// with the POSIX file system, into a fresh game folder per input. It stops
// (aborts, so that the fuzzer keeps the input) when
//   - any file operation that writes names a path outside the game folder,
//     or anything besides the game folder and the folder "outside" appears
//     in the sandbox around it, or "outside" changes: each game folder is
//     planted with a folder link L to it and a link a.vhpart to its file,
//     which nothing may be written through;
//   - the run reports success (kComplete) while the archive, decoded here
//     again with libbzip2 and a table walk of this file's own, is not valid,
//     or the game folder does not hold exactly its files with exactly their
//     bytes;
//   - the run stops partway and a file in the folder is not one of the
//     archive's files as the archive gives it (a damaged file in place);
//   - the archive is refused as damaged, or no decoder is had, and yet
//     something was written;
//   - the same run with the decoder on three worker threads ends otherwise:
//     another outcome, other status lines or other files in the folder.
#include <bzlib.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/bzip2/decoder.h"
#include "archive/update_job.h"
#include "fuzz_archive.h"
#include "platform/doubles/faulty_file_system.h"
#include "platform/memory_resources.h"
#include "platform/null_dialogs.h"
#include "platform/platform.h"
#include "platform/posix/posix_file_system.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kOracleLimit = 64u << 20;  // decoded bytes the check holds

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "extract fuzzer: %s\n", what.c_str());
  std::abort();
}

// The sandbox: <base>/game is the game folder, <base>/outside a folder that
// the links planted in it lead to; nothing else may appear in <base>.
struct Sandbox {
  fs::path base;
  fs::path game;
  fs::path outside;
};

// The links planted in every game folder, and what lies outside.
constexpr char kFolderLink[] = "L";
constexpr char kFileLink[] = "a.vhpart";
constexpr char kSentinel[] = "sentinel.dll";
constexpr char kSentinelBytes[] = "a file outside the game folder";

Sandbox& TheSandbox() {
  static Sandbox sandbox = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/vh-extract-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) Fail("cannot make the sandbox");
    Sandbox made{fs::path(pattern), fs::path(pattern) / "game", fs::path(pattern) / "outside"};
    fs::create_directory(made.outside);
    std::ofstream(made.outside / kSentinel, std::ios::binary) << kSentinelBytes;
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(TheSandbox().base, ignored);
    });
    return made;
  }();
  return sandbox;
}

// The lexical form of a host path: no ".", no "..", no doubled '/'.
std::string Lexical(const std::string& path) {
  return fs::path(path).lexically_normal().string();
}

// The game folder itself counts as inside: an entry "." names it, and every
// operation on it as a file fails.
bool InsideGame(const std::string& host) {
  std::string game = TheSandbox().game.string();
  std::string normal = Lexical(host);
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal == game || normal.compare(0, game.size() + 1, game + "/") == 0;
}

// Forwards to the POSIX file system, after checking that every operation
// that writes stays inside the game folder.
class GuardedFileSystem : public platform::FileSystem {
 public:
  // Not held yet: the install folder's handle-based implementation replaces this.
  platform::InstallFolder* HoldFolder(const char*, platform::FileFailure* failure) override {
    failure->kind = platform::FileError::kOther;
    return nullptr;
  }
  platform::PosixFileSystem real;

  void Guard(const char* operation, const char* path) {
    std::string host;
    if (!real.HostPath(path, &host)) return;  // the real call fails as well
    if (!InsideGame(host)) Fail(std::string(operation) + " outside the game folder: " + path);
  }

  platform::OutputFile* OpenForWrite(const char* path) override {
    Guard("open", path);
    return real.OpenForWrite(path);
  }
  bool Write(platform::OutputFile* file, const void* bytes, size_t count) override {
    return real.Write(file, bytes, count);
  }
  bool Close(platform::OutputFile* file) override { return real.Close(file); }
  bool Replace(const char* from, const char* to) override {
    Guard("replace from", from);
    Guard("replace to", to);
    return real.Replace(from, to);
  }
  bool Remove(const char* path) override {
    Guard("remove", path);
    return real.Remove(path);
  }
  platform::MakeDirResult MakeDir(const char* path) override {
    Guard("mkdir", path);
    return real.MakeDir(path);
  }
  bool Exists(const char* path) override { return real.Exists(path); }
  bool IsLink(const char* path) override { return real.IsLink(path); }
  bool ChangeDir(const char* path) override { return real.ChangeDir(path); }
  bool ListFolder(const char* folder, platform::FolderVisitor visit, void* context) override {
    return real.ListFolder(folder, visit, context);
  }
  bool IsFixedDrive(char letter) override { return real.IsFixedDrive(letter); }
  bool LastFailureWasBusy() override { return real.LastFailureWasBusy(); }
  void Pause(unsigned) override {}  // a fuzzer's run is never slept
  bool FreeSpace(const char* folder, uint64_t* bytes) override {
    return real.FreeSpace(folder, bytes);
  }
  bool FileSize(const char* path, uint64_t* bytes) override {
    return real.FileSize(path, bytes);
  }
  bool IsInUse(const char* path) override { return real.IsInUse(path); }
};

class LineDialogs : public platform::NullDialogs {
 public:
  std::string line1;
  std::string line2;
  void SetItemText(platform::Window, int id, const char* text) override {
    if (id == kStatusLine1Id) line1 = text;
    if (id == kStatusLine2Id) line2 = text;
  }
};

struct World {
  GuardedFileSystem files;
  LineDialogs dialogs;
  platform::MemoryResources resources;

  // Installs the tables for one input, with `faulty` (over the guarded
  // file system) in use.
  void Install(platform::FaultyFileSystem* faulty) {
    platform::Platform tables = platform::NativePlatform();
    tables.files = faulty;
    tables.dialogs = &dialogs;
    tables.resources = &resources;
    platform::Install(tables);
  }
};

// Mode bit 3: one operation fails, the nth of its kind, both chosen by the
// input's last byte. The checks below hold whatever fails.
void InjectFault(const uint8_t* data, size_t size, platform::FaultyFileSystem* faulty) {
  if (size < 2 || (data[0] & 0x09) != 0x09) return;
  static const platform::FileOperation kOperations[] = {
      platform::FileOperation::kOpenForWrite, platform::FileOperation::kWrite,
      platform::FileOperation::kClose, platform::FileOperation::kReplace,
      platform::FileOperation::kMakeDir};
  uint8_t choice = data[size - 1];
  faulty->FailNth(kOperations[choice % 5], 1 + (choice / 5) % 8);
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

// The path below the game folder that the POSIX side makes of a name.
std::string HostName(const std::string& name) {
  std::string mapped = name;
  for (char& c : mapped) {
    if (c == '\\') c = '/';
  }
  return fs::path(mapped).lexically_normal().string();
}

void AddParents(const std::string& path, std::set<std::string>* folders) {
  for (fs::path p = fs::path(path).parent_path(); !p.empty(); p = p.parent_path()) {
    folders->insert(p.string());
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

Tree ReadTree(const fs::path& root) {
  Tree tree;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::string relative = it->path().lexically_relative(root).string();
    fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status)) {
      // The extraction never makes a link: only a planted one may be left.
      if (relative != kFolderLink && relative != kFileLink) Fail("a link in the game folder: " + relative);
    } else if (fs::is_directory(status)) {
      tree.folders.insert(relative);
    } else if (fs::is_regular_file(status)) {
      std::ifstream in(it->path(), std::ios::binary);
      tree.files[relative].assign(std::istreambuf_iterator<char>(in), {});
    } else {
      Fail("neither file nor folder in the game folder: " + relative);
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

// A run that stopped partway leaves only files that landed whole.
void CheckStopped(const Decoded& d, const Tree& tree) {
  for (const auto& [path, bytes] : tree.files) {
    bool landed = false;
    for (const Occurrence& o : d.files) {
      landed = landed || (o.path == path && o.offset + o.size <= d.bytes.size() && Bytes(d, o) == bytes);
    }
    if (!landed) Fail("a damaged or foreign file after a stopped run: " + path);
  }
  for (const std::string& folder : tree.folders) {
    if (d.folders.count(folder) == 0) Fail("a folder not in the archive: " + folder);
  }
}

void CheckSandbox() {
  const Sandbox& sandbox = TheSandbox();
  std::error_code error;
  for (const auto& item : fs::directory_iterator(sandbox.base, error)) {
    if (item.path() != sandbox.game && item.path() != sandbox.outside) {
      Fail("written outside: " + item.path().string());
    }
  }
  for (const auto& item : fs::directory_iterator(sandbox.outside, error)) {
    if (item.path().filename() != kSentinel) Fail("written through a link: " + item.path().string());
  }
  std::ifstream in(sandbox.outside / kSentinel, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  if (bytes != kSentinelBytes) Fail("the file outside was changed through a link");
}

// A folder link and a file link into "outside", as an attacker who can
// write the game folder plants them.
void PlantLinks(const Sandbox& sandbox) {
  std::error_code error;
  fs::create_directory_symlink("../outside", sandbox.game / kFolderLink, error);
  if (!error) fs::create_symlink(std::string("../outside/") + kSentinel, sandbox.game / kFileLink, error);
  if (error) Fail("cannot plant the links");
}

struct RunResult {
  ExtractOutcome outcome;
  std::string line1;
  std::string line2;
};

// One extraction of the archive into a fresh game folder, the decoder on
// `workers` threads: the updater's decoder of a stream in memory
// (`updaters`), or vhpack's.
RunResult RunExtraction(World& world, const uint8_t* data, size_t size,
                        const std::vector<unsigned char>& archive, int workers,
                        bool updaters = false) {
  platform::FaultyFileSystem faulty(world.files);
  InjectFault(data, size, &faulty);
  world.Install(&faulty);
  Sandbox& sandbox = TheSandbox();
  std::error_code error;
  fs::remove_all(sandbox.game, error);
  fs::create_directory(sandbox.game, error);
  if (error || !world.files.ChangeDir(sandbox.game.c_str())) Fail("cannot make the game folder");
  PlantLinks(sandbox);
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
    job.ExtractArchive();
    result.outcome = job.outcome;
  }
  world.resources.SetArchive(nullptr, 0);
  result.line1 = world.dialogs.line1;
  result.line2 = world.dialogs.line2;
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  Sandbox& sandbox = TheSandbox();
  std::vector<unsigned char> archive = fuzz::ArchiveFromInput(data, size);
  // Every other input (by its size) with the updater's decoder.
  RunResult parallel = RunExtraction(world, data, size, archive, 3, size % 2 == 1);
  Tree parallelTree = ReadTree(sandbox.game);
  RunResult serial = RunExtraction(world, data, size, archive, 1);
  ExtractOutcome outcome = serial.outcome;

  // VH_FUZZ_SHOW_OUTCOME=1 prints each input's outcome, for looking at seeds.
  static const bool show = std::getenv("VH_FUZZ_SHOW_OUTCOME") != nullptr;
  if (show) std::fprintf(stderr, "outcome %d: %s\n", static_cast<int>(outcome), world.dialogs.line1.c_str());
  CheckSandbox();
  Tree tree = ReadTree(sandbox.game);
  if (parallel.outcome != serial.outcome || parallel.line1 != serial.line1 ||
      parallel.line2 != serial.line2 || !(parallelTree == tree)) {
    Fail("three workers end otherwise than one: " + parallel.line2 + " / " + serial.line2);
  }
  if ((outcome == ExtractOutcome::kComplete) != (world.dialogs.line1 == "Decompression Complete")) {
    Fail("the first line does not tell the outcome: " + world.dialogs.line1);
  }
  switch (outcome) {
    case ExtractOutcome::kComplete:
      CheckComplete(DecodeIndependently(archive), tree);
      break;
    case ExtractOutcome::kDamaged:
    case ExtractOutcome::kDecoderUnavailable:
      if (!tree.files.empty() || !tree.folders.empty()) Fail("written although refused");
      break;
    case ExtractOutcome::kCreateFailed:
    case ExtractOutcome::kWriteFailed:
    case ExtractOutcome::kDecodeFailed:
      CheckStopped(DecodeIndependently(archive), tree);
      break;
    case ExtractOutcome::kNotRun:
    case ExtractOutcome::kCancelled:
      Fail("an outcome that cannot happen here");
  }
  return 0;
}
