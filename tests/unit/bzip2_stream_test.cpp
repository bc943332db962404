// The bit-level stream handling, against bit-by-bit references and against
// streams that libbzip2 itself writes and reads.
#include "archive/bzip2/bzip2_stream.h"

#include "tests/unit/bzip2_reference.h"
#include "tests/unit/same_bytes.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using bzip2_reference::Bytes;
using bzip2_reference::Noise;

Bytes Compress(const Bytes& input, int level) {
  return bzip2_reference::CompressInOneCall(input, level);
}

// Bit 0 is the top bit of byte 0, the order in which bzip2 packs its stream. Bit 10 is in byte 1,
// shifted down by 5.
bool BitAt(const Bytes& bytes, uint64_t bit) {
  return ((bytes[bit / 8] >> (7 - bit % 8)) & 1) != 0;
}

void SetBit(Bytes& bytes, uint64_t bit, bool value) {
  // The same numbering as BitAt: bit 10 gives mask 0x20 in byte 1. The byte's other bits are kept.
  unsigned char mask = static_cast<unsigned char>(0x80u >> (bit % 8));
  bytes[bit / 8] = static_cast<unsigned char>(value ? bytes[bit / 8] | mask : bytes[bit / 8] & ~mask);
}

// Overwrites kMagicBits bits from `at`, the magic's top bit first; the caller makes sure they fit
// in the buffer.
void PlantMagic(Bytes& bytes, uint64_t at) {
  for (int i = 0; i < kMagicBits; ++i) {
    SetBit(bytes, at + i, ((kBlockMagic >> (kMagicBits - 1 - i)) & 1) != 0);
  }
}

// The bytes in an allocation of exactly their size, so that the sanitizers
// see any read past them.
std::unique_ptr<unsigned char[]> ExactCopy(const Bytes& bytes) {
  std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes.size() + (bytes.empty() ? 1 : 0)]);
  // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  return copy;
}

TEST(Bzip2Stream, ReadBitsTakesBitsMostSignificantFirst) {
  // The first six bytes are the block magic. The last byte ends in a 1, so a read of the final bit
  // cannot pass by returning zero.
  const Bytes bytes = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59, 0xA5, 0xFF, 0x00, 0x81};
  struct Case {
    uint64_t offset;
    int count;
    uint64_t expected;
  } cases[] = {
      {0, 48, kBlockMagic},
      {0, 0, 0},
      {0, 1, 0},
      {2, 1, 1},
      {4, 8, 0x14},
      {7, 56, 0xA0AC9329ACD2FFULL},  // bits 7..62
      {8, 56, 0x4159265359A5FFULL},
      {79, 1, 1},
      {72, 8, 0x81},
      {48, 16, 0xA5FF},
  };
  std::unique_ptr<unsigned char[]> exact = ExactCopy(bytes);
  for (const Case& c : cases) {
    uint64_t reference = 0;
    // Checks the table's own expected values first. Offset 4, count 8 takes the low half of 0x31
    // and the high half of 0x41, which gives 0x14.
    for (int i = 0; i < c.count; ++i) reference = (reference << 1) | BitAt(bytes, c.offset + i);
    EXPECT_EQ(reference, c.expected) << c.offset << "+" << c.count;
    EXPECT_EQ(ReadBits(exact.get(), c.offset, c.count), c.expected) << c.offset << "+" << c.count;
  }
}

TEST(Bzip2Stream, FindBlockMagicFindsItAtEveryBitOffset) {
  // Zero bytes around one magic, for every offset of the magic and every
  // window around it: found exactly when it lies wholly inside the window.
  for (uint64_t at = 0; at < 40; ++at) {
    Bytes bytes(16, 0);
    PlantMagic(bytes, at);
    std::unique_ptr<unsigned char[]> exact = ExactCopy(bytes);
    for (uint64_t from = 0; from <= 48; from += 3) {
      for (uint64_t end = from; end <= bytes.size() * 8; ++end) {
        // A magic not wholly inside is reported as the window's end. With the magic at 5, a window
        // [0, 52) gives 52 and [0, 53) gives 5.
        uint64_t expected = (at >= from && at + kMagicBits <= end) ? at : end;
        ASSERT_EQ(FindBlockMagic(exact.get(), from, end), expected)
            << "magic at " << at << ", window [" << from << ", " << end << ")";
      }
    }
  }
}

TEST(Bzip2Stream, FindBlockMagicFindsEachOfManyInNoiseInOrder) {
  Bytes bytes = Noise(4096, 7);
  // The magics at 200 and 249 have a single bit between them, and the last ends 9 bits before the
  // buffer does. The seed is fixed, and the test needs noise that holds no other magic.
  const uint64_t planted[] = {5, 61, 200, 201 + 48, 1000, 8191, 16384, 32711};
  for (uint64_t at : planted) PlantMagic(bytes, at);
  std::unique_ptr<unsigned char[]> exact = ExactCopy(bytes);
  const uint64_t endBit = bytes.size() * 8;
  uint64_t bit = 0;
  for (uint64_t at : planted) {
    bit = FindBlockMagic(exact.get(), bit, endBit);
    ASSERT_EQ(bit, at);
    // Goes on one bit after the hit, inside the magic just found, so the next search must not take
    // its remaining bits for a match.
    ++bit;
  }
  EXPECT_EQ(FindBlockMagic(exact.get(), bit, endBit), endBit);
  EXPECT_EQ(FindBlockMagic(exact.get(), 100, 90), 90u);  // empty window
}

TEST(Bzip2Stream, FindBlockMagicAgreesWithAPlainScanFromEveryStart) {
  // Magics close together (overlapping the search's four-byte samples in
  // every way) and far apart, each search started at every bit before the
  // next magic: the answer is always what comparing all 48 bits at every
  // offset gives.
  Bytes bytes = Noise(2048, 11);
  uint64_t at = 3;
  // The gaps grow as 48, 61, 77 and so on, putting magics at 3, 51, 112 and 189; the first two
  // touch.
  for (uint64_t gap = 48; at + kMagicBits <= bytes.size() * 8; gap = gap * 5 / 4 + 1) {
    PlantMagic(bytes, at);
    at += gap;
  }
  std::unique_ptr<unsigned char[]> exact = ExactCopy(bytes);
  const uint64_t endBit = bytes.size() * 8;
  uint64_t plain = endBit;
  // Scanning backwards keeps in `plain` the nearest magic at or after `from`, so one comparison
  // per offset is enough. The decrement inside the test lets the unsigned counter reach 0 without
  // wrapping in the body.
  for (uint64_t from = endBit; from-- > 0;) {
    // The length test comes first, so that ReadBits is not asked for bits past the end.
    if (from + kMagicBits <= endBit && ReadBits(bytes.data(), from, kMagicBits) == kBlockMagic) {
      plain = from;
    }
    ASSERT_EQ(FindBlockMagic(exact.get(), from, endBit), plain) << "from " << from;
  }
}

TEST(Bzip2Stream, CombineStreamCrcRotatesAndAdds) {
  EXPECT_EQ(CombineStreamCrc(0, 0x12345678u), 0x12345678u);
  EXPECT_EQ(CombineStreamCrc(0x80000001u, 0), 0x00000003u);
  // The sum is rotated left by one bit and the block's CRC is put in by exclusive or. All ones
  // show the difference: exclusive or gives the complement of 0x2468ACF0, an arithmetic add would
  // give 0x2468ACEF.
  EXPECT_EQ(CombineStreamCrc(0x12345678u, 0xFFFFFFFFu), ~0x2468ACF0u);
}

// Writes a sequence of (bits, count) pairs and the copies of bit ranges of a
// source, mixed, and compares the result with the same bits set one by one.
TEST(Bzip2Stream, BitWriterPutsAndCopiesAtEveryAlignment) {
  const Bytes source = Noise(300, 3);
  std::unique_ptr<unsigned char[]> exactSource = ExactCopy(source);
  for (int lead = 0; lead < 8; ++lead) {
    for (uint64_t from = 0; from < 16; ++from) {
      // The counts stand on both sides of 8 and 56 bits, and go up to long copies. The furthest
      // read ends at bit 2015 of the source's 2400.
      for (uint64_t count : {0u, 1u, 7u, 8u, 9u, 55u, 56u, 57u, 64u, 200u, 1000u, 2000u}) {
        // Filled with 0xEE while the expected bytes start at zero, so the padding of the last byte
        // must be written as zeros and not left from the buffer.
        Bytes out(400, 0xEE);
        BitWriter writer(out.data(), out.size());
        Bytes expected(400, 0);
        uint64_t bit = 0;
        // Puts the top `lead` bits of 0x5A: for lead 3 that is 0x5A >> 5 = 2, the bits 010. This
        // moves the copy's start to each position in a byte.
        writer.Put(0x5A >> (8 - lead), lead);
        for (int i = 0; i < lead; ++i) SetBit(expected, bit++, ((0x5A >> (7 - i)) & 1) != 0);
        writer.CopyBits(exactSource.get(), from, count);
        for (uint64_t i = 0; i < count; ++i) SetBit(expected, bit++, BitAt(source, from + i));
        // Six bits after the copy show that it left the writer at the right bit.
        writer.Put(0x2B, 6);
        for (int i = 0; i < 6; ++i) SetBit(expected, bit++, ((0x2B >> (5 - i)) & 1) != 0);
        writer.Finish();
        ASSERT_FALSE(writer.Overflowed());
        ASSERT_EQ(writer.BytesUsed(), (bit + 7) / 8);
        ASSERT_EQ(Bytes(out.begin(), out.begin() + writer.BytesUsed()),
                  Bytes(expected.begin(), expected.begin() + writer.BytesUsed()))
            << "lead " << lead << ", from " << from << ", count " << count;
      }
    }
  }
}

TEST(Bzip2Stream, BitWriterRefusesWhatDoesNotFitAndKeepsWhatDid) {
  unsigned char out[3] = {0, 0, 0};
  // Three bytes hold 24 bits: 16 and 5 make 21, so the next 4 do not fit. After that even a single
  // bit is refused, although three are free.
  BitWriter writer(out, sizeof out);
  writer.Put(0xABCD, 16);
  writer.Put(0x1F, 5);
  EXPECT_FALSE(writer.Overflowed());
  writer.Put(0x7, 4);  // 25 bits: one too many
  EXPECT_TRUE(writer.Overflowed());
  writer.Put(0, 1);  // dropped as well
  EXPECT_EQ(writer.BitsUsed(), 21u);
  EXPECT_EQ(out[0], 0xAB);
  EXPECT_EQ(out[1], 0xCD);
  // The five ones fill the top of the last byte. They are in the buffer already, without a call to
  // Finish.
  EXPECT_EQ(out[2], 0xF8);

  const Bytes source = Noise(8, 1);
  BitWriter copier(out, sizeof out);
  // A copy that does not fit is refused as a whole: 25 bits into 24 leave none written.
  copier.CopyBits(source.data(), 3, 25);
  EXPECT_TRUE(copier.Overflowed());
  EXPECT_EQ(copier.BitsUsed(), 0u);
}

TEST(Bzip2Stream, BitWriterDroppingWholeBytesKeepsTheBitString) {
  const Bytes source = Noise(5000, 9);
  Bytes whole(5000), pieces;
  BitWriter reference(whole.data(), whole.size());
  // 1600 bits of room for 3424 in all, so the test works only if dropped bytes free their space.
  // The bits of an unfinished byte must stay: after 3 and 100 bits, 12 bytes move out and 7 bits
  // remain.
  unsigned char small[200];
  BitWriter writer(small, sizeof small);
  uint64_t from = 0;
  for (uint64_t count : {3u, 100u, 1001u, 13u, 800u, 1500u, 7u}) {
    reference.CopyBits(source.data(), from, count);
    writer.CopyBits(source.data(), from, count > 1000 ? 1000 : count);
    // Longer copies are split at 1000 bits with a drop between the parts, so the second part must
    // continue from the leftover bits.
    if (count > 1000) {
      pieces.insert(pieces.end(), small, small + writer.WholeBytes());
      writer.DropWholeBytes();
      writer.CopyBits(source.data(), from + 1000, count - 1000);
    }
    ASSERT_FALSE(writer.Overflowed());
    pieces.insert(pieces.end(), small, small + writer.WholeBytes());
    writer.DropWholeBytes();
    // Skipping five source bits each time shifts the source's alignment against the writer's.
    from += count + 5;
  }
  reference.Finish();
  writer.Finish();
  pieces.insert(pieces.end(), small, small + writer.BytesUsed());
  EXPECT_EQ(pieces, Bytes(whole.begin(), whole.begin() + reference.BytesUsed()));
}

// --- Against libbzip2 ---

bool Decompress(const Bytes& stream, size_t limit, Bytes* decoded) {
  decoded->resize(limit);
  unsigned size = static_cast<unsigned>(limit);
  int result = BZ2_bzBuffToBuffDecompress(
      reinterpret_cast<char*>(decoded->data()), &size,
      const_cast<char*>(reinterpret_cast<const char*>(stream.data())),
      static_cast<unsigned>(stream.size()), 0, 0);
  decoded->resize(size);
  return result == BZ_OK;
}

// Inputs that make streams of one or several blocks at level 1: noise,
// text-like bytes, long runs (a block holds far more than 100 kB of them).
Bytes MixedInput(size_t size, uint32_t seed) {
  Bytes input = Noise(size, seed);
  for (size_t i = 0; i < size; ++i) {
    // Stretches of 50000 bytes take turns: plain noise, the four letters a to d, and runs of 700
    // equal bytes.
    size_t region = (i / 50000) % 3;
    if (region == 1) input[i] = static_cast<unsigned char>('a' + (input[i] % 4));
    if (region == 2) input[i] = static_cast<unsigned char>((i / 700) & 0xFF);
  }
  return input;
}

struct StreamCase {
  const char* name;
  Bytes input;
  int level;
  // How many blocks libbzip2 is expected to make of the input.
  size_t blocks;
};

std::vector<StreamCase> StreamCases() {
  std::vector<StreamCase> cases;
  // No input gives no block: the stream is just header and trailer.
  cases.push_back({"empty", Bytes(), 1, 0});
  cases.push_back({"one byte", Bytes(1, 'x'), 9, 1});
  cases.push_back({"noise, four blocks", Noise(350000, 1), 1, 4});
  // bzip2 shortens runs before it fills a block, so the stretches of runs hardly count. About
  // 300000 of the 420000 bytes remain, which makes four blocks at level 1 and two at level 2.
  cases.push_back({"mixed, level 1", MixedInput(420000, 2), 1, 4});
  cases.push_back({"mixed, level 2", MixedInput(420000, 3), 2, 2});
  cases.push_back({"mixed, level 9, one block", MixedInput(300000, 4), 9, 1});
  // A run of 255 equal bytes takes 5 in the block, so a 100 kB block holds about 5 MB and 12 MB
  // need three.
  cases.push_back({"one byte repeated, blocks of 5 MB", Bytes(12000000, 0), 1, 3});
  return cases;
}

// The block starts of a stream, by scanning for the block magic.
std::vector<uint64_t> BlockStarts(const Bytes& stream, uint64_t endMagicBit) {
  std::vector<uint64_t> starts;
  // Starts after the stream header. With no block the search returns endMagicBit at once and the
  // list stays empty.
  uint64_t bit = FindBlockMagic(stream.data(), kStreamHeaderBits, endMagicBit);
  while (bit < endMagicBit) {
    starts.push_back(bit);
    bit = FindBlockMagic(stream.data(), bit + kMagicBits, endMagicBit);
  }
  return starts;
}

TEST(Bzip2Stream, StreamsOfLibbzip2SplitIntoBlocksThatDecodeAndJoinBackExactly) {
  for (const StreamCase& c : StreamCases()) {
    SCOPED_TRACE(c.name);
    const Bytes stream = Compress(c.input, c.level);
    ASSERT_EQ(StreamLevel(stream.data(), stream.size()), c.level);
    uint64_t endMagicBit = 0;
    uint32_t combined = 0;
    ASSERT_TRUE(FindStreamEnd(stream.data(), stream.size(), &endMagicBit, &combined));
    // endMagicBit is where the end magic begins; the trailer follows from there, rounded up to a
    // whole byte.
    EXPECT_EQ(stream.size(), (endMagicBit + kStreamTrailerBits + 7) / 8);
    std::vector<uint64_t> starts = BlockStarts(stream, endMagicBit);
    EXPECT_EQ(starts.size(), c.blocks);
    if (!starts.empty()) {
      EXPECT_EQ(starts[0], kStreamHeaderBits);
    }

    Bytes joined(stream.size() + 16);
    BitWriter writer(joined.data(), joined.size());
    StreamJoiner joiner(&writer, c.level);
    Bytes decodedAll;
    for (size_t k = 0; k < starts.size(); ++k) {
      uint64_t from = starts[k];
      // A block runs up to the next block's magic, the last one up to the end magic.
      uint64_t end = k + 1 < starts.size() ? starts[k + 1] : endMagicBit;
      // The helper gives the room to reserve; `written` then says how much of it the stream takes.
      Bytes one(StreamSizeForBlockBits(end - from));
      size_t written = 0;
      ASSERT_TRUE(WriteOneBlockStream(c.level, stream.data(), from, end, one.data(),
                                      one.size(), &written));
      one.resize(written);
      StreamBlock block;
      ASSERT_TRUE(FindSingleBlock(one.data(), one.size(), &block)) << "block " << k;
      EXPECT_EQ(block.endBit - block.fromBit, end - from);
      // A block's CRC stands in the 32 bits after its magic.
      EXPECT_EQ(block.crc, ReadBits(stream.data(), from + kMagicBits, 32));
      Bytes decoded;
      ASSERT_TRUE(Decompress(one, c.input.size() + 1, &decoded)) << "block " << k;
      decodedAll.insert(decodedAll.end(), decoded.begin(), decoded.end());
      // The joiner takes each block from its one-block stream, where it may have another bit
      // alignment than in the original. The order matters, since the combined CRC rotates with
      // each block.
      ASSERT_TRUE(joiner.AddBlock(one.data(), block.fromBit, block.endBit));
    }
    ASSERT_TRUE(joiner.Finish());
    EXPECT_EQ(joiner.CombinedCrc(), combined);
    EXPECT_TRUE(vh_test::SameBytes(decodedAll, c.input));
    joined.resize(writer.BytesUsed());
    // Equal to the last bit, padding included, not merely a stream that decodes to the same input.
    EXPECT_TRUE(vh_test::SameBytes(joined, stream));
  }
}

TEST(Bzip2Stream, FindStreamEndAtEveryPaddingAndRefusesDamage) {
  // Inputs of growing size give streams ending with each padding 0..7.
  bool seen[8] = {};
  for (uint32_t size = 1; size < 400; ++size) {
    Bytes stream = Compress(Noise(size, size), 1);
    uint64_t endMagicBit = 0;
    uint32_t combined = 0;
    ASSERT_TRUE(FindStreamEnd(stream.data(), stream.size(), &endMagicBit, &combined)) << size;
    uint64_t padding = stream.size() * 8 - endMagicBit - kStreamTrailerBits;
    ASSERT_LT(padding, 8u);
    seen[padding] = true;
    // With one block the combined CRC is that block's own, because combining starts from 0.
    EXPECT_EQ(combined, ReadBits(stream.data(), kStreamHeaderBits + kMagicBits, 32));
    // The trailer is found by the end magic, not by position: one flipped
    // bit in it, a byte cut off or one added refuses the stream.
    Bytes badMagic = stream;
    // The trailer is 80 bits before at most 7 of padding, so the eighth byte from the end is
    // always within the end magic and the third from the end within the CRC.
    badMagic[stream.size() - 8] ^= 0x10;
    Bytes badCrc = stream;
    badCrc[stream.size() - 3] ^= 0x10;
    Bytes cut(stream.begin(), stream.end() - 1);
    Bytes longer = stream;
    longer.push_back(0);
    // badCrc is not in this list, as its end magic is whole. It is tried below with
    // FindSingleBlock, where the stored sum no longer matches the block's CRC.
    for (const Bytes* bad : {&badMagic, &cut, &longer}) {
      EXPECT_FALSE(FindStreamEnd(bad->data(), bad->size(), &endMagicBit, &combined)) << size;
    }
    StreamBlock block;
    EXPECT_TRUE(FindSingleBlock(stream.data(), stream.size(), &block)) << size;
    EXPECT_FALSE(FindSingleBlock(badCrc.data(), badCrc.size(), &block)) << size;
  }
  // Proves that the sizes above really produced each padding.
  for (int padding = 0; padding < 8; ++padding) EXPECT_TRUE(seen[padding]) << padding;
}

TEST(Bzip2Stream, HeadersOtherThanLibbzip2sAreRefused) {
  const char* headers[] = {"BZh0", "BZhA", "BZ0", "bZh9", "BZH9", "BZh"};
  for (const char* header : headers) {
    Bytes stream = Compress(Bytes(10, 'a'), 9);
    std::memcpy(stream.data(), header, std::strlen(header) < 4 ? std::strlen(header) : 4);
    // Names of three characters are passed as three bytes, so "BZh" is a right start with its
    // level digit cut off.
    size_t size = std::strlen(header) < 4 ? 3 : stream.size();
    uint64_t endMagicBit;
    uint32_t combined;
    EXPECT_EQ(StreamLevel(stream.data(), size), 0) << header;
    EXPECT_FALSE(FindStreamEnd(stream.data(), size, &endMagicBit, &combined)) << header;
  }
  unsigned char out[64];
  BitWriter writer(out, sizeof out);
  // Level 10 is outside 1 to 9. The 64 bytes are ample for an empty stream, so it is the level
  // that makes Finish fail.
  StreamJoiner joiner(&writer, 10);
  EXPECT_FALSE(joiner.Finish());
}

}  // namespace
