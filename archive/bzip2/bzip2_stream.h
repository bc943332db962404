// The bit-level layout of bzip2 streams, for cutting a stream into blocks
// and joining blocks into a stream without decoding them.
//
// A stream as libbzip2 writes it, most significant bit first throughout:
//   "BZh" and the level digit '1'..'9'          32 bits (byte aligned)
//   each block: the 48-bit block magic, its 32-bit CRC, then its Huffman
//     coded data; blocks follow each other at any bit offset
//   the 48-bit end magic, the stream's 32-bit combined CRC
//   zero bits up to the next byte boundary
// The combined CRC folds the blocks' CRCs in order with CombineStreamCrc,
// starting from 0. A block's bits run from its magic to the next block's
// magic (or the end magic), so blocks can be moved between streams as bit
// strings.
//
// No allocation, no library calls: this goes into the updater.
#ifndef VARNHOLT_ARCHIVE_BZIP2_STREAM_H
#define VARNHOLT_ARCHIVE_BZIP2_STREAM_H

#include <cstddef>
#include <cstdint>

constexpr uint64_t kBlockMagic = 0x314159265359;
constexpr uint64_t kEndMagic = 0x177245385090;
constexpr int kMagicBits = 48;
constexpr uint64_t kStreamHeaderBits = 32;
// The end magic and the combined CRC.
constexpr uint64_t kStreamTrailerBits = 48 + 32;

// `count` bits (0 to 56) starting at `bitOffset`, the first of them as the
// most significant. Reads only the bytes that hold those bits.
uint64_t ReadBits(const unsigned char* data, uint64_t bitOffset, int count);

// The bit offset of the first block magic that starts in
// [fromBit, endBit - 48], or `endBit` if there is none. Any bit offset may
// hold one, also by chance inside a block's coded data.
uint64_t FindBlockMagic(const unsigned char* data, uint64_t fromBit, uint64_t endBit);

// The stream's combined CRC after one more block.
uint32_t CombineStreamCrc(uint32_t combined, uint32_t blockCrc);

// Writes bits into a caller's buffer of `capacity` bytes. A write that does
// not fit writes nothing and marks the writer overflowed; later writes are
// dropped. Bits after the last one written in the current byte are zero.
class BitWriter {
 public:
  BitWriter(unsigned char* buffer, size_t capacity);

  // The low `count` bits (0 to 56) of `bits`, the most significant first.
  void Put(uint64_t bits, int count);
  // `bitCount` bits of `src` from bit `fromBit`; reads only the bytes that
  // hold them.
  void CopyBits(const unsigned char* src, uint64_t fromBit, uint64_t bitCount);
  // Zero bits up to the next byte boundary.
  void Finish();

  bool Overflowed() const { return overflowed_; }
  uint64_t BitsUsed() const { return bitPos_; }
  // Bytes touched so far, a partly written last byte included.
  size_t BytesUsed() const { return static_cast<size_t>((bitPos_ + 7) / 8); }
  // Bytes wholly written so far.
  size_t WholeBytes() const { return static_cast<size_t>(bitPos_ / 8); }
  // Forgets the whole bytes (once the caller has taken them): a partly
  // written last byte moves to the front of the buffer.
  void DropWholeBytes();

 private:
  bool Reserve(uint64_t bitCount);

  unsigned char* buffer_;
  size_t capacity_;
  uint64_t bitPos_ = 0;
  bool overflowed_ = false;
};

// In a complete stream (as libbzip2 writes it, nothing after it): the bit
// offset where the end magic begins and the combined CRC that follows it.
// False if the stream has no valid header or does not end that way.
bool FindStreamEnd(const unsigned char* stream, size_t size,
                   uint64_t* endMagicBit, uint32_t* combinedCrc);

// A block's place in a stream: [fromBit, endBit) from its magic up to where
// the next block or the end magic begins.
struct StreamBlock {
  uint64_t fromBit;
  uint64_t endBit;
  uint32_t crc;  // the block's CRC, stored after its magic
};

// The block of a stream that holds exactly one (libbzip2's output for an
// input that fits one block): its bits and CRC. False unless the stream is
// complete, begins with a block magic and its combined CRC is the block's.
bool FindSingleBlock(const unsigned char* stream, size_t size, StreamBlock* block);

// The level digit of a stream's header (1 to 9), or 0 if it is no header.
int StreamLevel(const unsigned char* stream, size_t size);

// Bytes of a stream holding blocks of `blockBits` bits in all.
size_t StreamSizeForBlockBits(uint64_t blockBits);

// Joins blocks into one stream: the header, each block's bits back to back,
// the end magic, the combined CRC, padding. The writer may be emptied with
// DropWholeBytes between blocks.
class StreamJoiner {
 public:
  // Writes the header for `level`; any other level than 1 to 9 makes every
  // later call fail.
  StreamJoiner(BitWriter* out, int level);
  // Appends the block [fromBit, endBit) of `data`; its CRC is read from
  // the 32 bits after its magic. Blocks of fewer than 80 bits are refused.
  bool AddBlock(const unsigned char* data, uint64_t fromBit, uint64_t endBit);
  // The end magic, the combined CRC and padding. False if anything did not
  // fit the writer.
  bool Finish();
  uint32_t CombinedCrc() const { return combined_; }

 private:
  BitWriter* out_;
  uint32_t combined_ = 0;
  bool badLevel_ = false;
};

// A one-block stream holding the block [fromBit, endBit) of `data`, the way
// libbzip2 would write it alone: into `out` (StreamSizeForBlockBits bytes
// are enough), its size in `*written`.
bool WriteOneBlockStream(int level, const unsigned char* data, uint64_t fromBit,
                         uint64_t endBit, unsigned char* out, size_t capacity,
                         size_t* written);

#endif
