// The blocks' cut, the parallel compression and the serial writer, each
// against libbzip2's one call over the same bytes (BZ2_bzBuffToBuffCompress).
#include <bzlib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "archive/bzip2/bzip2_block_cutter.h"
#include "archive/bzip2/bzip2_stream.h"
#include "archive/bzip2/parallel_compressor.h"
#include "tests/unit/bzip2_reference.h"

namespace {

using bzip2_reference::Bytes;

// libbzip2 ends a block once it holds this many bytes.
size_t BlockLimit(int level) { return 100000 * static_cast<size_t>(level) - 19; }

// Pseudo-random bytes in which no byte equals the one before it, so that
// every byte is one block byte and a cut falls where a test puts it.
Bytes RunFree(size_t count, uint32_t seed) {
  Bytes bytes(count);
  uint32_t state = seed * 2654435761u + 1;
  unsigned previous = 0;
  for (unsigned char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    previous = (previous + 1 + (state >> 24) % 255) & 0xFF;
    byte = static_cast<unsigned char>(previous);
  }
  return bytes;
}

// Pseudo-random bytes of four values: runs of two, three, four and more
// start at every place within eight bytes.
Bytes FourValues(size_t count, uint32_t seed) {
  Bytes bytes(count);
  uint32_t state = seed * 2654435761u + 1;
  for (unsigned char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<unsigned char>('a' + (state >> 30));
  }
  return bytes;
}

// Runs of each length from 1 to `longest` in turn, each of another byte
// than the run before it.
Bytes RunsUpTo(size_t longest) {
  Bytes bytes;
  for (size_t length = 1; length <= longest; ++length) {
    bytes.insert(bytes.end(), length, static_cast<unsigned char>(length % 2 == 0 ? 'e' : 'o'));
  }
  return bytes;
}

Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A run of `length` copies of a byte that differs from both neighbours.
Bytes Run(const Bytes& before, size_t length, const Bytes& after) {
  unsigned char byte = 0;
  while ((!before.empty() && byte == before.back()) || (!after.empty() && byte == after.front())) {
    ++byte;
  }
  return Bytes(length, byte);
}

Bytes OneCall(const Bytes& input, int level) {
  return bzip2_reference::CompressInOneCall(input, level);
}

// The lengths of input that libbzip2's blocks hold: its stream cut into
// one-block streams, each decoded.
std::vector<size_t> LibraryBlockInputs(const Bytes& stream, int level, size_t limit) {
  std::vector<size_t> lengths;
  uint64_t endMagic = 0;
  uint32_t combined = 0;
  if (!FindStreamEnd(stream.data(), stream.size(), &endMagic, &combined)) return lengths;
  uint64_t bit = FindBlockMagic(stream.data(), kStreamHeaderBits, endMagic);
  while (bit < endMagic) {
    uint64_t next = FindBlockMagic(stream.data(), bit + kMagicBits, endMagic);
    Bytes one(StreamSizeForBlockBits(next - bit));
    size_t written = 0;
    WriteOneBlockStream(level, stream.data(), bit, next, one.data(), one.size(), &written);
    Bytes decoded(limit);
    unsigned size = static_cast<unsigned>(limit);
    EXPECT_EQ(BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(decoded.data()), &size,
                                         reinterpret_cast<char*>(one.data()),
                                         static_cast<unsigned>(written), 0, 0),
              BZ_OK);
    lengths.push_back(size);
    bit = next;
  }
  return lengths;
}

// The cutter's blocks, each expanded back into input bytes.
std::vector<Bytes> CutterBlocks(const Bytes& input, int level, size_t piece) {
  Bzip2BlockCutter cutter(level);
  std::vector<Bytes> shortened(1, Bytes(cutter.BlockCapacity()));
  cutter.StartBlock(shortened.back().data());
  std::vector<size_t> sizes;
  size_t pos = 0;
  while (pos < input.size()) {
    if (cutter.Full()) {
      sizes.push_back(cutter.BlockSize());
      shortened.push_back(Bytes(cutter.BlockCapacity()));
      cutter.StartBlock(shortened.back().data());
    }
    size_t count = input.size() - pos < piece ? input.size() - pos : piece;
    pos += cutter.Take(input.data() + pos, count);
  }
  cutter.FlushRun();
  sizes.push_back(cutter.BlockSize());
  std::vector<Bytes> blocks;
  for (size_t k = 0; k < sizes.size(); ++k) {
    if (sizes[k] == 0) continue;
    Bzip2BlockExpander expander(shortened[k].data(), sizes[k]);
    Bytes expanded;
    unsigned char out[777];
    for (size_t got; (got = expander.Next(out, sizeof out)) > 0;) {
      expanded.insert(expanded.end(), out, out + got);
    }
    EXPECT_TRUE(expander.Done());
    blocks.push_back(expanded);
  }
  return blocks;
}

struct InputCase {
  std::string name;
  Bytes input;
  int level;
};

// Inputs crossing block boundaries, with runs of every kind of length
// placed where a block fills: starting a few bytes before the limit, at it
// and after it, so that the run held back at the cut moves to the next
// block; and an input that fills a block with its very last byte.
std::vector<InputCase> InputCases() {
  std::vector<InputCase> cases;
  for (int level : {1, 2}) {
    const size_t limit = BlockLimit(level);
    const std::string at = "level " + std::to_string(level) + ": ";
    for (long offset : {-5L, -1L, 0L, 1L}) {
      for (size_t runLength : {2u, 4u, 5u, 255u, 256u, 1000u}) {
        if (level == 2 && runLength != 4 && runLength != 256) continue;
        Bytes before = RunFree(limit + offset, runLength);
        Bytes after = RunFree(3000, 7);
        cases.push_back({at + "run of " + std::to_string(runLength) + " from block byte " +
                             std::to_string(limit + offset),
                         Joined({before, Run(before, runLength, after), after}), level});
      }
    }
    for (size_t size : {limit, limit + 1, limit + 2}) {
      cases.push_back({at + std::to_string(size) + " run-free bytes", RunFree(size, 3), level});
    }
    Bytes before = RunFree(limit - 3, 5);
    cases.push_back({at + "ending in a run at the limit", Joined({before, Run(before, 300, {})}),
                     level});
  }
  // Short runs at every alignment, and runs of every length up to twice
  // 255 (a run's longest record) and beyond, across cuts.
  cases.push_back({"level 1: bytes of four values", FourValues(2 * BlockLimit(1) + 5000, 3), 1});
  cases.push_back({"level 1: runs of 1 to 520 bytes from block byte " +
                       std::to_string(BlockLimit(1) - 2000),
                   Joined({RunFree(BlockLimit(1) - 2000, 4), RunsUpTo(520)}), 1});
  // Many blocks; runs that take a block far beyond its size in input.
  Bytes mixed;
  for (int part = 0; part < 12; ++part) {
    Bytes noise = RunFree(60000 + 977 * part, part);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    Bytes run = Run(noise, 1 + 523 * part * part, {});
    mixed.insert(mixed.end(), run.begin(), run.end());
  }
  cases.push_back({"level 1: many blocks, runs of all lengths", mixed, 1});
  cases.push_back({"level 1: 3 MB of one byte", Bytes(3000000, 'z'), 1});
  cases.push_back({"level 9: two blocks", Joined({RunFree(BlockLimit(9) - 1, 9), Bytes(600, 1),
                                                  RunFree(1000, 1)}), 9});
  cases.push_back({"level 9: empty", Bytes(), 9});
  cases.push_back({"level 9: one byte", Bytes(1, 'x'), 9});
  return cases;
}

TEST(Bzip2BlockCutter, CutsWhereLibbzip2EndsItsBlocks) {
  for (const InputCase& c : InputCases()) {
    SCOPED_TRACE(c.name);
    std::vector<size_t> expected =
        LibraryBlockInputs(OneCall(c.input, c.level), c.level, c.input.size() + 1);
    for (size_t piece : {c.input.size() + 1, size_t{4099}}) {
      std::vector<Bytes> blocks = CutterBlocks(c.input, c.level, piece);
      ASSERT_EQ(blocks.size(), expected.size()) << "piece " << piece;
      Bytes all;
      for (size_t k = 0; k < blocks.size(); ++k) {
        EXPECT_EQ(blocks[k].size(), expected[k]) << "block " << k << ", piece " << piece;
        all.insert(all.end(), blocks[k].begin(), blocks[k].end());
      }
      EXPECT_TRUE(all == c.input) << "piece " << piece;
    }
  }
}

class CollectingSink : public ByteSink {
 public:
  explicit CollectingSink(size_t refuseAfter = static_cast<size_t>(-1)) : refuseAfter_(refuseAfter) {}
  bool Put(const unsigned char* bytes, size_t count) override {
    if (bytes_.size() + count > refuseAfter_) return false;
    bytes_.insert(bytes_.end(), bytes, bytes + count);
    return true;
  }
  Bytes bytes_;

 private:
  size_t refuseAfter_;
};

Bytes CompressInParallel(const Bytes& input, int level, int workers, size_t piece) {
  CollectingSink sink;
  ParallelCompressor compressor(level, workers, &sink);
  for (size_t pos = 0; pos < input.size(); pos += piece) {
    size_t count = input.size() - pos < piece ? input.size() - pos : piece;
    EXPECT_TRUE(compressor.Add(input.data() + pos, count));
  }
  EXPECT_TRUE(compressor.Finish());
  return sink.bytes_;
}

TEST(ParallelCompressor, WritesTheStreamOfOneLibbzip2Call) {
  for (const InputCase& c : InputCases()) {
    SCOPED_TRACE(c.name);
    const Bytes expected = OneCall(c.input, c.level);
    for (int workers : {3, 8}) {
      size_t piece = workers == 3 ? 4099 : c.input.size() + 1;
      EXPECT_TRUE(CompressInParallel(c.input, c.level, workers, piece) == expected)
          << workers << " workers";
    }
  }
}

// The archive writer, serial and parallel, given the bytes in pieces: its
// stream must be that of one call too. An input whose last byte fills a
// block is where libbzip2 run piece by piece would differ. The stream is
// given raw (no table), so that the inputs fill blocks where the cases say.
TEST(ArchiveWriter, SerialAndParallelStreamsEqualOneLibbzip2Call) {
  const unsigned char header[16] = {'h', 'e', 'a', 'd'};
  for (const InputCase& c : InputCases()) {
    SCOPED_TRACE(c.name);
    const Bytes expected = Joined({Bytes(header, header + 16), OneCall(c.input, c.level)});
    for (int workers : {1, 4}) {
      CollectingSink sink;
      ArchiveWriter writer;
      ASSERT_TRUE(writer.StartRaw(header, c.level, &sink, workers));
      for (size_t pos = 0; pos < c.input.size(); pos += 5000) {
        size_t count = c.input.size() - pos < 5000 ? c.input.size() - pos : 5000;
        ASSERT_TRUE(writer.AddContents(c.input.data() + pos, count));
      }
      writer.Finish();  // no table was announced: false, but the stream is ended
      EXPECT_TRUE(sink.bytes_ == expected) << workers << " workers";
    }
  }
}

TEST(ParallelCompressor, ASinkThatRefusesFailsTheStreamAndEveryWorkerStops) {
  const Bytes input = RunFree(5 * BlockLimit(1), 11);
  const size_t streamSize = OneCall(input, 1).size();
  for (size_t refuseAfter : {size_t{0}, size_t{3}, streamSize / 2, streamSize - 1}) {
    CollectingSink sink(refuseAfter);
    ParallelCompressor compressor(1, 4, &sink);
    bool ok = compressor.Add(input.data(), input.size());
    ok = compressor.Finish() && ok;
    EXPECT_FALSE(ok) << refuseAfter;
    EXPECT_LE(sink.bytes_.size(), refuseAfter);
  }
}

// vhpack stops packing when a file changed while it was read: the
// compressor is then destroyed with blocks queued, being compressed and
// waiting to be joined, and must stop every thread without writing more.
TEST(ParallelCompressor, DestroyedWithoutFinishingStopsEveryThread) {
  const Bytes input = RunFree(12 * BlockLimit(1), 13);
  for (size_t given : {size_t{0}, size_t{1000}, 3 * BlockLimit(1) + 7, input.size()}) {
    CollectingSink sink;
    {
      ParallelCompressor compressor(1, 3, &sink);
      EXPECT_TRUE(compressor.Add(input.data(), given));
    }
    const size_t written = sink.bytes_.size();
    EXPECT_GE(written, 4u) << given;  // the stream's header at least
    EXPECT_LT(written, OneCall(input, 1).size()) << given;
  }
}

}  // namespace
