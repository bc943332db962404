// One bzip2 stream compressed on several threads, byte for byte the stream
// that libbzip2 makes of the same input in one call
// (BZ2_bzBuffToBuffCompress).
//
// The caller's bytes are copied into a few input chunks. A cutting thread
// cuts them where libbzip2 would end its blocks (Bzip2BlockCutter), hands
// each block to a worker, which compresses it alone with libbzip2 into a
// one-block stream, and joins the blocks' bits in their order into the
// output stream with the combined checksum (StreamJoiner), writing to the
// sink. At most two blocks per worker are in flight; each is held in
// libbzip2's run-shortened form, so a block takes at most 100000 * level
// bytes however long its runs are. The workers are the codec's pool
// (archive/bzip2/worker_pool.h), each with its cached libbzip2 memory.
#ifndef VARNHOLT_ARCHIVE_BZIP2_PARALLEL_COMPRESSOR_H
#define VARNHOLT_ARCHIVE_BZIP2_PARALLEL_COMPRESSOR_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "archive/bzip2/bzip2_block_cutter.h"
#include "archive/bzip2/bzip2_stream.h"
#include "archive/bzip2/worker_pool.h"
#include "platform/threads.h"

class ByteSink;

// Memory whose bytes are not set when it is had, so that only the pages
// written are ever touched (a block's stream fills about half its room).
struct UnsetBytes {
  std::unique_ptr<unsigned char[]> bytes;
  size_t size = 0;
  // At least `size` bytes, the first `keep` kept; false without memory.
  bool Grow(size_t size, size_t keep);
  void Release();
};

class ParallelCompressor : private WorkerPool::Owner {
 public:
  // `level` is bzip2's block size, 1 to 9; `workers` at least 1. The
  // threads are the platform's; without them every call fails.
  ParallelCompressor(int level, int workers, ByteSink* sink);
  ~ParallelCompressor() override;
  ParallelCompressor(const ParallelCompressor&) = delete;
  ParallelCompressor& operator=(const ParallelCompressor&) = delete;

  // Copies the bytes in; waits only while every input chunk is taken.
  // False once anything has failed.
  bool Add(const unsigned char* bytes, size_t count);
  // Compresses what is left and writes the stream's end. False if a block
  // could not be compressed or the sink refused bytes, here or before.
  // The sink is written from the cutting thread until Finish returns.
  bool Finish();

 private:
  struct InputChunk {
    UnsetBytes bytes;
    size_t size = 0;
  };
  enum class SlotState { kFilling, kQueued, kDone, kFailed };
  struct Slot {
    UnsetBytes block;   // run-shortened input
    size_t blockSize = 0;
    UnsetBytes stream;  // the block as a one-block stream
    size_t streamSize = 0;
    SlotState state = SlotState::kFilling;
  };

  Slot& SlotOf(uint64_t sequence) { return slots_[sequence % slots_.size()]; }
  InputChunk& ChunkOf(uint64_t sequence) { return chunks_[sequence % chunks_.size()]; }
  bool StartThreads(int workers);
  bool TakeChunk();
  void HandOverChunk();
  static void CutterThreadProc(void* compressor);
  void CutterLoop();
  bool NextChunk(InputChunk** chunk, bool* abandoned);
  bool Cut(const unsigned char* bytes, size_t count);
  bool EndStream();
  bool SubmitBlock();
  void QueueBlock();
  bool StartBlockIn(Slot& slot);
  bool WriteOldest();
  bool JoinBlock(const Slot& slot);
  static UnsetBytes FirstOutput();
  bool EnsureOutput(size_t bytes);
  bool Drain();
  void WorkerMain() override;
  void* TakeJob() override;
  void StopCutter();

  int level_;
  ByteSink* sink_;
  std::atomic<bool> failed_{false};

  // The caller's side: it fills chunk chunksFilled_ once it holds it.
  std::vector<InputChunk> chunks_;
  bool holdingChunk_ = false;
  // Guarded by inputLock_.
  platform::Mutex* inputLock_ = nullptr;
  platform::Semaphore* chunkReady_ = nullptr;  // a chunk handed over, or the end
  platform::Semaphore* chunkFree_ = nullptr;   // a chunk cut
  uint64_t chunksFilled_ = 0;  // chunks handed to the cutting thread
  uint64_t chunksCut_ = 0;     // chunks it has cut
  bool inputEnded_ = false;    // Finish was called
  bool abandoned_ = false;     // destroyed before Finish

  // The cutting thread's own (the constructor's, before it starts).
  Bzip2BlockCutter cutter_;
  std::vector<Slot> slots_;

  // Guarded by the pool's lock: the slots' states and the counts of
  // blocks. Its done semaphore has a post per block compressed.
  platform::Threads& threads_;
  WorkerPool pool_;
  uint64_t submitted_ = 0;  // blocks handed to the workers
  uint64_t started_ = 0;    // blocks a worker has taken
  uint64_t written_ = 0;  // blocks joined into the output (cutting thread)
  platform::Thread* cutterThread_ = nullptr;

  UnsetBytes out_;
  BitWriter writer_;
  StreamJoiner joiner_;
};

#endif
