#include "archive/bzip2/bzip2_blocks.h"

#include "archive/bzip2/bzip2_stream.h"

// The padding is 0 to 7 zero bits. The end magic overlaps no copy of
// itself shifted by 1 to 7 bits, so at most one padding fits.
bool FindStreamTrailer(const unsigned char* tail, size_t size,
                       uint64_t* endMagicBit, uint32_t* combinedCrc) {
  const uint64_t totalBits = static_cast<uint64_t>(size) * 8;
  for (int padding = 0; padding < 8; ++padding) {
    if (totalBits < kStreamTrailerBits + static_cast<uint64_t>(padding)) break;
    uint64_t magicBit = totalBits - kStreamTrailerBits - static_cast<uint64_t>(padding);
    if ((tail[size - 1] & ((1u << padding) - 1)) != 0) continue;
    if (ReadBits(tail, magicBit, kMagicBits) != kEndMagic) continue;
    *endMagicBit = magicBit;
    *combinedCrc = static_cast<uint32_t>(ReadBits(tail, magicBit + kMagicBits, 32));
    return true;
  }
  return false;
}

uint64_t FindLastEndMagic(const unsigned char* data, uint64_t fromBit, uint64_t endBit) {
  if (endBit < fromBit || endBit - fromBit < kStreamTrailerBits) return endBit;
  for (uint64_t bit = endBit - kStreamTrailerBits + 1; bit-- > fromBit;) {
    if (ReadBits(data, bit, kMagicBits) == kEndMagic) return bit;
  }
  return endBit;
}
