#include "archive/bzip2/decoder.h"

#include <bzlib.h>

#include <cstring>
#include <new>

#include "archive/bzip2/library_memory.h"
#include "archive/bzip2/parallel_decoder.h"

struct DecoderStream {
  bz_stream bz;
  bool ended;            // the stream's end has been reported
  DecoderInput* source;  // null: the input was handed over whole
  bool sourceDone;       // the source has no more chunks
  const unsigned char* memory;  // the input handed over whole
  uint32_t memorySize;
  int workers;
  const ParallelDecoding* decoding;  // null: no workers asked for
  bool parallelTried;        // the first piece has decided
  ParallelDecoder* parallel; // null: decoding serially, through bz
};

namespace {

void StopParallel(DecoderStream* stream) {
  if (stream->parallel != nullptr) stream->decoding->stop(stream->parallel);
  stream->parallel = nullptr;
}

// What a result other than BZ_OK and BZ_STREAM_END says.
PieceResult ResultOf(int bzResult) {
  if (bzResult == BZ_MEM_ERROR) return PieceResult::kNoMemory;
  return bzResult == BZ_DATA_ERROR || bzResult == BZ_DATA_ERROR_MAGIC ? PieceResult::kDamaged
                                                                       : PieceResult::kMisused;
}

}  // namespace

DecoderStream* NewDecoderStream() {
  DecoderStream* stream = new (std::nothrow) DecoderStream;
  if (stream != nullptr) {
    std::memset(stream, 0, sizeof *stream);
    // The library's own memory functions (null), or new.
    stream->bz.bzalloc = decoderAllocate;
    stream->bz.bzfree = decoderFree;
  }
  return stream;
}

void DeleteDecoderStream(DecoderStream* stream) {
  if (stream != nullptr) StopParallel(stream);
  delete stream;
}

bool InitDecoder(DecoderStream* stream) {
  StopParallel(stream);
  stream->ended = false;
  stream->parallelTried = false;
  return BZ2_bzDecompressInit(&stream->bz, 0, 0) == BZ_OK;
}

void SetDecoderInput(DecoderStream* stream, const unsigned char* input,
                     uint32_t size) {
  StopParallel(stream);
  // The library never writes through next_in.
  stream->bz.next_in = const_cast<char*>(reinterpret_cast<const char*>(input));
  stream->bz.avail_in = size;
  stream->memory = input;
  stream->memorySize = size;
  stream->source = nullptr;
  stream->sourceDone = false;
}

void SetDecoderSource(DecoderStream* stream, DecoderInput* input) {
  StopParallel(stream);
  stream->bz.next_in = nullptr;
  stream->bz.avail_in = 0;
  stream->memory = nullptr;
  stream->memorySize = 0;
  stream->source = input;
  stream->sourceDone = false;
}

void UseParallelDecoding(DecoderStream* stream, int workers,
                         const ParallelDecoding* decoding) {
  stream->workers = workers;
  stream->decoding = decoding;
}

void EndDecoder(DecoderStream* stream) {
  StopParallel(stream);
  BZ2_bzDecompressEnd(&stream->bz);
}

namespace {

// With the input used up, takes the source's next chunk, if there is one.
// An empty chunk is passed over; a source that ends or fails gives no more.
void RefillInput(DecoderStream* stream) {
  bz_stream& bz = stream->bz;
  while (bz.avail_in == 0 && stream->source != nullptr && !stream->sourceDone) {
    const unsigned char* data = nullptr;
    uint32_t size = 0;
    if (!stream->source->Next(&data, &size)) {
      stream->sourceDone = true;
      return;
    }
    bz.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
    bz.avail_in = size;
  }
}

bool MoreInputToCome(const DecoderStream* stream) {
  return stream->source != nullptr && !stream->sourceDone;
}

PieceResult SerialPiece(DecoderStream* stream, unsigned char* out,
                        uint32_t count, DecodeProgress progress,
                        void* context) {
  bz_stream& bz = stream->bz;
  bz.next_out = reinterpret_cast<char*>(out);
  bz.avail_out = count;
  while (bz.avail_out != 0) {
    if (stream->ended) return PieceResult::kEndedEarly;
    RefillInput(stream);
    int result = BZ2_bzDecompress(&bz);
    if (progress != nullptr) progress(DecodedTotal(stream), context);
    if (result == BZ_STREAM_END) {
      stream->ended = true;
      return bz.avail_out == 0 ? PieceResult::kStreamEnd
                               : PieceResult::kEndedEarly;
    }
    if (result != BZ_OK) return ResultOf(result);
    // With no input left, an unfilled piece can never fill: the stream was
    // cut short.
    if (bz.avail_in == 0 && bz.avail_out != 0 && !MoreInputToCome(stream)) {
      return PieceResult::kEndedEarly;
    }
  }
  return PieceResult::kFull;
}

// Leaves the parallel decoder for the serial one at the same place: a
// fresh serial decoder from the stream's start passes over the bytes
// already handed on. kFull when it got there.
PieceResult FallBackToSerial(DecoderStream* stream) {
  uint64_t skip = stream->decoding->decoded(stream->parallel);
  StopParallel(stream);
  BZ2_bzDecompressEnd(&stream->bz);
  // The record keeps its memory functions; the library's start sets the
  // rest (its state, the counts), and with these arguments fails only for
  // want of memory.
  if (BZ2_bzDecompressInit(&stream->bz, 0, 0) != BZ_OK) return PieceResult::kNoMemory;
  if (stream->source != nullptr) {
    stream->sourceDone = !stream->source->Restart();
  } else {
    stream->bz.next_in =
        const_cast<char*>(reinterpret_cast<const char*>(stream->memory));
    stream->bz.avail_in = stream->memorySize;
  }
  // Below a page, so that the frame needs no stack probe on Windows.
  unsigned char scratch[2048];
  while (skip > 0) {
    uint32_t part = skip < sizeof scratch ? static_cast<uint32_t>(skip) : sizeof scratch;
    PieceResult result = SerialPiece(stream, scratch, part, nullptr, nullptr);
    if (result != PieceResult::kFull) return result;
    skip -= part;
  }
  return PieceResult::kFull;
}

}  // namespace

PieceResult ParallelStreamPiece(DecoderStream* stream, unsigned char* out,
                                uint32_t count, DecodeProgress progress,
                                void* context) {
  uint32_t filled = 0;
  switch (stream->decoding->piece(stream->parallel, out, count, &filled,
                                  progress, context)) {
    case ParallelResult::kFull:
      return PieceResult::kFull;
    case ParallelResult::kStreamEnd:
      stream->ended = true;
      return PieceResult::kStreamEnd;
    case ParallelResult::kEndedEarly:
      stream->ended = true;
      return PieceResult::kEndedEarly;
    case ParallelResult::kFallBack:
      break;
  }
  PieceResult skipped = FallBackToSerial(stream);
  if (skipped != PieceResult::kFull) return skipped;
  return SerialPiece(stream, out + filled, count - filled, progress, context);
}

PieceResult DecodePiece(DecoderStream* stream, unsigned char* out,
                        uint32_t count, DecodeProgress progress,
                        void* context) {
  if (count == 0) return PieceResult::kFull;
  if (!stream->parallelTried) {
    stream->parallelTried = true;
    if (stream->workers > 1 && stream->decoding != nullptr) {
      stream->parallel = stream->decoding->start(
          stream->workers, stream->memory, stream->memorySize, stream->source);
    }
  }
  if (stream->parallel != nullptr && !stream->ended) {
    return stream->decoding->streamPiece(stream, out, count, progress, context);
  }
  return SerialPiece(stream, out, count, progress, context);
}

bool StreamEnded(const DecoderStream* stream) { return stream->ended; }

uint64_t DecodedTotal(const DecoderStream* stream) {
  if (stream->parallel != nullptr) return stream->decoding->decoded(stream->parallel);
  return static_cast<uint64_t>(stream->bz.total_out_hi32) << 32 |
         stream->bz.total_out_lo32;
}

uint64_t InputUsed(const DecoderStream* stream) {
  if (stream->parallel != nullptr) return stream->decoding->inputUsed(stream->parallel);
  return static_cast<uint64_t>(stream->bz.total_in_hi32) << 32 |
         stream->bz.total_in_lo32;
}
