// Decodes one block of a bzip2 stream on its own, through libbzip2: the
// block's bits are framed as a stream of one block ("BZh" and the level,
// the block, the end magic and the block's CRC as the combined CRC) and fed
// to the library in small pieces, shifted to whole bytes on the way.
//
// The framing tells whether the block runs exactly to its given end: the
// library reports the stream's end having used every byte of the framing
// only if the block's coded data ends at the end bit and its CRC matches.
// Blocks hold no state of the blocks before them, so a block that passes
// decodes to exactly the bytes that a decoder of the whole stream gives.
#ifndef VARNHOLT_ARCHIVE_BLOCK_DECODER_H
#define VARNHOLT_ARCHIVE_BLOCK_DECODER_H

#include <cstdint>

enum class BlockStatus {
  kMore,       // the output is full and the block goes on
  kEnded,      // the block ended exactly at its end bit, its CRC matching
  kDamaged,    // an error within the block's own bits
  kReadsPast,  // the block's coded data goes on past its end bit, or an
               // error came in its last bits
  kDoubt,      // anything else: the block ended before its end bit, or
               // memory ran out
};

class BlockDecoder {
 public:
  BlockDecoder() = default;
  ~BlockDecoder();
  BlockDecoder(const BlockDecoder&) = delete;
  BlockDecoder& operator=(const BlockDecoder&) = delete;

  // Starts on the block [fromBit, endBit) of `data` (fromBit at its magic)
  // of a stream of `level`; the bytes must stay until the block is done.
  // False when memory runs out.
  bool Begin(int level, const unsigned char* data, uint64_t fromBit,
             uint64_t endBit);
  // Decodes up to `count` (> 0) more bytes of the block into `out`; their
  // number in *produced. kMore only with the output full.
  BlockStatus Read(unsigned char* out, uint32_t count, uint32_t* produced);
  // Lets go of libbzip2's state and the memory kept for the next block.
  void Release();

 private:
  struct State;
  State* state_ = nullptr;
};

// Decodes the rest of the block begun into `scratch` (`capacity` bytes,
// written over and over), adding the bytes decoded to *total: the block's
// verdict, when only it and the block's size matter.
BlockStatus DecodeRest(BlockDecoder* decoder, unsigned char* scratch,
                       uint32_t capacity, uint64_t* total);

#endif
