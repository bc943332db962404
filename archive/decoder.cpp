#include "archive/decoder.h"

#include <bzlib.h>

#include <cstring>
#include <new>

struct DecoderStream {
  bz_stream bz;
  bool ended;  // the stream's end has been reported
};

DecoderStream* NewDecoderStream() {
  DecoderStream* stream = new (std::nothrow) DecoderStream;
  if (stream != nullptr) std::memset(stream, 0, sizeof *stream);
  return stream;
}

void DeleteDecoderStream(DecoderStream* stream) { delete stream; }

bool InitDecoder(DecoderStream* stream) {
  return BZ2_bzDecompressInit(&stream->bz, 0, 0) == BZ_OK;
}

void SetDecoderInput(DecoderStream* stream, const unsigned char* input,
                     uint32_t size) {
  // The library never writes through next_in.
  stream->bz.next_in = const_cast<char*>(reinterpret_cast<const char*>(input));
  stream->bz.avail_in = size;
}

void EndDecoder(DecoderStream* stream) { BZ2_bzDecompressEnd(&stream->bz); }

PieceResult DecodePiece(DecoderStream* stream, unsigned char* out,
                        uint32_t count, DecodeProgress progress,
                        void* context) {
  bz_stream& bz = stream->bz;
  bz.next_out = reinterpret_cast<char*>(out);
  bz.avail_out = count;
  while (bz.avail_out != 0) {
    if (stream->ended) return PieceResult::kEndedEarly;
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
    if (bz.avail_in == 0 && bz.avail_out != 0) return PieceResult::kEndedEarly;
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
