// Decodes one block of a bzip2 stream on its own, through libbzip2: the
// block's bits are framed as a stream ("BZh" and the level, the block, then
// what follows it in the stream) and fed to the library in small pieces,
// shifted to whole bytes on the way.
//
// What follows the block is the stream's own next magic: a block magic, or
// for the stream's last block the end magic with the block's CRC as the
// combined CRC. The library then tells whether the block runs exactly to
// its given end: having checked the block's CRC it reads the magic that
// follows and stops for want of more (another block), or ends the stream.
//
// libbzip2 reads all of a block's coded data before it writes the block's
// first byte, and fails a block after that only at its end (its CRC, a run
// cut off at its last byte). The library gets no byte past the one that
// holds the block's last bit until the block's first byte is out, so every
// bit it decoded the block from is the stream's own: bytes that come out
// are always the serial decoder's, even before the block's verdict.
// Blocks hold no state of the blocks before them.
#ifndef VARNHOLT_ARCHIVE_BZIP2_BLOCK_DECODER_H
#define VARNHOLT_ARCHIVE_BZIP2_BLOCK_DECODER_H

#include <cstdint>

enum class BlockStatus {
  kMore,       // the output is full and the block may go on
  kEnded,      // the block ended exactly at its end bit, its CRC matching
  kDamaged,    // an error within the block's own bits
  kReadsPast,  // the block's coded data goes on past its end bit, or an
               // error came in its last bits
  kNoMemory,   // libbzip2, or the decoder, ran out of memory
  kDoubt,      // anything else: a stream end where the block must go on,
               // a stretch that can be no block
};

class BlockDecoder {
 public:
  BlockDecoder() = default;
  ~BlockDecoder();
  BlockDecoder(const BlockDecoder&) = delete;
  BlockDecoder& operator=(const BlockDecoder&) = delete;

  // Starts on the block [fromBit, endBit) of `data` (fromBit at its magic)
  // of a stream of `level`, followed by a block magic or, if `lastBlock`,
  // by the end magic; the bytes must stay until the block is done. kMore
  // once it can be read, kNoMemory when memory runs out, kDoubt for a
  // stretch too short or too long for a block, or a level out of 1 to 9.
  BlockStatus Begin(int level, const unsigned char* data, uint64_t fromBit,
                    uint64_t endBit, bool lastBlock);
  // Decodes up to `count` (> 0) more bytes of the block into `out`; their
  // number in *produced. kMore only with the output full.
  BlockStatus Read(unsigned char* out, uint32_t count, uint32_t* produced);
  // Lets go of libbzip2's state and the memory kept for the next block.
  void Release();

 private:
  struct State;
  State* state_ = nullptr;
};

#endif
