#include "archive/bzip2/bzip2_block_cutter.h"

#include <cstring>

namespace {

inline uint64_t LoadLittleEndian64(const unsigned char* bytes) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// Nonzero exactly when some byte of `value` is zero.
inline uint64_t HasZeroByte(uint64_t value) {
  return (value - 0x0101010101010101ULL) & ~value & 0x8080808080808080ULL;
}

// libbzip2's add_pair_to_block without the checksum and the byte map.
inline size_t WriteRunAt(unsigned char* block, size_t size, unsigned byte, unsigned length) {
  unsigned char value = static_cast<unsigned char>(byte);
  unsigned written = length < 4 ? length : 4;
  for (unsigned i = 0; i < written; ++i) block[size++] = value;
  if (length >= 4) block[size++] = static_cast<unsigned char>(length - 4);
  return size;
}

}  // namespace

Bzip2BlockCutter::Bzip2BlockCutter(int level)
    : capacity_(100000 * static_cast<size_t>(level)), limit_(capacity_ - 19) {}

void Bzip2BlockCutter::StartBlock(unsigned char* block) {
  block_ = block;
  size_ = 0;
}

void Bzip2BlockCutter::WriteRun() { size_ = WriteRunAt(block_, size_, runByte_, runLength_); }

size_t Bzip2BlockCutter::Take(const unsigned char* bytes, size_t count) {
  unsigned char* block = block_;
  size_t size = size_;
  unsigned runByte = runByte_;
  unsigned runLength = runLength_;
  size_t taken = 0;
  while (taken < count && size < limit_) {
    // The common case eight bytes at a time: a run of one in progress and
    // no byte equal to the one before it, so each byte writes the one
    // before it. The block has room for all eight before its limit.
    if (runLength == 1 && count - taken >= 8 && limit_ - size >= 8) {
      uint64_t word = LoadLittleEndian64(bytes + taken);
      uint64_t previous = (word << 8) | runByte;
      if (HasZeroByte(word ^ previous) == 0) {
        block[size] = static_cast<unsigned char>(runByte);
        std::memcpy(block + size + 1, bytes + taken, 7);
        size += 8;
        runByte = bytes[taken + 7];
        taken += 8;
        continue;
      }
    }
    unsigned byte = bytes[taken++];
    if (byte != runByte && runLength == 1) {
      block[size++] = static_cast<unsigned char>(runByte);
      runByte = byte;
    } else if (byte != runByte || runLength == 255) {
      if (runByte < 256) size = WriteRunAt(block, size, runByte, runLength);
      runByte = byte;
      runLength = 1;
    } else {
      ++runLength;
    }
  }
  size_ = size;
  runByte_ = runByte;
  runLength_ = runLength;
  return taken;
}

void Bzip2BlockCutter::FlushRun() {
  if (runByte_ < 256) WriteRun();
  runByte_ = 256;
  runLength_ = 0;
}

Bzip2BlockExpander::Bzip2BlockExpander(const unsigned char* block, size_t size)
    : block_(block), size_(size) {}

size_t Bzip2BlockExpander::Next(unsigned char* out, size_t capacity) {
  size_t filled = 0;
  while (filled < capacity) {
    if (pendingRepeat_ > 0) {
      size_t part = capacity - filled < pendingRepeat_ ? capacity - filled : pendingRepeat_;
      std::memset(out + filled, static_cast<int>(repeatByte_), part);
      filled += part;
      pendingRepeat_ -= static_cast<unsigned>(part);
      continue;
    }
    if (pos_ == size_) break;
    unsigned byte = block_[pos_++];
    if (equalCount_ == 4) {
      // The count byte after four equal bytes; the next byte starts afresh.
      pendingRepeat_ = byte;
      repeatByte_ = lastByte_;
      lastByte_ = 256;
      equalCount_ = 0;
      continue;
    }
    out[filled++] = static_cast<unsigned char>(byte);
    if (byte == lastByte_) {
      ++equalCount_;
    } else {
      lastByte_ = byte;
      equalCount_ = 1;
    }
  }
  return filled;
}
