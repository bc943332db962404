#include "archive/block_decoder.h"

#include <bzlib.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "archive/bzip2_stream.h"

namespace {

constexpr uint32_t kFeedSize = 16 * 1024;
// Room kept in the feed for the framing's end: end magic, CRC, padding.
constexpr uint32_t kFeedReserve = 16;
constexpr uint32_t kHeaderBZh = 0x425A6800;  // "BZh" and room for the digit

// libbzip2 allocates the same two areas for every block (its state and,
// for the first block, the block-sized table); a decoder that runs block
// after block keeps them instead of asking the heap each time.
struct KeptAreas {
  void* area[2] = {nullptr, nullptr};
  size_t size[2] = {0, 0};
  bool inUse[2] = {false, false};

  void* Take(size_t bytes) {
    for (int i = 0; i < 2; ++i) {
      if (area[i] != nullptr && !inUse[i] && size[i] == bytes) {
        inUse[i] = true;
        return area[i];
      }
    }
    for (int i = 0; i < 2; ++i) {
      if (area[i] != nullptr && !inUse[i]) {
        std::free(area[i]);
        area[i] = nullptr;
      }
      if (area[i] == nullptr) {
        area[i] = std::malloc(bytes);
        if (area[i] == nullptr) return nullptr;
        size[i] = bytes;
        inUse[i] = true;
        return area[i];
      }
    }
    return std::malloc(bytes);  // more than two at once: not kept
  }
  void Give(void* pointer) {
    for (int i = 0; i < 2; ++i) {
      if (pointer == area[i]) {
        inUse[i] = false;
        return;
      }
    }
    std::free(pointer);
  }
  ~KeptAreas() {
    for (void* a : area) std::free(a);
  }
};

void* TakeArea(void* opaque, int items, int size) {
  return static_cast<KeptAreas*>(opaque)->Take(static_cast<size_t>(items) *
                                               static_cast<size_t>(size));
}

void GiveArea(void* opaque, void* pointer) {
  if (pointer != nullptr) static_cast<KeptAreas*>(opaque)->Give(pointer);
}

}  // namespace

struct BlockDecoder::State {
  bz_stream bz;
  bool running = false;  // between BZ2_bzDecompressInit and End
  KeptAreas areas;
  unsigned char feed[kFeedSize];
  BitWriter writer{feed, kFeedSize};
  // The block being framed.
  int level = 0;
  const unsigned char* data = nullptr;
  uint64_t fromBit = 0;
  uint64_t blockBits = 0;
  uint64_t bitsFramed = 0;  // of the block's bits, put into the feed so far
  bool headerDone = false;
  bool trailerDone = false;
  uint64_t bytesHanded = 0;  // feed bytes given to the library

  void End() {
    if (running) BZ2_bzDecompressEnd(&bz);
    running = false;
  }
  bool Start(int blockLevel, const unsigned char* bytes, uint64_t from,
             uint64_t end);
  void Refill();
  bool AllHanded() const { return trailerDone && bz.avail_in == 0; }
  // Did the library use only bytes of the header and the block's own bits?
  bool UsedOnlyOwnBits() const {
    uint64_t used = bytesHanded - bz.avail_in;
    return used * 8 <= kStreamHeaderBits + blockBits;
  }
};

bool BlockDecoder::State::Start(int blockLevel, const unsigned char* bytes,
                                uint64_t from, uint64_t end) {
  End();
  std::memset(&bz, 0, sizeof bz);
  bz.bzalloc = TakeArea;
  bz.bzfree = GiveArea;
  bz.opaque = &areas;
  if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) return false;
  running = true;
  writer = BitWriter(feed, kFeedSize);
  level = blockLevel;
  data = bytes;
  fromBit = from;
  blockBits = end - from;
  bitsFramed = 0;
  headerDone = trailerDone = false;
  bytesHanded = 0;
  return true;
}

// With the feed used up: frames the next stretch of the block into it.
void BlockDecoder::State::Refill() {
  writer.DropWholeBytes();
  if (!headerDone) {
    writer.Put(kHeaderBZh | static_cast<uint32_t>('0' + level), 32);
    headerDone = true;
  }
  uint64_t room = uint64_t{kFeedSize - kFeedReserve} * 8 - writer.BitsUsed();
  uint64_t part = blockBits - bitsFramed < room ? blockBits - bitsFramed : room;
  writer.CopyBits(data, fromBit + bitsFramed, part);
  bitsFramed += part;
  if (bitsFramed == blockBits && !trailerDone) {
    uint32_t crc = static_cast<uint32_t>(ReadBits(data, fromBit + kMagicBits, 32));
    writer.Put(kEndMagic, kMagicBits);
    writer.Put(CombineStreamCrc(0, crc), 32);
    writer.Finish();
    trailerDone = true;
  }
  bz.next_in = reinterpret_cast<char*>(feed);
  bz.avail_in = static_cast<unsigned>(trailerDone ? writer.BytesUsed()
                                                  : writer.WholeBytes());
  bytesHanded += bz.avail_in;
}

BlockDecoder::~BlockDecoder() { Release(); }

void BlockDecoder::Release() {
  if (state_ != nullptr) state_->End();
  delete state_;
  state_ = nullptr;
}

bool BlockDecoder::Begin(int level, const unsigned char* data, uint64_t fromBit,
                         uint64_t endBit) {
  if (state_ == nullptr) state_ = new (std::nothrow) State;
  return state_ != nullptr && level >= 1 && level <= 9 &&
         endBit >= fromBit + kMagicBits + 32 &&
         state_->Start(level, data, fromBit, endBit);
}

BlockStatus BlockDecoder::Read(unsigned char* out, uint32_t count,
                               uint32_t* produced) {
  State& s = *state_;
  s.bz.next_out = reinterpret_cast<char*>(out);
  s.bz.avail_out = count;
  for (;;) {
    if (s.bz.avail_in == 0 && !s.trailerDone) s.Refill();
    int result = BZ2_bzDecompress(&s.bz);
    *produced = count - s.bz.avail_out;
    if (result == BZ_STREAM_END) {
      s.End();
      return s.AllHanded() ? BlockStatus::kEnded : BlockStatus::kDoubt;
    }
    if (result == BZ_DATA_ERROR) {
      return s.UsedOnlyOwnBits() ? BlockStatus::kDamaged : BlockStatus::kReadsPast;
    }
    if (result != BZ_OK) return BlockStatus::kDoubt;
    if (s.bz.avail_out == 0) return BlockStatus::kMore;
    if (s.AllHanded()) return BlockStatus::kReadsPast;
  }
}

BlockStatus DecodeRest(BlockDecoder* decoder, unsigned char* scratch,
                       uint32_t capacity, uint64_t* total) {
  BlockStatus status = BlockStatus::kMore;
  while (status == BlockStatus::kMore) {
    uint32_t produced = 0;
    status = decoder->Read(scratch, capacity, &produced);
    *total += produced;
  }
  return status;
}
