#include "archive/bzip2/parallel_compressor.h"

#include <bzlib.h>

#include <cstring>
#include <new>

#include "archive/bzip2/byte_sink.h"
#include "archive/bzip2/library_memory.h"
#include "platform/platform.h"

namespace {

constexpr size_t kExpandPiece = 64 * 1024;
constexpr size_t kInputChunk = 1 << 20;
constexpr size_t kInputChunks = 4;
constexpr size_t kFirstOutput = 2 << 20;

// Compresses the block (run-shortened, as the cutter wrote it) alone into
// a one-block stream. The last piece goes with BZ_FINISH: a piece that
// fills the block under BZ_RUN would make libbzip2 end the block before the
// run it holds back, which one call over the same bytes puts in it.
bool CompressBlock(int level, const unsigned char* block, size_t size,
                   UnsetBytes* stream, size_t* streamSize,
                   unsigned char* piece, LibraryMemory* memory) {
  bz_stream bz{};
  bz.bzalloc = LibraryMemory::Allocate;
  bz.bzfree = LibraryMemory::Free;
  bz.opaque = memory;
  if (BZ2_bzCompressInit(&bz, level, 0, 0) != BZ_OK) return false;
  if (!stream->Grow(size + size / 8 + 1024, 0)) {
    BZ2_bzCompressEnd(&bz);
    return false;
  }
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
      if (produced == stream->size && !stream->Grow(stream->size * 2, produced)) {
        ok = false;
        break;
      }
      bz.next_out = reinterpret_cast<char*>(stream->bytes.get() + produced);
      bz.avail_out = static_cast<unsigned>(stream->size - produced);
      result = BZ2_bzCompress(&bz, action);
      produced = stream->size - bz.avail_out;
      ok = result >= 0;
    } while (ok && (action == BZ_RUN ? bz.avail_in > 0 : result != BZ_STREAM_END));
    finished = action == BZ_FINISH;
  }
  BZ2_bzCompressEnd(&bz);
  *streamSize = static_cast<size_t>(produced);
  return ok;
}

}  // namespace

bool UnsetBytes::Grow(size_t atLeast, size_t keep) {
  if (size >= atLeast) return true;
  unsigned char* grown = new (std::nothrow) unsigned char[atLeast];
  if (grown == nullptr) return false;
  if (keep > 0) std::memcpy(grown, bytes.get(), keep);
  bytes.reset(grown);
  size = atLeast;
  return true;
}

void UnsetBytes::Release() {
  bytes.reset();
  size = 0;
}

// The output's first room (none without memory), touched only as far as
// it is written; it grows when a block needs more.
UnsetBytes ParallelCompressor::FirstOutput() {
  UnsetBytes out;
  out.Grow(kFirstOutput, 0);
  return out;
}

ParallelCompressor::ParallelCompressor(int level, int workers, ByteSink* sink)
    : level_(level),
      sink_(sink),
      chunks_(kInputChunks),
      cutter_(level),
      slots_(2 * static_cast<size_t>(workers < 1 ? 1 : workers)),
      threads_(*platform::Os().threads),
      pool_(threads_),
      out_(FirstOutput()),
      writer_(out_.bytes.get(), out_.size),
      joiner_(&writer_, level) {
  bool ok = out_.size > 0;
  for (InputChunk& chunk : chunks_) ok = ok && chunk.bytes.Grow(kInputChunk, 0);
  failed_ = !ok || !StartBlockIn(SlotOf(0)) || !Drain() ||
            !StartThreads(workers < 1 ? 1 : workers);
}

// The cutting thread and the workers, and what they meet on; false when
// they cannot all be had (none then runs).
bool ParallelCompressor::StartThreads(int workers) {
  inputLock_ = threads_.NewMutex();
  chunkReady_ = threads_.NewSemaphore();
  chunkFree_ = threads_.NewSemaphore();
  if (inputLock_ == nullptr || chunkReady_ == nullptr || chunkFree_ == nullptr ||
      !pool_.Start(workers, this)) {
    return false;
  }
  cutterThread_ = threads_.StartJoinable(CutterThreadProc, this);
  return cutterThread_ != nullptr;
}

ParallelCompressor::~ParallelCompressor() {
  if (cutterThread_ != nullptr) {
    inputLock_->Lock();
    abandoned_ = true;
    inputLock_->Unlock();
    chunkReady_->Post();
    StopCutter();
  }
  pool_.Stop();
  delete inputLock_;
  delete chunkReady_;
  delete chunkFree_;
}

void ParallelCompressor::StopCutter() {
  cutterThread_->Join();
  delete cutterThread_;
  cutterThread_ = nullptr;
}

void* ParallelCompressor::TakeJob() {
  return started_ < submitted_ ? &SlotOf(started_++) : nullptr;
}

void ParallelCompressor::WorkerMain() {
  LibraryMemory memory;
  unsigned char* piece = new (std::nothrow) unsigned char[kExpandPiece];
  void* job = nullptr;
  while (pool_.NextJob(&job)) {
    Slot& slot = *static_cast<Slot*>(job);
    bool ok = piece != nullptr &&
              CompressBlock(level_, slot.block.bytes.get(), slot.blockSize, &slot.stream,
                            &slot.streamSize, piece, &memory);
    pool_.Lock().Lock();
    slot.state = ok ? SlotState::kDone : SlotState::kFailed;
    pool_.Lock().Unlock();
    pool_.Done().Post();
  }
  delete[] piece;
}

bool ParallelCompressor::Add(const unsigned char* bytes, size_t count) {
  while (count > 0 && !failed_) {
    if (!holdingChunk_ && !TakeChunk()) break;
    InputChunk& chunk = ChunkOf(chunksFilled_);
    size_t part = chunk.bytes.size - chunk.size;
    if (part > count) part = count;
    std::memcpy(chunk.bytes.bytes.get() + chunk.size, bytes, part);
    chunk.size += part;
    bytes += part;
    count -= part;
    if (chunk.size == chunk.bytes.size) HandOverChunk();
  }
  return !failed_;
}

bool ParallelCompressor::Finish() {
  if (holdingChunk_ && ChunkOf(chunksFilled_).size > 0) HandOverChunk();
  if (cutterThread_ != nullptr) {
    inputLock_->Lock();
    inputEnded_ = true;
    inputLock_->Unlock();
    chunkReady_->Post();
    StopCutter();
  }
  pool_.Stop();
  return !failed_;
}

// Waits for a free input chunk; false if the cutting thread failed
// meanwhile (it keeps freeing chunks after a failure).
bool ParallelCompressor::TakeChunk() {
  for (;;) {
    inputLock_->Lock();
    bool free = chunksFilled_ - chunksCut_ < chunks_.size();
    inputLock_->Unlock();
    if (free) break;
    chunkFree_->Wait();
  }
  ChunkOf(chunksFilled_).size = 0;
  holdingChunk_ = true;
  return !failed_;
}

void ParallelCompressor::HandOverChunk() {
  inputLock_->Lock();
  ++chunksFilled_;
  inputLock_->Unlock();
  holdingChunk_ = false;
  chunkReady_->Post();
}

void ParallelCompressor::CutterThreadProc(void* compressor) {
  static_cast<ParallelCompressor*>(compressor)->CutterLoop();
}

// Waits for the next chunk to cut: false at the input's end, or once the
// compressor is destroyed unfinished (*abandoned).
bool ParallelCompressor::NextChunk(InputChunk** chunk, bool* abandoned) {
  for (;;) {
    inputLock_->Lock();
    *abandoned = abandoned_;
    bool ready = chunksCut_ < chunksFilled_;
    bool ended = inputEnded_;
    if (ready) *chunk = &ChunkOf(chunksCut_);
    inputLock_->Unlock();
    if (*abandoned) return false;
    if (ready) return true;
    if (ended) return false;
    chunkReady_->Wait();
  }
}

// The cutting thread: cuts each chunk in order, then ends the stream.
void ParallelCompressor::CutterLoop() {
  InputChunk* chunk = nullptr;
  bool abandoned = false;
  while (NextChunk(&chunk, &abandoned)) {
    if (!failed_ && !Cut(chunk->bytes.bytes.get(), chunk->size)) failed_ = true;
    inputLock_->Lock();
    ++chunksCut_;
    inputLock_->Unlock();
    chunkFree_->Post();
  }
  if (!abandoned && !failed_ && !EndStream()) failed_ = true;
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

// Each slot's memory goes once its last block is written, while the
// workers still compress the blocks after it.
bool ParallelCompressor::EndStream() {
  cutter_.FlushRun();
  if (cutter_.BlockSize() > 0) QueueBlock();
  while (written_ < submitted_) {
    Slot& slot = SlotOf(written_);
    if (!WriteOldest()) return false;
    slot.block.Release();
    slot.stream.Release();
  }
  return joiner_.Finish() && sink_->Put(out_.bytes.get(), writer_.BytesUsed());
}

// Hands the filled block to the workers and starts the next one in a free
// slot, first joining the oldest block if every slot is in use.
bool ParallelCompressor::SubmitBlock() {
  QueueBlock();
  while (submitted_ - written_ == slots_.size()) {
    if (!WriteOldest()) return false;
  }
  return StartBlockIn(SlotOf(submitted_));
}

void ParallelCompressor::QueueBlock() {
  pool_.Lock().Lock();
  Slot& slot = SlotOf(submitted_);
  slot.blockSize = cutter_.BlockSize();
  slot.state = SlotState::kQueued;
  ++submitted_;
  pool_.Lock().Unlock();
  pool_.Post();
}

// A slot's block takes its room when first used, so that a small input
// takes little memory however many workers there are.
bool ParallelCompressor::StartBlockIn(Slot& slot) {
  if (!slot.block.Grow(cutter_.BlockCapacity(), 0)) return false;
  cutter_.StartBlock(slot.block.bytes.get());
  return true;
}

// Waits for the oldest block not yet written and joins it to the output.
bool ParallelCompressor::WriteOldest() {
  Slot& slot = SlotOf(written_);
  for (;;) {
    pool_.Lock().Lock();
    bool done = slot.state == SlotState::kDone || slot.state == SlotState::kFailed;
    pool_.Lock().Unlock();
    if (done) break;
    pool_.Done().Wait();
  }
  bool ok = slot.state == SlotState::kDone && JoinBlock(slot);
  slot.state = SlotState::kFilling;
  ++written_;
  if (!ok) failed_ = true;
  return ok;
}

bool ParallelCompressor::JoinBlock(const Slot& slot) {
  StreamBlock block;
  if (!FindSingleBlock(slot.stream.bytes.get(), slot.streamSize, &block) ||
      !EnsureOutput(slot.streamSize + 16)) {
    return false;
  }
  return joiner_.AddBlock(slot.stream.bytes.get(), block.fromBit, block.endBit) && Drain();
}

// Gives the sink every whole byte written so far.
bool ParallelCompressor::Drain() {
  if (writer_.WholeBytes() > 0 && !sink_->Put(out_.bytes.get(), writer_.WholeBytes())) {
    return false;
  }
  writer_.DropWholeBytes();
  return true;
}

// Makes room for `bytes` more; the writer holds fewer than 8 bits here.
// False without the memory.
bool ParallelCompressor::EnsureOutput(size_t bytes) {
  if (out_.size >= bytes + 1) return true;
  int bits = static_cast<int>(writer_.BitsUsed());
  unsigned partial = bits > 0 ? out_.bytes[0] >> (8 - bits) : 0;
  if (!out_.Grow(bytes + 1, 0)) return false;
  writer_ = BitWriter(out_.bytes.get(), out_.size);
  writer_.Put(partial, bits);
  return true;
}
