#include "archive/bzip2/bzip2_block_cutter.h"

#include <cstring>

namespace {

// One load, where a loop over the bytes would be eight.
inline uint64_t LoadLittleEndian64(const unsigned char* bytes) {
  uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  value = __builtin_bswap64(value);
#endif
  return value;
}

// Nonzero exactly when some byte of `value` is zero. The lowest bit set is
// then that of the first zero byte: a borrow can only mark bytes above it.
inline uint64_t HasZeroByte(uint64_t value) {
  return (value - 0x0101010101010101ULL) & ~value & 0x8080808080808080ULL;
}

// How many of the eight bytes at `bytes` come before the first one equal
// to the byte before it (`previous` before the first); 8 when none does.
inline size_t BytesBeforeRepeat(const unsigned char* bytes, unsigned previous) {
  uint64_t word = LoadLittleEndian64(bytes);
  uint64_t repeats = HasZeroByte(word ^ ((word << 8) | previous));
  return repeats == 0 ? 8 : static_cast<size_t>(__builtin_ctzll(repeats)) / 8;
}

// How many of the first `most` bytes equal `byte`, compared eight at a time.
inline size_t EqualBytes(const unsigned char* bytes, size_t most, unsigned byte) {
  const uint64_t all = 0x0101010101010101ULL * byte;
  size_t equal = 0;
  while (most - equal >= 8) {
    uint64_t differ = LoadLittleEndian64(bytes + equal) ^ all;
    if (differ != 0) return equal + static_cast<size_t>(__builtin_ctzll(differ)) / 8;
    equal += 8;
  }
  while (equal < most && bytes[equal] == byte) ++equal;
  return equal;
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
    // Eight bytes at a time while a run of one is in progress: each byte
    // that differs from the one before it writes that one. The block has
    // room for all eight before its limit.
    if (runLength == 1 && count - taken >= 8 && limit_ - size >= 8) {
      size_t single = BytesBeforeRepeat(bytes + taken, runByte);
      if (single > 0) {
        // All seven are copied; those past `single` are written over next.
        block[size] = static_cast<unsigned char>(runByte);
        std::memcpy(block + size + 1, bytes + taken, 7);
        size += single;
        runByte = bytes[taken + single - 1];
        taken += single;
        continue;
      }
    }
    unsigned byte = bytes[taken];
    if (byte == runByte && runLength < 255) {
      // The run goes on; it writes nothing until it ends, so the block's
      // size stays below the limit for each of its bytes.
      size_t most = count - taken < 255 - runLength ? count - taken : 255 - runLength;
      size_t equal = EqualBytes(bytes + taken, most, byte);
      runLength += static_cast<unsigned>(equal);
      taken += equal;
      continue;
    }
    ++taken;
    if (runLength == 1) {
      block[size++] = static_cast<unsigned char>(runByte);
    } else if (runByte < 256) {
      size = WriteRunAt(block, size, runByte, runLength);
    }
    runByte = byte;
    runLength = 1;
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
    // Eight bytes at a time while no four equal bytes are under way: each
    // byte that differs from the one before it is given as it is.
    if (equalCount_ == 1 && size_ - pos_ >= 8 && capacity - filled >= 8) {
      size_t single = BytesBeforeRepeat(block_ + pos_, lastByte_);
      if (single > 0) {
        std::memcpy(out + filled, block_ + pos_, 8);  // the rest: written over next
        filled += single;
        pos_ += single;
        lastByte_ = block_[pos_ - 1];
        continue;
      }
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
