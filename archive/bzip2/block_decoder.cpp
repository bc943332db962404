#include "archive/bzip2/block_decoder.h"

#include <bzlib.h>

#include <cstring>
#include <new>

#include "archive/bzip2/bzip2_stream.h"
#include "archive/bzip2/library_memory.h"

namespace {

constexpr uint32_t kFeedSize = 16 * 1024;
// A block's bits between two magics: far beyond what one block can hold
// (libbzip2's largest come to some 2.5 MB), so that counts of the framed
// stream fit 32 bits; a stretch as long as this is no block of the chain.
constexpr uint64_t kMostBlockBits = uint64_t{1} << 31;

}  // namespace

// The framed stream, byte by byte: the header ("BZh" and the level), the
// block's bits shifted to whole bytes, then its tail: the block's last 0 to
// 7 bits and the magic that follows the block in the stream (the end magic
// with the block's CRC as the combined CRC after the last block), padded
// with zero bits.
struct BlockDecoder::State {
  bz_stream bz;
  bool running = false;  // between BZ2_bzDecompressInit and End
  LibraryMemory memory;  // kept from block to block
  unsigned char feed[kFeedSize];
  // The block being framed.
  unsigned char header[4];
  const unsigned char* first = nullptr;  // the byte holding the block's first bit
  int shift = 0;                         // of that bit in it
  uint32_t blockBits = 0;   // below kMostBlockBits
  uint32_t wholeBytes = 0;  // of the block's bits, in whole bytes
  bool lastBlock = false;
  unsigned char tail[12];
  uint32_t tailBytes = 0;
  uint32_t framed = 0;       // bytes of the framed stream put into the feed
  uint32_t bytesHanded = 0;  // feed bytes given to the library
  // The block's first byte is out: the library may read past the block.
  bool begun = false;

  void End() {
    if (running) BZ2_bzDecompressEnd(&bz);
    running = false;
  }
  bool Start(int blockLevel, const unsigned char* bytes, uint64_t from,
             uint64_t end, bool last);
  void Refill();
  uint32_t FramedBytes() const { return 4 + wholeBytes + tailBytes; }
  // The framed bytes up to the one that holds the block's last bit: all the
  // library gets until the block's first byte is out.
  uint32_t BlockBytes() const { return 4 + (blockBits + 7) / 8; }
  uint32_t FeedLimit() const { return begun ? FramedBytes() : BlockBytes(); }
  bool AllHanded() const { return framed == FramedBytes() && bz.avail_in == 0; }
  // Did the library use only bytes of the header and the block's own bits?
  bool UsedOnlyOwnBits() const {
    uint32_t used = bytesHanded - bz.avail_in;
    return used <= (kStreamHeaderBits + blockBits) / 8;
  }
};

namespace {

// `count` bytes of the bits from bit `shift` (0 to 7) of `from` on; reads
// the byte after the last one only for a shift.
void ShiftedCopy(unsigned char* out, const unsigned char* from, uint32_t count, int shift) {
  if (shift == 0) {
    std::memcpy(out, from, count);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    out[i] = static_cast<unsigned char>(from[i] << shift | from[i + 1] >> (8 - shift));
  }
}

}  // namespace

bool BlockDecoder::State::Start(int blockLevel, const unsigned char* bytes,
                                uint64_t from, uint64_t end, bool last) {
  End();
  std::memset(&bz, 0, sizeof bz);
  bz.bzalloc = LibraryMemory::Allocate;
  bz.bzfree = LibraryMemory::Free;
  bz.opaque = &memory;
  if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) return false;
  running = true;
  header[0] = 'B';
  header[1] = 'Z';
  header[2] = 'h';
  header[3] = static_cast<unsigned char>('0' + blockLevel);
  first = bytes + (from >> 3);
  shift = static_cast<int>(from & 7);
  blockBits = static_cast<uint32_t>(end - from);
  wholeBytes = blockBits >> 3;
  lastBlock = last;
  // The tail: the block's last bits at the low end of a byte and what
  // follows them, read from the bit where those last bits begin.
  const int lastBits = static_cast<int>(blockBits & 7);
  const uint32_t crc =
      CombineStreamCrc(0, static_cast<uint32_t>(ReadBits(bytes, from + kMagicBits, 32)));
  const unsigned char ending[12] = {
      static_cast<unsigned char>(ReadBits(bytes, end - lastBits, lastBits)),
      0x17, 0x72, 0x45, 0x38, 0x50, 0x90,  // kEndMagic
      static_cast<unsigned char>(crc >> 24), static_cast<unsigned char>(crc >> 16),
      static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc), 0};
  const unsigned char between[8] = {ending[0], 0x31, 0x41, 0x59, 0x26, 0x53, 0x59, 0};
  static_assert(kEndMagic == 0x177245385090 && kBlockMagic == 0x314159265359,
                "the magics' bytes above");
  const unsigned char* after = last ? ending : between;
  // Another block: its magic alone, so that the library, the block's CRC
  // checked, reads it and waits for more.
  tailBytes = last ? 10 : 6;
  if (lastBits == 0) {
    ShiftedCopy(tail, after + 1, tailBytes, 0);
  } else {
    ShiftedCopy(tail, after, tailBytes + 1, 8 - lastBits);
    ++tailBytes;
  }
  framed = 0;
  bytesHanded = 0;
  begun = false;
  return true;
}

// With the feed used up: puts the framed stream's next bytes into it, up
// to the block's last bit until the block's first byte is out.
void BlockDecoder::State::Refill() {
  const uint32_t limit = FeedLimit();
  uint32_t n = 0;
  for (; framed < 4; ++framed) feed[n++] = header[framed];
  uint32_t body = framed - 4;
  if (body < wholeBytes) {
    uint32_t left = wholeBytes - body;
    uint32_t count = left < kFeedSize - n ? left : kFeedSize - n;
    ShiftedCopy(feed + n, first + body, count, shift);
    n += count;
    framed += count;
    body += count;
  }
  while (n < kFeedSize && framed < limit && body >= wholeBytes) {
    feed[n++] = tail[body - wholeBytes];
    ++body;
    ++framed;
  }
  bz.next_in = reinterpret_cast<char*>(feed);
  bz.avail_in = n;
  bytesHanded += n;
}

BlockDecoder::~BlockDecoder() { Release(); }

void BlockDecoder::Release() {
  if (state_ != nullptr) state_->End();
  delete state_;
  state_ = nullptr;
}

BlockStatus BlockDecoder::Begin(int level, const unsigned char* data, uint64_t fromBit,
                                uint64_t endBit, bool lastBlock) {
  if (level < 1 || level > 9 || endBit < fromBit + kMagicBits + 32 ||
      endBit - fromBit >= kMostBlockBits) {
    return BlockStatus::kDoubt;
  }
  if (state_ == nullptr) state_ = new (std::nothrow) State;
  // The library's start, with valid arguments, fails only for want of memory.
  if (state_ == nullptr || !state_->Start(level, data, fromBit, endBit, lastBlock)) {
    return BlockStatus::kNoMemory;
  }
  return BlockStatus::kMore;
}

BlockStatus BlockDecoder::Read(unsigned char* out, uint32_t count,
                               uint32_t* produced) {
  State& s = *state_;
  s.bz.next_out = reinterpret_cast<char*>(out);
  s.bz.avail_out = count;
  for (;;) {
    if (s.bz.avail_in == 0 && s.framed < s.FeedLimit()) s.Refill();
    int result = BZ2_bzDecompress(&s.bz);
    *produced = count - s.bz.avail_out;
    if (*produced > 0) s.begun = true;
    if (result == BZ_STREAM_END) {
      s.End();
      return s.lastBlock && s.AllHanded() ? BlockStatus::kEnded : BlockStatus::kDoubt;
    }
    if (result == BZ_DATA_ERROR) {
      return s.UsedOnlyOwnBits() ? BlockStatus::kDamaged : BlockStatus::kReadsPast;
    }
    if (result == BZ_MEM_ERROR) return BlockStatus::kNoMemory;
    if (result != BZ_OK) return BlockStatus::kDoubt;
    if (s.bz.avail_out == 0) return BlockStatus::kMore;
    if (s.bz.avail_in != 0) return BlockStatus::kDoubt;
    // Wanting more before the block's first byte: its coded data goes on
    // past its end bit.
    if (!s.begun && s.framed == s.BlockBytes()) return BlockStatus::kReadsPast;
    // Waiting after all of the tail: past the next block's magic, read
    // right after the block's last bit (a magic read from any other bit
    // fails at once).
    if (s.AllHanded()) return s.lastBlock ? BlockStatus::kReadsPast : BlockStatus::kEnded;
  }
}
