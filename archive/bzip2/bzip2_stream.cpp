#include "archive/bzip2/bzip2_stream.h"

namespace {

// A block magic at bit 8i+s (s = 0..7) covers bytes i+1 to i+5 whole, and
// for each shift s they hold fixed values. Of any four consecutive byte
// positions one is a multiple of 4, so every magic has two of its whole
// bytes, one of the pairs (i+1+k, i+2+k) for k = 0..3, starting at a
// multiple of 4. The 32 first bytes of these pairs are all different, so a
// byte names at most one (k, s): the table holds 8k + s + 1 for it, 0 for a
// byte that starts no pair; a second table holds the pair's second byte for
// each value, and for 0 a value no byte has, so that a scan of one pair in
// four bytes takes one branch per pair and verifies only the rare
// candidates.
// Byte i+1+index (index 0 to 4) of a block magic at bit 8i+shift.
constexpr unsigned MagicByte(int shift, int index) {
  return static_cast<unsigned>(kBlockMagic >> (32 + shift - 8 * index)) & 0xFF;
}

struct MagicFilter {
  unsigned char pair[256];
  unsigned short second[33];
};

constexpr MagicFilter MakeMagicFilter() {
  MagicFilter filter{};
  filter.second[0] = 0x100;
  for (int k = 0; k < 4; ++k) {
    for (int shift = 0; shift < 8; ++shift) {
      filter.pair[MagicByte(shift, k)] = static_cast<unsigned char>(8 * k + shift + 1);
      filter.second[8 * k + shift + 1] = static_cast<unsigned short>(MagicByte(shift, k + 1));
    }
  }
  return filter;
}

constexpr MagicFilter kMagicFilter = MakeMagicFilter();

// The table's promise: no two (k, s) share a first byte.
constexpr bool FirstBytesDiffer() {
  for (int a = 0; a < 32; ++a) {
    for (int b = a + 1; b < 32; ++b) {
      if (MagicByte(a & 7, a >> 3) == MagicByte(b & 7, b >> 3)) return false;
    }
  }
  return true;
}
static_assert(FirstBytesDiffer(), "a byte starts the pair of one (k, shift) at most");

// Eight bytes from `bytes`, the first as the most significant.
inline uint64_t LoadBigEndian64(const unsigned char* bytes) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | bytes[i];
  return value;
}

constexpr uint32_t kHeaderBZh = 0x425A6800;  // "BZh" and room for the digit

}  // namespace

uint64_t ReadBits(const unsigned char* data, uint64_t bitOffset, int count) {
  if (count <= 0) return 0;
  const unsigned char* bytes = data + (bitOffset >> 3);
  int skip = static_cast<int>(bitOffset & 7);
  int byteCount = (skip + count + 7) >> 3;
  uint64_t value = 0;
  for (int i = 0; i < byteCount; ++i) value = (value << 8) | bytes[i];
  value >>= byteCount * 8 - skip - count;
  return value & ((uint64_t{1} << count) - 1);
}

uint64_t FindBlockMagic(const unsigned char* data, uint64_t fromBit, uint64_t endBit) {
  if (endBit < fromBit || endBit - fromBit < static_cast<uint64_t>(kMagicBits)) {
    return endBit;
  }
  const uint64_t lastStart = endBit - kMagicBits;
  const uint64_t firstByte = fromBit >> 3;
  const uint64_t lastByte = lastStart >> 3;
  // A magic starting in byte i has its pair at the multiple of 4 among
  // i+1..i+4; pairs up to lastByte + 4 (and the byte after) lie before
  // endBit. Samples in order give candidates in order.
  for (uint64_t j = (firstByte + 4) & ~uint64_t{3}; j <= lastByte + 4; j += 4) {
    const unsigned code = kMagicFilter.pair[data[j]];
    if (kMagicFilter.second[code] != data[j + 1]) continue;
    const int k = static_cast<int>((code - 1) >> 3);
    const int shift = static_cast<int>((code - 1) & 7);
    if (j < static_cast<uint64_t>(1 + k)) continue;
    const uint64_t candidate = (j - 1 - static_cast<uint64_t>(k)) * 8 + static_cast<uint64_t>(shift);
    if (candidate < fromBit) continue;
    if (candidate > lastStart) return endBit;
    if (ReadBits(data, candidate, kMagicBits) == kBlockMagic) return candidate;
  }
  return endBit;
}

uint32_t CombineStreamCrc(uint32_t combined, uint32_t blockCrc) {
  return ((combined << 1) | (combined >> 31)) ^ blockCrc;
}

BitWriter::BitWriter(unsigned char* buffer, size_t capacity)
    : buffer_(buffer), capacity_(capacity) {}

bool BitWriter::Reserve(uint64_t bitCount) {
  if (overflowed_) return false;
  uint64_t needed = (bitPos_ + bitCount + 7) / 8;
  if (needed > capacity_) {
    overflowed_ = true;
    return false;
  }
  return true;
}

void BitWriter::Put(uint64_t bits, int count) {
  if (count <= 0 || !Reserve(static_cast<uint64_t>(count))) return;
  unsigned char* out = buffer_ + (bitPos_ >> 3);
  int used = static_cast<int>(bitPos_ & 7);
  // The new bits at the top of a word, after the bits already in *out.
  uint64_t word = (bits << (64 - count)) >> used;
  int byteCount = (used + count + 7) >> 3;
  unsigned char firstByte = static_cast<unsigned char>(word >> 56);
  out[0] = used != 0 ? static_cast<unsigned char>(out[0] | firstByte) : firstByte;
  for (int i = 1; i < byteCount; ++i) {
    out[i] = static_cast<unsigned char>(word >> (56 - 8 * i));
  }
  bitPos_ += static_cast<uint64_t>(count);
}

void BitWriter::CopyBits(const unsigned char* src, uint64_t fromBit, uint64_t bitCount) {
  if (bitCount == 0 || !Reserve(bitCount)) return;
  // 56 bits at a time, loaded as whole words while eight bytes remain
  // inside the source's bits; the same loop serves both alignments (one
  // path is smaller than a separate byte copy for equal alignments, and
  // the copy is a small part of a block's time either way).
  const uint64_t srcEndByte = (fromBit + bitCount + 7) >> 3;
  while (bitCount >= 56 && (fromBit >> 3) + 8 <= srcEndByte) {
    uint64_t word = LoadBigEndian64(src + (fromBit >> 3));
    int skip = static_cast<int>(fromBit & 7);
    Put((word >> (8 - skip)) & ((uint64_t{1} << 56) - 1), 56);
    fromBit += 56;
    bitCount -= 56;
  }
  while (bitCount > 0) {
    int part = bitCount > 56 ? 56 : static_cast<int>(bitCount);
    Put(ReadBits(src, fromBit, part), part);
    fromBit += static_cast<uint64_t>(part);
    bitCount -= static_cast<uint64_t>(part);
  }
}

void BitWriter::Finish() { bitPos_ = (bitPos_ + 7) & ~uint64_t{7}; }

void BitWriter::DropWholeBytes() {
  if ((bitPos_ & 7) != 0) buffer_[0] = buffer_[bitPos_ >> 3];
  bitPos_ &= 7;
}

int StreamLevel(const unsigned char* stream, size_t size) {
  if (size < 4 || (ReadBits(stream, 0, 24) << 8) != kHeaderBZh) return 0;
  if (stream[3] < '1' || stream[3] > '9') return 0;
  return stream[3] - '0';
}

bool FindStreamEnd(const unsigned char* stream, size_t size,
                   uint64_t* endMagicBit, uint32_t* combinedCrc) {
  if (StreamLevel(stream, size) == 0) return false;
  const uint64_t totalBits = static_cast<uint64_t>(size) * 8;
  if (totalBits < kStreamHeaderBits + kStreamTrailerBits) return false;
  // The padding is 0 to 7 zero bits. The end magic overlaps no shifted
  // copy of itself by 1 to 7 bits, so at most one padding fits.
  for (int padding = 0; padding < 8; ++padding) {
    uint64_t magicBit = totalBits - kStreamTrailerBits - static_cast<uint64_t>(padding);
    if (magicBit < kStreamHeaderBits) break;
    if ((stream[size - 1] & ((1u << padding) - 1)) != 0) continue;
    if (ReadBits(stream, magicBit, kMagicBits) != kEndMagic) continue;
    *endMagicBit = magicBit;
    *combinedCrc = static_cast<uint32_t>(ReadBits(stream, magicBit + kMagicBits, 32));
    return true;
  }
  return false;
}

bool FindSingleBlock(const unsigned char* stream, size_t size, StreamBlock* block) {
  uint64_t endMagicBit;
  uint32_t combined;
  if (!FindStreamEnd(stream, size, &endMagicBit, &combined)) return false;
  if (endMagicBit < kStreamHeaderBits + kMagicBits + 32) return false;
  if (ReadBits(stream, kStreamHeaderBits, kMagicBits) != kBlockMagic) return false;
  uint32_t crc = static_cast<uint32_t>(ReadBits(stream, kStreamHeaderBits + kMagicBits, 32));
  if (CombineStreamCrc(0, crc) != combined) return false;
  block->fromBit = kStreamHeaderBits;
  block->endBit = endMagicBit;
  block->crc = crc;
  return true;
}

size_t StreamSizeForBlockBits(uint64_t blockBits) {
  return static_cast<size_t>((kStreamHeaderBits + blockBits + kStreamTrailerBits + 7) / 8);
}

StreamJoiner::StreamJoiner(BitWriter* out, int level) : out_(out) {
  if (level < 1 || level > 9) {
    badLevel_ = true;
    return;
  }
  out_->Put(kHeaderBZh | static_cast<uint32_t>('0' + level), 32);
}

bool StreamJoiner::AddBlock(const unsigned char* data, uint64_t fromBit, uint64_t endBit) {
  if (badLevel_ || endBit < fromBit || endBit - fromBit < static_cast<uint64_t>(kMagicBits) + 32) {
    return false;
  }
  uint32_t crc = static_cast<uint32_t>(ReadBits(data, fromBit + kMagicBits, 32));
  out_->CopyBits(data, fromBit, endBit - fromBit);
  if (out_->Overflowed()) return false;
  combined_ = CombineStreamCrc(combined_, crc);
  return true;
}

bool StreamJoiner::Finish() {
  if (badLevel_) return false;
  out_->Put(kEndMagic, kMagicBits);
  out_->Put(combined_, 32);
  out_->Finish();
  return !out_->Overflowed();
}

bool WriteOneBlockStream(int level, const unsigned char* data, uint64_t fromBit,
                         uint64_t endBit, unsigned char* out, size_t capacity,
                         size_t* written) {
  BitWriter writer(out, capacity);
  StreamJoiner joiner(&writer, level);
  if (!joiner.AddBlock(data, fromBit, endBit) || !joiner.Finish()) return false;
  *written = writer.BytesUsed();
  return true;
}
