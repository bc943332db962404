// The decoder with several workers gives exactly what it gives with one:
// every piece's result, every byte and the decoded count, for sound
// streams, streams cut anywhere, flipped bits and a block magic standing by
// chance inside a block's coded data; from memory and from a source read in
// chunks; on the host's threads and on the manual double, where no worker
// ever runs and the reader decodes every block itself. And the extraction
// with several workers ends with the same texts and files as with one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_format.h"
#include "archive/bzip2/bzip2_stream.h"
#include "archive/bzip2/decoder.h"
#include "archive/bzip2/library_memory.h"
#include "archive/update_crc.h"
#include "archive_fixture.h"
#include "platform/doubles/manual_threads.h"
#include "platform/doubles/scoped_platform.h"

namespace fs = std::filesystem;

namespace {

// The stream in chunks of 50,000 bytes, able to start again.
class RestartableInput : public DecoderInput {
 public:
  explicit RestartableInput(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}
  bool Next(const unsigned char** data, uint32_t* size) override {
    if (at_ >= bytes_.size()) return false;
    *size = static_cast<uint32_t>(std::min<size_t>(50000, bytes_.size() - at_));
    *data = bytes_.data() + at_;
    at_ += *size;
    return true;
  }
  bool Failed() const override { return false; }
  bool Restart() override {
    at_ = 0;
    ++restarts;
    return true;
  }
  int restarts = 0;

 private:
  const std::vector<unsigned char>& bytes_;
  size_t at_ = 0;
};

// Real threads whose every wait and lock is followed by a short pause of a
// length drawn per thread: the reader and the workers meet in ever other
// orders (a worker late to a queued block, a reader late to a part).
// Real threads, but a worker pauses now and then for a few milliseconds
// after a wait or an unlock, so that the reader and the workers meet in
// ever other orders: the reader takes up a block that no worker has taken
// yet, in a slot whose block before was handed on in parts by its worker.
class JitteryThreads : public platform::Threads {
 public:
  explicit JitteryThreads(platform::Threads& real)
      : real_(real), reader_(std::this_thread::get_id()) {}
  bool Start(platform::ThreadProc proc, void* argument) override {
    return real_.Start(proc, argument);
  }
  platform::Thread* StartJoinable(platform::ThreadProc proc, void* argument) override {
    return real_.StartJoinable(proc, argument);
  }
  platform::Mutex* NewMutex() override {
    platform::Mutex* mutex = real_.NewMutex();
    return mutex == nullptr ? nullptr : new PausingLock(mutex, this);
  }
  platform::Semaphore* NewSemaphore() override {
    platform::Semaphore* semaphore = real_.NewSemaphore();
    return semaphore == nullptr ? nullptr : new PausingSemaphore(semaphore, this);
  }
  int ProcessorCount() override { return real_.ProcessorCount(); }
  uint32_t NowMilliseconds() override { return real_.NowMilliseconds(); }

 private:
  void Pause() const {
    if (std::this_thread::get_id() == reader_) return;
    thread_local std::minstd_rand random(
        static_cast<unsigned>(std::hash<std::thread::id>()(std::this_thread::get_id())));
    unsigned draw = random() % 32;
    if (draw >= 16) std::this_thread::sleep_for(std::chrono::milliseconds((draw - 15) * 2));
  }
  class PausingLock : public platform::Mutex {
   public:
    PausingLock(platform::Mutex* real, const JitteryThreads* owner) : real_(real), owner_(owner) {}
    ~PausingLock() override { delete real_; }
    void Lock() override { real_->Lock(); }
    void Unlock() override {
      real_->Unlock();
      owner_->Pause();
    }

   private:
    platform::Mutex* real_;
    const JitteryThreads* owner_;
  };
  class PausingSemaphore : public platform::Semaphore {
   public:
    PausingSemaphore(platform::Semaphore* real, const JitteryThreads* owner) : real_(real), owner_(owner) {}
    ~PausingSemaphore() override { delete real_; }
    void Post() override { real_->Post(); }
    void Wait() override {
      real_->Wait();
      owner_->Pause();
    }

   private:
    platform::Semaphore* real_;
    const JitteryThreads* owner_;
  };

  platform::Threads& real_;
  std::thread::id reader_;
};

struct Decoded {
  std::vector<PieceResult> results;
  std::vector<uint64_t> totals;  // DecodedTotal after each piece
  std::string bytes;
  bool operator==(const Decoded& other) const {
    return results == other.results && totals == other.totals && bytes == other.bytes;
  }
};

// Piece sizes that end pieces inside blocks and on a block's last bytes.
constexpr uint32_t kPieces[] = {10240, 1, 4093, 65536, 7, 300000, 2};

// The decoder with all its parts (vhpack's), or the one of a stream in
// memory alone (the updater's).
enum class Variant { kFull, kMemory };

void SetWorkers(DecoderStream* stream, int workers, Variant variant) {
  if (variant == Variant::kFull) {
    SetDecoderWorkers(stream, workers);
  } else {
    SetMemoryDecoderWorkers(stream, workers);
  }
}

// Counts the allocations of the serial decoder's stream record while it
// lives. The workers and the reader's own block decoder allocate through a
// cache of their own, so that any allocation after InitDecoder's is a
// decoding from the stream's start.
class SerialAllocations {
 public:
  SerialAllocations() : allocate_(decoderAllocate), free_(decoderFree) {
    count_ = 0;
    decoderAllocate = Allocate;
    decoderFree = Free;
  }
  ~SerialAllocations() {
    decoderAllocate = allocate_;
    decoderFree = free_;
  }
  int Count() const { return count_; }

 private:
  static void* Allocate(void*, int items, int size) {
    ++count_;
    return std::malloc(static_cast<size_t>(items) * static_cast<size_t>(size));
  }
  static void Free(void*, void* pointer) { std::free(pointer); }
  static inline int count_ = 0;
  LibraryAllocate allocate_;
  LibraryFree free_;
};

// `serialPass` (if given): whether the serial decoder decoded from the
// stream's start.
Decoded Decode(const std::vector<unsigned char>& stream, int workers, bool chunked,
               int* restarts = nullptr, Variant variant = Variant::kFull,
               bool* serialPass = nullptr) {
  Decoded out;
  SerialAllocations allocations;
  DecoderStream* s = NewDecoderStream();
  EXPECT_TRUE(InitDecoder(s));
  const int initialised = allocations.Count();
  RestartableInput input(stream);
  if (chunked) {
    SetDecoderSource(s, &input);
  } else {
    SetDecoderInput(s, stream.data(), static_cast<uint32_t>(stream.size()));
  }
  SetWorkers(s, workers, variant);
  std::vector<unsigned char> buffer(300000);
  for (size_t i = 0; i < 100000; ++i) {
    uint32_t piece = kPieces[i % (sizeof kPieces / sizeof kPieces[0])];
    PieceResult r = DecodePiece(s, buffer.data(), piece, nullptr, nullptr);
    out.results.push_back(r);
    out.totals.push_back(DecodedTotal(s));
    if (r == PieceResult::kFull || r == PieceResult::kStreamEnd) {
      out.bytes.append(buffer.begin(), buffer.begin() + piece);
    }
    if (r != PieceResult::kFull) break;
  }
  if (serialPass != nullptr) *serialPass = allocations.Count() > initialised;
  EndDecoder(s);
  DeleteDecoderStream(s);
  if (restarts != nullptr) *restarts = input.restarts;
  return out;
}

std::vector<unsigned char> StreamOf(const std::vector<unsigned char>& archive) {
  return std::vector<unsigned char>(archive.begin() + kArchiveHeaderSize, archive.end());
}

// Runs of 100 bytes: a level-1 block of them decodes to about 2 MB.
std::string Runs(size_t count) {
  std::string bytes;
  for (size_t i = 0; bytes.size() < count; ++i) bytes.append(100, static_cast<char>('a' + i % 26));
  bytes.resize(count);
  return bytes;
}

// A stream holds several level-1 blocks: noise, text, and runs that decode
// to more than a block's own output holds (2 MB) and more than a spare one
// holds (5 MB).
std::vector<FixtureEntry> MixedUpdate() {
  std::string text;
  for (int i = 0; i < 9000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + "\n";
  return {Folder("Data"), File("Data\\noise.bin", NoiseBytes(200000, 3)),
          File("Data\\text.txt", text), File("Data\\runs.bin", Runs(1900000)),
          File("Data\\zeros.bin", std::string(6000000, '\0')),
          File("readme.txt", "read me"), File("tail.bin", NoiseBytes(120000, 4))};
}

class ParallelDecoderTest : public ::testing::Test {
 protected:
  // Runs `check` on the host's threads and on the manual double.
  template <typename Check>
  void OnBothThreadTables(Check check) {
    check("host threads");
    platform::ManualThreads manual;
    platform::Platform tables = platform::Os();
    tables.threads = &manual;
    platform::ScopedPlatform scoped(tables);
    check("manual threads");
    EXPECT_EQ(manual.joinableStarted, manual.joined);
  }

  // Decodes alike with one worker and with several, from memory and in
  // chunks, on either thread table; and from memory with the updater's
  // decoder.
  void ExpectAlike(const std::vector<unsigned char>& stream, const std::string& what) {
    Decoded serial = Decode(stream, 1, false);
    int workers = 4;
    OnBothThreadTables([&](const char* threads) {
      for (bool chunked : {false, true}) {
        EXPECT_TRUE(Decode(stream, workers, chunked) == serial)
            << what << ", " << workers << " workers, " << threads
            << (chunked ? ", in chunks" : ", from memory");
        workers = workers == 4 ? 3 : 2;
      }
      EXPECT_TRUE(Decode(stream, workers, false, nullptr, Variant::kMemory) == serial)
          << what << ", " << workers << " workers, " << threads << ", the updater's decoder";
    });
  }

  // Decodes alike from memory on the host's threads with both decoders,
  // and to the end on the workers: never from the stream's start again.
  void ExpectAlikeOnWorkers(const std::vector<unsigned char>& stream, const std::string& what) {
    const Decoded serial = Decode(stream, 1, false);
    for (Variant variant : {Variant::kFull, Variant::kMemory}) {
      const char* decoder = variant == Variant::kFull ? "vhpack's decoder" : "the updater's decoder";
      bool serialPass = true;
      EXPECT_TRUE(Decode(stream, 4, false, nullptr, variant, &serialPass) == serial)
          << what << ", " << decoder;
      EXPECT_FALSE(serialPass) << what << ", " << decoder << ": decoded from the start again";
    }
  }
};

TEST_F(ParallelDecoderTest, SoundStreamsDecodeAlike) {
  std::vector<unsigned char> mixed = StreamOf(BuildArchive(MixedUpdate()));
  Decoded serial = Decode(mixed, 1, false);
  ASSERT_EQ(serial.totals.back(), DecodedStream(MixedUpdate()).size());
  ExpectAlike(mixed, "mixed update");
  // More workers than blocks in flight at once.
  OnBothThreadTables([&](const char* threads) {
    EXPECT_TRUE(Decode(mixed, 12, false) == serial) << "12 workers, " << threads;
    // Enough workers on a source for each block's output to be wider.
    EXPECT_TRUE(Decode(mixed, 16, true) == serial) << "16 workers, in chunks, " << threads;
  });
  // Decoded on the workers to the end: the source was asked to start again
  // only before they started, never for a decoding from the start.
  int restarts = 0;
  EXPECT_TRUE(Decode(mixed, 4, true, &restarts) == serial);
  EXPECT_EQ(restarts, 1);
  std::vector<unsigned char> damaged = mixed;
  damaged[damaged.size() / 2] ^= 1;
  Decode(damaged, 4, true, &restarts);
  EXPECT_EQ(restarts, 2);
  // The updater's decoder leaves a source to the serial decoder, unread.
  EXPECT_TRUE(Decode(mixed, 4, true, &restarts, Variant::kMemory) == serial);
  EXPECT_EQ(restarts, 0);
  ExpectAlike(StreamOf(BuildArchive(MixedUpdate(), 9)), "mixed update, level 9");
  ExpectAlike(StreamOf(BuildArchive({File("one.txt", "one block")})), "one block");
}

// The damaged streams below are many, and each is decoded some ten times:
// each test takes its cases in parts, so that the parts run side by side
// (under Valgrind above all).
constexpr int kDamageParts = 4;

class ParallelDecoderDamageTest : public ParallelDecoderTest,
                                  public ::testing::WithParamInterface<int> {
 protected:
  // Whether the case numbered `index` is this part's.
  bool Mine(size_t index) const { return index % kDamageParts == static_cast<size_t>(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Parts, ParallelDecoderDamageTest, ::testing::Range(0, kDamageParts));

TEST_P(ParallelDecoderDamageTest, StreamsCutAnywhereDecodeAlike) {
  std::vector<unsigned char> stream = StreamOf(BuildArchive(MixedUpdate()));
  std::vector<size_t> cuts;
  for (size_t cut = 0; cut < stream.size(); cut += 1 + stream.size() / 13) cuts.push_back(cut);
  for (size_t cut = stream.size() - 12; cut < stream.size(); cut += 2) cuts.push_back(cut);
  for (size_t i = 0; i < cuts.size(); ++i) {
    if (!Mine(i)) continue;
    ExpectAlike(std::vector<unsigned char>(stream.begin(), stream.begin() + cuts[i]),
                "cut at " + std::to_string(cuts[i]));
  }
}

TEST_P(ParallelDecoderDamageTest, FlippedBitsDecodeAlike) {
  std::vector<unsigned char> stream = StreamOf(BuildArchive(MixedUpdate()));
  std::vector<size_t> places;
  for (size_t at = 0; at < stream.size(); at += 1 + stream.size() / 15) places.push_back(at);
  // The first block's magic and CRC, the stream's end magic and CRC.
  for (size_t at : {4u, 9u, 12u}) places.push_back(at);
  for (size_t back = 1; back <= 10; back += 2) places.push_back(stream.size() - back);
  for (size_t i = 0; i < places.size(); ++i) {
    if (!Mine(i)) continue;
    std::vector<unsigned char> damaged = stream;
    damaged[places[i]] ^= 0x08;
    ExpectAlike(damaged, "bit flipped in byte " + std::to_string(places[i]));
  }
}

// A block's stored CRC wrong: the block decodes in full and fails only at
// its end, after all its bytes, also a block that goes on past a worker's
// output (the runs and the zeros) and is handed on before its verdict.
TEST_P(ParallelDecoderDamageTest, WrongBlockCrcDecodesAlike) {
  std::vector<unsigned char> stream = StreamOf(BuildArchive(MixedUpdate()));
  const uint64_t bits = stream.size() * 8;
  size_t blocks = 0;
  for (uint64_t magic = FindBlockMagic(stream.data(), 32, bits); magic < bits;
       magic = FindBlockMagic(stream.data(), magic + 80, bits), ++blocks) {
    if (!Mine(blocks)) continue;
    std::vector<unsigned char> damaged = stream;
    uint64_t bit = magic + kMagicBits + 7;
    damaged[bit / 8] ^= static_cast<unsigned char>(0x80 >> bit % 8);
    ExpectAlike(damaged, "CRC of block " + std::to_string(blocks) + " wrong");
  }
  EXPECT_GE(blocks, 5u);
}

// Stream bits of a block magic that starts inside the origin pointer of the
// block before: see MagicInsideCodedData.
constexpr uint64_t kMagicInsideOffset = 48 + 32 + 1 + 2;

// Level 9, two blocks. The second holds 856,999 bytes: 0x40, then 806,998
// bytes below it, then bytes above it, none repeating, so that its origin
// pointer (the rank of its first rotation) is 806,998, and bytes of just
// those 16-byte ranges that the block's symbol map begins with the rest of
// the magic. The magic's bits then run from the origin pointer's third bit
// into the map.
std::vector<unsigned char> MagicInsideCodedData() {
  const unsigned char low[] = {0x10, 0x11, 0x13, 0x15, 0x16, 0x19};
  const unsigned char high[] = {0x41, 0x70, 0x80, 0xB0, 0xD0};
  std::string second(1, '\x40');
  for (int i = 0; i < 806998; ++i) second += static_cast<char>(low[i % 6]);
  for (int i = 0; i < 50000; ++i) second += static_cast<char>(high[i % 5]);
  // The first block: the table (28 bytes) and a file filling the block's
  // 899,981 bytes, none repeating four times.
  std::string first(899981 - 28, '\0');
  for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<char>(i * 7 % 251);
  return BuildArchive({File("a.bin", first), File("b.bin", second)}, 9);
}

TEST_F(ParallelDecoderTest, MagicInsideCodedDataBeginsNoBlock) {
  std::vector<unsigned char> archive = MagicInsideCodedData();
  std::vector<unsigned char> stream = StreamOf(archive);
  const uint64_t bits = stream.size() * 8;
  uint64_t second = FindBlockMagic(stream.data(), 32 + 80, bits);
  uint64_t inside = FindBlockMagic(stream.data(), second + 80, bits);
  ASSERT_LT(second, bits);
  ASSERT_EQ(inside, second + kMagicInsideOffset) << "the fixture has no magic inside";
  Decoded serial = Decode(stream, 1, false);
  ASSERT_EQ(serial.totals.back(), 899981u + 856999u);
  ExpectAlike(stream, "magic inside coded data");
  // The block with the magic inside, damaged after it.
  std::vector<unsigned char> damaged = stream;
  uint64_t after = second + kMagicInsideOffset + 64;
  ASSERT_LT(after / 8, damaged.size() - 10);
  damaged[after / 8] ^= 0x01;
  ExpectAlike(damaged, "magic inside a damaged block");
  // The magic stands in the last block, and a byte follows the stream.
  std::vector<unsigned char> trailed = stream;
  trailed.push_back(0x5A);
  ExpectAlike(trailed, "magic inside the last block, a byte after the stream");
  ExpectAlikeOnWorkers(trailed, "magic inside the last block, a byte after the stream");
}

// Bytes after the stream's end, which the serial decoder never reads: the
// same outcome, and no decoding from the start (from memory always; read
// in chunks unless an end magic stands in them).
TEST_F(ParallelDecoderTest, BytesAfterTheStreamDecodeAlike) {
  const std::vector<unsigned char> stream = StreamOf(BuildArchive(MixedUpdate()));
  const Decoded serial = Decode(stream, 1, false);
  const std::string noiseText = NoiseBytes(3000, 9);
  const std::vector<unsigned char> noise(noiseText.begin(), noiseText.end());
  struct Case {
    const char* what;
    std::vector<unsigned char> after;
    bool onWorkers;  // decoded to the end without starting again
  } cases[] = {
      {"a zero byte", {0x00}, true},
      {"a byte of ones", {0xFF}, true},
      {"3000 bytes of noise", noise, true},
      // The stream's own end again after it: the last one is taken for the
      // end and the last block fails there; from memory the one before it
      // is tried, read in chunks the serial decoder decides.
      {"the end magic again", std::vector<unsigned char>(stream.end() - 11, stream.end()), false},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> longer = stream;
    longer.insert(longer.end(), c.after.begin(), c.after.end());
    ExpectAlike(longer, c.what);
    ExpectAlikeOnWorkers(longer, c.what);
    int restarts = 0;
    EXPECT_TRUE(Decode(longer, 4, true, &restarts) == serial) << c.what;
    if (c.onWorkers) {
      EXPECT_EQ(restarts, 1) << c.what << ": decoded from the start again";
    }
  }
  // Cut short after a byte that follows it: no end found, as the serial
  // decoder finds none.
  std::vector<unsigned char> cut(stream.begin(), stream.end() - 3);
  cut.push_back(0x00);
  ExpectAlike(cut, "cut, with a byte after the cut");
  // The last block damaged, and the end magic again after the stream: the
  // earlier end is tried and fails too.
  std::vector<unsigned char> damaged = stream;
  damaged[damaged.size() - 200] ^= 0x10;
  damaged.insert(damaged.end(), stream.end() - 11, stream.end());
  ExpectAlike(damaged, "the last block damaged, the end magic again after the stream");
}

TEST_F(ParallelDecoderTest, ThreadsOrLocksRefusedDecodeSerially) {
  std::vector<unsigned char> stream = StreamOf(BuildArchive(MixedUpdate()));
  Decoded serial = Decode(stream, 1, false);
  for (bool refuseThreads : {true, false}) {
    platform::ManualThreads manual;
    manual.refuse = refuseThreads;
    manual.refuseSync = !refuseThreads;
    platform::Platform tables = platform::Os();
    tables.threads = &manual;
    platform::ScopedPlatform scoped(tables);
    EXPECT_TRUE(Decode(stream, 4, false) == serial);
    EXPECT_TRUE(Decode(stream, 4, true) == serial);
    EXPECT_EQ(manual.joinableStarted, manual.joined);
  }
}

// Blocks that outgrow their output, between small ones, on threads that
// meet in ever other orders. (Before the flag of parts was cleared for each
// new block of a slot, the reader here once took stale bytes from a block
// it decoded itself and then waited for ever.)
TEST_F(ParallelDecoderTest, JitteryThreadsDecodeAlike) {
  std::vector<FixtureEntry> entries;
  for (int i = 0; i < 12; ++i) {
    entries.push_back(File("runs" + std::to_string(i), Runs(2600000 + 1000 * i)));
    entries.push_back(File("noise" + std::to_string(i), NoiseBytes(30000, 10 + i)));
  }
  std::vector<unsigned char> stream = StreamOf(BuildArchive(entries));
  Decoded serial = Decode(stream, 1, false);
  JitteryThreads jittery(*platform::Os().threads);
  platform::Platform tables = platform::Os();
  tables.threads = &jittery;
  platform::ScopedPlatform scoped(tables);
  for (int round = 0; round < 10; ++round) {
    int workers = 2 + round % 2;
    Variant variant = round < 8 ? Variant::kFull : Variant::kMemory;
    bool chunked = round % 4 >= 2;
    EXPECT_TRUE(Decode(stream, workers, chunked, nullptr, variant) == serial)
        << "round " << round << ", " << workers << " workers"
        << (chunked ? ", in chunks" : ", from memory")
        << (variant == Variant::kMemory ? ", the updater's decoder" : "");
  }
}

// A source that cannot start again is read serially, only once.
TEST_F(ParallelDecoderTest, SourceThatCannotRestartIsReadSerially) {
  std::vector<unsigned char> stream = StreamOf(BuildArchive(MixedUpdate()));
  class OnceInput : public RestartableInput {
   public:
    using RestartableInput::RestartableInput;
    bool Restart() override { return false; }
  } input(stream);
  DecoderStream* s = NewDecoderStream();
  ASSERT_TRUE(InitDecoder(s));
  SetDecoderSource(s, &input);
  SetDecoderWorkers(s, 4);
  std::vector<unsigned char> out(DecodedStream(MixedUpdate()).size());
  EXPECT_EQ(DecodePiece(s, out.data(), static_cast<uint32_t>(out.size()), nullptr, nullptr),
            PieceResult::kStreamEnd);
  EndDecoder(s);
  DeleteDecoderStream(s);
  EXPECT_TRUE(std::string(out.begin(), out.end()) == DecodedStream(MixedUpdate()));
}

// --- the extraction ---------------------------------------------------------

struct ExtractionResult {
  ExtractResult outcome;
  std::string line1, line2;
  std::map<std::string, std::string> files;
  std::vector<int32_t> positions;  // of the progress bar, in order
  bool operator==(const ExtractionResult& o) const {
    return outcome == o.outcome && line1 == o.line1 && line2 == o.line2 && files == o.files &&
           positions == o.positions;
  }
};

class ParallelExtractionTest : public ExtractionTest {
 protected:
  ExtractionResult Run(const std::vector<unsigned char>& archive, int workers) {
    tree_.clear();
    job_ = std::make_unique<UpdateJob>();
    SetDecoderWorkers(job_->stream, workers);
    size_t before = dialogs_.Positions().size();
    Extract(archive);
    std::vector<int32_t> positions = dialogs_.Positions();
    positions.erase(positions.begin(), positions.begin() + before);
    ExtractionResult result{Result(), Line1(), Line2(), {}, positions};
    for (const std::string& name : DestTree()) {
      if (!IsFolderDest(name)) result.files[name] = ReadDest(name);
    }
    return result;
  }
};

// A flipped bit in a block fails the file that the block carries, with its
// name, and leaves the folder as it was; with any number of workers.
TEST_F(ParallelExtractionTest, DamagedBlockFailsItsFileAlike) {
  std::vector<FixtureEntry> entries = MixedUpdate();
  std::vector<unsigned char> archive = BuildArchive(entries);
  std::vector<unsigned char> stream = StreamOf(archive);
  std::vector<uint64_t> blocks;
  for (uint64_t bit = FindBlockMagic(stream.data(), 0, stream.size() * 8);
       bit < stream.size() * 8; bit = FindBlockMagic(stream.data(), bit + 80, stream.size() * 8)) {
    blocks.push_back(bit);
  }
  ASSERT_GE(blocks.size(), 5u);
  ExtractionResult sound = Run(archive, 1);
  EXPECT_EQ(sound.outcome, ExtractResult::kComplete);
  EXPECT_TRUE(Run(archive, 4) == sound);
  for (size_t k = 1; k < blocks.size(); ++k) {
    std::vector<unsigned char> damaged = archive;
    damaged[kArchiveHeaderSize + (blocks[k] + 400) / 8] ^= 0x20;
    ExtractionResult serial = Run(damaged, 1);
    EXPECT_EQ(serial.outcome, ExtractResult::kDecodeFailed) << "block " << k;
    EXPECT_EQ(serial.line2.rfind("Error decompressing file: ", 0), 0u) << serial.line2;
    EXPECT_TRUE(serial.files.empty()) << "block " << k;
    EXPECT_TRUE(Run(damaged, 4) == serial) << "block " << k;
  }
  std::vector<unsigned char> cut(archive.begin(), archive.begin() + archive.size() * 2 / 3);
  EXPECT_TRUE(Run(cut, 4) == Run(cut, 1));
}

}  // namespace
