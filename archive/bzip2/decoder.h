// The bzip2 decoder behind a small interface, so that no header of the
// program includes bzlib.h (which pulls in <windows.h> on Windows).
#ifndef VARNHOLT_ARCHIVE_BZIP2_DECODER_H
#define VARNHOLT_ARCHIVE_BZIP2_DECODER_H

#include <cstdint>

// libbzip2's stream record together with what the reader needs to know of
// its state.
struct DecoderStream;

// A fresh, zero-filled stream record (the library's default memory
// functions, unless archive/bzip2/library_memory.h routes them through
// new (std::nothrow)); null when memory runs out.
DecoderStream* NewDecoderStream();
void DeleteDecoderStream(DecoderStream* stream);

// BZ2_bzDecompressInit in the faster mode (small 0), verbosity 0.
bool InitDecoder(DecoderStream* stream);
// Hands the whole compressed input over once, for the rest of the run.
void SetDecoderInput(DecoderStream* stream, const unsigned char* input,
                     uint32_t size);

// Compressed input handed to the decoder in successive chunks.
class DecoderInput {
 public:
  virtual ~DecoderInput() = default;
  // The next chunk (valid until the next call); false when no more input
  // (the end, or a failure: then Failed() is true).
  virtual bool Next(const unsigned char** data, uint32_t* size) = 0;
  virtual bool Failed() const = 0;
  // Starts the input again at its first byte; false if it cannot. Decoding
  // on several threads needs it: the decoder asks before it starts them,
  // and again if it has to decode from the stream's start after all.
  virtual bool Restart() { return false; }
};

// Takes the compressed input from `input`, chunk by chunk, for the rest of
// the run, in place of any input handed over before; `input` is borrowed
// and must outlive the run. Input that runs out before the stream ends
// makes the piece kEndedEarly, as a stream cut short does.
void SetDecoderSource(DecoderStream* stream, DecoderInput* input);
void EndDecoder(DecoderStream* stream);

// libbzip2's results, kept apart as the library gives them: the stream's
// own fault (kDamaged) is never the program's (kNoMemory, kMisused).
enum class PieceResult {
  kFull,        // the piece is full and the stream goes on
  kStreamEnd,   // the piece is full and the stream ended with its last byte
  kEndedEarly,  // the stream ended, or its input ran out, before the piece was full
  kDamaged,     // the stream's data is wrong (BZ_DATA_ERROR, BZ_DATA_ERROR_MAGIC)
  kNoMemory,    // the decoder ran out of memory (BZ_MEM_ERROR)
  kMisused,     // any other result: the decoder was called wrongly
};

// Decodes with up to `workers` threads (1, the default: on the caller's
// thread alone). Set before the first piece. Whatever the count, every
// piece, result and count comes out exactly as with one.
void SetDecoderWorkers(DecoderStream* stream, int workers);
// The same for input handed over whole (SetDecoderInput) alone, in less
// code: the updater's. Input from a source is decoded on the caller's
// thread. Every piece, result and count as with one worker, too.
void SetMemoryDecoderWorkers(DecoderStream* stream, int workers);

// Called after every decoder call with the count of bytes decoded so far.
using DecodeProgress = void (*)(uint64_t decodedTotal, void* context);

// Decodes exactly `count` bytes into `out`, calling `progress` (if given)
// after every decoder call. Never loops without progress: a call that leaves
// the piece unfilled with no input left ends the piece as kEndedEarly.
PieceResult DecodePiece(DecoderStream* stream, unsigned char* out,
                        uint32_t count, DecodeProgress progress,
                        void* context);

// Has the stream's end been read: its end marker found and its combined
// checksum agreed (libbzip2's BZ_STREAM_END)? False for a stream whose
// input ran out first, whatever was decoded of it.
bool StreamEnded(const DecoderStream* stream);
// Bytes decoded since InitDecoder, all 64 bits.
uint64_t DecodedTotal(const DecoderStream* stream);
// Compressed bytes taken from the input since InitDecoder, all 64 bits.
uint64_t InputUsed(const DecoderStream* stream);

#endif
