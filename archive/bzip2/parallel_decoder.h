// The bzip2 stream decoded block by block on worker threads, its bytes
// handed on in order: the decoder's way with more than one worker
// (archive/decoder.cpp).
//
// The reader (the thread that asks for pieces) finds the block magics of
// the stream, hands each stretch from one magic to the next to a worker as
// a block of its own (archive/block_decoder.h) and follows the chain of
// blocks from the first: a block counts only if it decoded to its end
// exactly where the next block of the chain begins, or where the stream's
// end magic stands. A magic found by chance inside coded data begins no
// block of the chain, and a block that reads past such a magic is tried
// again up to the next one. The last byte of a block is handed on only once
// what follows it is known to be sound, since the serial decoder reports a
// fault of the next block (or of the stream's end) in the call that
// delivers that byte.
//
// Anything else (a damaged block, a cut stream, memory or threads running
// out, any doubt) makes the piece end with kFallBack: the caller then
// decodes serially from the stream's start, passing over the bytes handed
// on so far, which are exactly the serial decoder's. So every outcome is
// the serial decoder's own.
//
// A block that decodes to more than its worker's output holds (1 MiB, or
// 1.5 MiB reading a source on 14 workers or more: a block of runs) is
// handed on before its verdict: once its first byte is out, every byte of
// it is the serial decoder's (see archive/block_decoder.h). Its worker
// goes on decoding it into the same output, used as a ring, a part
// whenever the reader has handed on enough to make room; the reader stays
// one byte behind and judges the block at its end. (A block the reader
// decoded itself, it goes on with itself.)
//
// Two decoders share this: the updater's decodes only a stream in memory;
// vhpack's adds a source read through a window. Both find the stream's
// end also when bytes follow it (which the serial decoder never reads):
// from memory, a last block that fails at the end magic found last is
// tried once more up to the one before it.
//
// The workers are the codec's pool (archive/bzip2/worker_pool.h); each
// worker's block decoder keeps its libbzip2 memory from block to block.
#ifndef VARNHOLT_ARCHIVE_BZIP2_PARALLEL_DECODER_H
#define VARNHOLT_ARCHIVE_BZIP2_PARALLEL_DECODER_H

#include <cstdint>

#include "archive/bzip2/decoder.h"

class ParallelDecoder;

enum class ParallelResult {
  kFull,       // the piece is full and the stream goes on
  kStreamEnd,  // the piece is full and the stream ended with its last byte
  kEndedEarly, // the stream ended before the piece was full
  kFallBack,   // *filled bytes were written; decode the rest serially
};

// The parallel decoder's operations, reached by the decoder only through
// this table, which SetDecoderWorkers or SetMemoryDecoderWorkers (defined
// beside them) hands it: a program that never asks for workers links none
// of this, and one that asks only the second links only the decoder of a
// stream in memory (the updater).
struct ParallelDecoding {
  // Starts `workers` (2 or more) threads on the stream in memory, or, with
  // `source` set, read from it. Null when it cannot run: the caller decodes
  // serially, and a source is at its first byte (restarted, or not read).
  ParallelDecoder* (*start)(int workers, const unsigned char* memory,
                            uint32_t size, DecoderInput* source);
  // Stops the workers and releases everything.
  void (*stop)(ParallelDecoder* decoder);
  // Fills `count` bytes at `out`, calling `progress` (if given) once the
  // piece is done, as the serial decoder calls it once for a piece that
  // one library call fills; on kFallBack the serial decoder reports.
  ParallelResult (*piece)(ParallelDecoder* decoder, unsigned char* out,
                          uint32_t count, uint32_t* filled,
                          DecodeProgress progress, void* context);
  // Bytes handed on so far.
  uint64_t (*decoded)(const ParallelDecoder* decoder);
  // Compressed bytes before the first one still needed.
  uint64_t (*inputUsed)(const ParallelDecoder* decoder);
  // DecodePiece for a stream that decodes through the parallel decoder:
  // ParallelStreamPiece below.
  PieceResult (*streamPiece)(DecoderStream* stream, unsigned char* out,
                             uint32_t count, DecodeProgress progress,
                             void* context);
};

// In archive/decoder.cpp: the stream decodes with `workers` through these
// operations.
void UseParallelDecoding(DecoderStream* stream, int workers,
                         const ParallelDecoding* decoding);
// In archive/decoder.cpp: a piece from the stream's parallel decoder, and
// from a serial decoder where that one falls back.
PieceResult ParallelStreamPiece(DecoderStream* stream, unsigned char* out,
                                uint32_t count, DecodeProgress progress,
                                void* context);

#endif
