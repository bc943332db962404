#include "archive/decoder.h"

#include <bzlib.h>

#include <cstring>
#include <new>

struct DecoderStream {
  bz_stream bz;
  bool ended;            // the stream's end has been reported
  DecoderInput* source;  // null: the input was handed over whole
  bool sourceDone;       // the source has no more chunks
};

DecoderStream* NewDecoderStream() {
  DecoderStream* stream = new (std::nothrow) DecoderStream;
  if (stream != nullptr) std::memset(stream, 0, sizeof *stream);
  return stream;
}

void DeleteDecoderStream(DecoderStream* stream) { delete stream; }

bool InitDecoder(DecoderStream* stream) {
  stream->ended = false;
  return BZ2_bzDecompressInit(&stream->bz, 0, 0) == BZ_OK;
}

void SetDecoderInput(DecoderStream* stream, const unsigned char* input,
                     uint32_t size) {
  // The library never writes through next_in.
  stream->bz.next_in = const_cast<char*>(reinterpret_cast<const char*>(input));
  stream->bz.avail_in = size;
  stream->source = nullptr;
  stream->sourceDone = false;
}

void SetDecoderSource(DecoderStream* stream, DecoderInput* input) {
  stream->bz.next_in = nullptr;
  stream->bz.avail_in = 0;
  stream->source = input;
  stream->sourceDone = false;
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

}  // namespace

void EndDecoder(DecoderStream* stream) { BZ2_bzDecompressEnd(&stream->bz); }

PieceResult DecodePiece(DecoderStream* stream, unsigned char* out,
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
    if (result != BZ_OK) return PieceResult::kError;
    // With no input left, an unfilled piece can never fill: the stream was
    // cut short.
    if (bz.avail_in == 0 && bz.avail_out != 0 && !MoreInputToCome(stream)) {
      return PieceResult::kEndedEarly;
    }
  }
  return PieceResult::kFull;
}

uint64_t DecodedTotal(const DecoderStream* stream) {
  return static_cast<uint64_t>(stream->bz.total_out_hi32) << 32 |
         stream->bz.total_out_lo32;
}

uint64_t InputUsed(const DecoderStream* stream) {
  return static_cast<uint64_t>(stream->bz.total_in_hi32) << 32 |
         stream->bz.total_in_lo32;
}
