#include "archive/bzip2/parallel_compressor.h"

#include <bzlib.h>

#include <cstdlib>
#include <cstring>

#include "archive/bzip2/byte_sink.h"

namespace {

constexpr size_t kExpandPiece = 64 * 1024;
constexpr size_t kInputChunk = 1 << 20;
constexpr size_t kInputChunks = 4;
constexpr size_t kFirstOutput = 2 << 20;

// libbzip2's working memory (7.6 MiB at level 9), kept by a worker from one
// block to the next instead of being mapped, faulted in and unmapped for
// each block by every worker at once.
class BlockMemory {
 public:
  BlockMemory() = default;
  BlockMemory(const BlockMemory&) = delete;
  BlockMemory& operator=(const BlockMemory&) = delete;
  ~BlockMemory() {
    for (Area& area : areas_) std::free(area.pointer);
  }

  static void* Allocate(void* opaque, int items, int size) {
    return static_cast<BlockMemory*>(opaque)->Take(static_cast<size_t>(items) *
                                                   static_cast<size_t>(size));
  }
  static void Release(void* opaque, void* pointer) {
    static_cast<BlockMemory*>(opaque)->Give(pointer);
  }

 private:
  struct Area {
    void* pointer = nullptr;
    size_t size = 0;
    bool inUse = false;
  };

  void* Take(size_t size) {
    for (Area& area : areas_) {
      if (area.pointer != nullptr && !area.inUse && area.size == size) {
        area.inUse = true;
        return area.pointer;
      }
    }
    void* pointer = std::malloc(size);
    for (Area& area : areas_) {
      if (pointer != nullptr && area.pointer == nullptr) {
        area = {pointer, size, true};
        break;
      }
    }
    return pointer;
  }

  void Give(void* pointer) {
    for (Area& area : areas_) {
      if (area.pointer == pointer && area.inUse) {
        area.inUse = false;
        return;
      }
    }
    std::free(pointer);
  }

  Area areas_[8];
};

// Compresses the block (run-shortened, as the cutter wrote it) alone into
// a one-block stream. The last piece goes with BZ_FINISH: a piece that
// fills the block under BZ_RUN would make libbzip2 end the block before the
// run it holds back, which one call over the same bytes puts in it.
bool CompressBlock(int level, const unsigned char* block, size_t size,
                   std::vector<unsigned char>* stream, size_t* streamSize,
                   unsigned char* piece, BlockMemory* memory) {
  bz_stream bz{};
  bz.bzalloc = BlockMemory::Allocate;
  bz.bzfree = BlockMemory::Release;
  bz.opaque = memory;
  if (BZ2_bzCompressInit(&bz, level, 0, 0) != BZ_OK) return false;
  size_t first = size + size / 8 + 1024;
  if (stream->size() < first) stream->resize(first);
  Bzip2BlockExpander expander(block, size);
  bool ok = true;
  uint64_t produced = 0;
  bool finished = false;
  while (ok && !finished) {
    size_t got = expander.Next(piece, kExpandPiece);
    int action = expander.Done() ? BZ_FINISH : BZ_RUN;
    bz.next_in = reinterpret_cast<char*>(piece);
    bz.avail_in = static_cast<unsigned>(got);
    int result = BZ_RUN_OK;
    do {
      if (produced == stream->size()) stream->resize(stream->size() * 2);
      bz.next_out = reinterpret_cast<char*>(stream->data() + produced);
      bz.avail_out = static_cast<unsigned>(stream->size() - produced);
      result = BZ2_bzCompress(&bz, action);
      produced = stream->size() - bz.avail_out;
      ok = result >= 0;
    } while (ok && (action == BZ_RUN ? bz.avail_in > 0 : result != BZ_STREAM_END));
    finished = action == BZ_FINISH;
  }
  BZ2_bzCompressEnd(&bz);
  *streamSize = static_cast<size_t>(produced);
  return ok;
}

}  // namespace

ParallelCompressor::ParallelCompressor(int level, int workers, ByteSink* sink)
    : level_(level),
      sink_(sink),
      chunks_(kInputChunks),
      cutter_(level),
      slots_(2 * static_cast<size_t>(workers < 1 ? 1 : workers)),
      out_(kFirstOutput),
      writer_(out_.data(), out_.size()),
      joiner_(&writer_, level) {
  for (InputChunk& chunk : chunks_) chunk.bytes.resize(kInputChunk);
  StartBlockIn(SlotOf(0));
  failed_ = !Drain();
  for (int i = 0; i < (workers < 1 ? 1 : workers); ++i) {
    workers_.emplace_back([this] { WorkerLoop(); });
  }
  cutterThread_ = std::thread([this] { CutterLoop(); });
}

ParallelCompressor::~ParallelCompressor() {
  if (cutterThread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(inputMutex_);
      abandoned_ = true;
    }
    chunkReady_.notify_one();
    cutterThread_.join();
  }
  StopWorkers();
}

void ParallelCompressor::StopWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  workReady_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

void ParallelCompressor::WorkerLoop() {
  std::vector<unsigned char> piece(kExpandPiece);
  BlockMemory memory;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    workReady_.wait(lock, [this] { return stopping_ || started_ < submitted_; });
    if (stopping_) return;
    Slot& slot = SlotOf(started_++);
    lock.unlock();
    bool ok = CompressBlock(level_, slot.block.data(), slot.blockSize, &slot.stream,
                            &slot.streamSize, piece.data(), &memory);
    lock.lock();
    slot.state = ok ? SlotState::kDone : SlotState::kFailed;
    blockDone_.notify_one();
  }
}

bool ParallelCompressor::Add(const unsigned char* bytes, size_t count) {
  while (count > 0 && !failed_) {
    if (!holdingChunk_ && !TakeChunk()) break;
    InputChunk& chunk = ChunkOf(chunksFilled_);
    size_t part = chunk.bytes.size() - chunk.size;
    if (part > count) part = count;
    std::memcpy(chunk.bytes.data() + chunk.size, bytes, part);
    chunk.size += part;
    bytes += part;
    count -= part;
    if (chunk.size == chunk.bytes.size()) HandOverChunk();
  }
  return !failed_;
}

bool ParallelCompressor::Finish() {
  if (holdingChunk_ && ChunkOf(chunksFilled_).size > 0) HandOverChunk();
  {
    std::lock_guard<std::mutex> lock(inputMutex_);
    inputEnded_ = true;
  }
  chunkReady_.notify_one();
  if (cutterThread_.joinable()) cutterThread_.join();
  StopWorkers();
  return !failed_;
}

// Waits for a free input chunk; false if the cutting thread failed
// meanwhile (it keeps freeing chunks after a failure).
bool ParallelCompressor::TakeChunk() {
  std::unique_lock<std::mutex> lock(inputMutex_);
  chunkFree_.wait(lock, [this] { return chunksFilled_ - chunksCut_ < chunks_.size(); });
  ChunkOf(chunksFilled_).size = 0;
  holdingChunk_ = true;
  return !failed_;
}

void ParallelCompressor::HandOverChunk() {
  {
    std::lock_guard<std::mutex> lock(inputMutex_);
    ++chunksFilled_;
  }
  holdingChunk_ = false;
  chunkReady_.notify_one();
}

// The cutting thread: cuts each chunk in order, then ends the stream.
void ParallelCompressor::CutterLoop() {
  for (;;) {
    InputChunk* chunk = nullptr;
    {
      std::unique_lock<std::mutex> lock(inputMutex_);
      chunkReady_.wait(lock, [this] {
        return chunksCut_ < chunksFilled_ || inputEnded_ || abandoned_;
      });
      if (abandoned_) return;
      if (chunksCut_ == chunksFilled_) break;  // the input has ended
      chunk = &ChunkOf(chunksCut_);
    }
    if (!failed_ && !Cut(chunk->bytes.data(), chunk->size)) failed_ = true;
    {
      std::lock_guard<std::mutex> lock(inputMutex_);
      ++chunksCut_;
    }
    chunkFree_.notify_one();
  }
  if (!failed_ && !EndStream()) failed_ = true;
}

bool ParallelCompressor::Cut(const unsigned char* bytes, size_t count) {
  while (count > 0) {
    // A byte arrives while the block is full: libbzip2 ends the block here.
    if (cutter_.Full() && !SubmitBlock()) return false;
    size_t taken = cutter_.Take(bytes, count);
    bytes += taken;
    count -= taken;
  }
  return true;
}

bool ParallelCompressor::EndStream() {
  cutter_.FlushRun();
  if (cutter_.BlockSize() > 0 && !SubmitBlock()) return false;
  while (written_ < submitted_) {
    if (!WriteOldest()) return false;
  }
  return joiner_.Finish() && sink_->Put(out_.data(), writer_.BytesUsed());
}

// Hands the filled block to the workers and starts the next one in a free
// slot, first joining the oldest block if every slot is in use.
bool ParallelCompressor::SubmitBlock() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Slot& slot = SlotOf(submitted_);
    slot.blockSize = cutter_.BlockSize();
    slot.state = SlotState::kQueued;
    ++submitted_;
  }
  workReady_.notify_one();
  while (submitted_ - written_ == slots_.size()) {
    if (!WriteOldest()) return false;
  }
  StartBlockIn(SlotOf(submitted_));
  return true;
}

// A slot's block takes its room when first used, so that a small input
// takes little memory however many workers there are.
void ParallelCompressor::StartBlockIn(Slot& slot) {
  if (slot.block.size() < cutter_.BlockCapacity()) slot.block.resize(cutter_.BlockCapacity());
  cutter_.StartBlock(slot.block.data());
}

// Waits for the oldest block not yet written and joins it to the output.
bool ParallelCompressor::WriteOldest() {
  Slot& slot = SlotOf(written_);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    blockDone_.wait(lock, [&slot] {
      return slot.state == SlotState::kDone || slot.state == SlotState::kFailed;
    });
  }
  bool ok = slot.state == SlotState::kDone && JoinBlock(slot);
  slot.state = SlotState::kFilling;
  ++written_;
  if (!ok) failed_ = true;
  return ok;
}

bool ParallelCompressor::JoinBlock(const Slot& slot) {
  StreamBlock block;
  if (!FindSingleBlock(slot.stream.data(), slot.streamSize, &block)) return false;
  EnsureOutput(slot.streamSize + 16);
  return joiner_.AddBlock(slot.stream.data(), block.fromBit, block.endBit) && Drain();
}

// Gives the sink every whole byte written so far.
bool ParallelCompressor::Drain() {
  if (writer_.WholeBytes() > 0 && !sink_->Put(out_.data(), writer_.WholeBytes())) return false;
  writer_.DropWholeBytes();
  return true;
}

// Makes room for `bytes` more; the writer holds fewer than 8 bits here.
void ParallelCompressor::EnsureOutput(size_t bytes) {
  if (out_.size() >= bytes + 1) return;
  int bits = static_cast<int>(writer_.BitsUsed());
  unsigned partial = bits > 0 ? out_[0] >> (8 - bits) : 0;
  out_.resize(bytes + 1);
  writer_ = BitWriter(out_.data(), out_.size());
  writer_.Put(partial, bits);
}
