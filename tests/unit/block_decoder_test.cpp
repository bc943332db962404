// One block of a stream decoded on its own: ended only where it truly ends;
// and with the stream's own bits after the given end (a block magic there,
// as wherever the parallel decoder ends a block), whatever comes out
// before the verdict, sound or not, is the block's own bytes, in order.
#include "archive/bzip2/block_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/bzip2/bzip2_stream.h"
#include "tests/unit/allocation_countdown.h"
#include "tests/unit/bzip2_reference.h"

namespace {

using bzip2_reference::Bytes;

struct Stretch {
  uint64_t from;
  uint64_t end;
  bool last;
};

// Three level-1 blocks: noise, then runs (a block that decodes to far more
// than its bits), then noise again.
struct ThreeBlocks {
  Bytes input;
  Bytes stream;
  std::vector<Stretch> blocks;
  std::vector<Bytes> decoded;  // each block's bytes
};

ThreeBlocks MakeThreeBlocks() {
  ThreeBlocks t;
  Bytes noise = bzip2_reference::Noise(99000, 7);
  t.input = noise;
  for (int i = 0; i < 30000; ++i) t.input.insert(t.input.end(), 60, static_cast<unsigned char>('a' + i % 26));
  Bytes tail = bzip2_reference::Noise(40000, 8);
  t.input.insert(t.input.end(), tail.begin(), tail.end());
  t.stream = bzip2_reference::CompressInOneCall(t.input, 1);
  uint64_t endMagic = 0;
  uint32_t combined = 0;
  EXPECT_TRUE(FindStreamEnd(t.stream.data(), t.stream.size(), &endMagic, &combined));
  std::vector<uint64_t> starts;
  for (uint64_t at = FindBlockMagic(t.stream.data(), 32, endMagic); at < endMagic;
       at = FindBlockMagic(t.stream.data(), at + 80, endMagic)) {
    starts.push_back(at);
  }
  for (size_t i = 0; i < starts.size(); ++i) {
    bool last = i + 1 == starts.size();
    t.blocks.push_back({starts[i], last ? endMagic : starts[i + 1], last});
  }
  return t;
}

struct Outcome {
  BlockStatus status;
  Bytes bytes;
};

// Reads the block to its verdict in pieces of `piece` bytes, with a
// decoder of its own or the one given.
Outcome DecodeStretch(const Bytes& stream, const Stretch& s, uint32_t piece = 70000,
                      BlockDecoder* given = nullptr) {
  BlockDecoder own;
  BlockDecoder& decoder = given != nullptr ? *given : own;
  Outcome out{decoder.Begin(1, stream.data(), s.from, s.end, s.last), {}};
  if (out.status != BlockStatus::kMore) return out;
  Bytes buffer(piece);
  do {
    uint32_t produced = 0;
    out.status = decoder.Read(buffer.data(), piece, &produced);
    out.bytes.insert(out.bytes.end(), buffer.begin(), buffer.begin() + produced);
  } while (out.status == BlockStatus::kMore);
  return out;
}

bool IsPrefix(const Bytes& part, const Bytes& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

class BlockDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t_ = MakeThreeBlocks();
    ASSERT_EQ(t_.blocks.size(), 3u) << "the fixture is three blocks";
    Bytes joined;
    for (const Stretch& s : t_.blocks) {
      Outcome o = DecodeStretch(t_.stream, s);
      ASSERT_EQ(o.status, BlockStatus::kEnded);
      t_.decoded.push_back(o.bytes);
      joined.insert(joined.end(), o.bytes.begin(), o.bytes.end());
    }
    ASSERT_TRUE(joined == t_.input) << "the blocks decode to the input, in order";
    ASSERT_GT(t_.decoded[1].size(), 1000000u) << "the middle block decodes to runs";
  }
  ThreeBlocks t_;
};

TEST_F(BlockDecoderTest, EndedOnlyAtItsTrueEnd) {
  // Ends up to 17 bits early or late: the block's bits run on, or the
  // library reads the magic that follows the block from the wrong bit.
  // An end too late still has the stream's own bits up to it (the magic's
  // first ones), so whatever comes out is the block's.
  for (size_t k = 0; k < t_.blocks.size(); ++k) {
    for (int shift = -17; shift <= 17; ++shift) {
      if (shift == 0) continue;
      Stretch s = t_.blocks[k];
      s.end += shift;
      Outcome o = DecodeStretch(t_.stream, s);
      std::string what = "block " + std::to_string(k) + ", end moved by " + std::to_string(shift);
      EXPECT_NE(o.status, BlockStatus::kEnded) << what;
      if (shift > 0) {
        EXPECT_TRUE(IsPrefix(o.bytes, t_.decoded[k])) << what;
      }
    }
  }
}

TEST_F(BlockDecoderTest, StretchCutInsideItsCodedDataGivesNoByte) {
  // As when a magic stands by chance inside the block's coded data: the
  // library wants more than the stretch before its first byte.
  const Stretch& whole = t_.blocks[0];
  for (uint64_t cut : {uint64_t{100}, (whole.end - whole.from) / 2, whole.end - whole.from - 40}) {
    Stretch s{whole.from, whole.from + cut, false};
    Outcome o = DecodeStretch(t_.stream, s);
    EXPECT_EQ(o.status, BlockStatus::kReadsPast) << "cut after " << cut << " bits";
    EXPECT_TRUE(o.bytes.empty()) << "cut after " << cut << " bits";
  }
}

TEST_F(BlockDecoderTest, WrongCrcFailsOnlyAfterAllItsBytes) {
  for (size_t k = 0; k < t_.blocks.size(); ++k) {
    Bytes damaged = t_.stream;
    uint64_t bit = t_.blocks[k].from + kMagicBits + 3;
    damaged[bit / 8] ^= static_cast<unsigned char>(0x80 >> bit % 8);
    for (uint32_t piece : {1u, 4093u, 70000u}) {
      Outcome o = DecodeStretch(damaged, t_.blocks[k], piece);
      EXPECT_NE(o.status, BlockStatus::kEnded) << "block " << k;
      EXPECT_TRUE(o.bytes == t_.decoded[k]) << "block " << k << ", pieces of " << piece;
    }
  }
}

// Memory running out anywhere in a block (the decoder's own state,
// libbzip2's state and its block-sized table) is no damage: kNoMemory, and
// the same decoder then decodes the block whole.
TEST_F(BlockDecoderTest, MemoryRunningOutIsNoDamage) {
  if (!AllocationCountdown::InEffect()) GTEST_SKIP() << "the nothrow new is not the test's";
  const Stretch& block = t_.blocks[2];
  int nth = 1;
  for (; nth < 50; ++nth) {
    SCOPED_TRACE("failing allocation " + std::to_string(nth));
    BlockDecoder decoder;
    Outcome o;
    bool fired;
    {
      AllocationCountdown countdown(nth);
      o = DecodeStretch(t_.stream, block, 70000, &decoder);
      fired = countdown.Fired();
    }
    if (!fired) {
      EXPECT_EQ(o.status, BlockStatus::kEnded);
      EXPECT_TRUE(o.bytes == t_.decoded[2]);
      break;
    }
    EXPECT_EQ(o.status, BlockStatus::kNoMemory);
    Outcome again = DecodeStretch(t_.stream, block, 70000, &decoder);
    EXPECT_EQ(again.status, BlockStatus::kEnded);
    EXPECT_TRUE(again.bytes == t_.decoded[2]);
  }
  EXPECT_GT(nth, 3) << "the decoder's state, libbzip2's state and table each failed";
}

}  // namespace
