#include "archive/parallel_compressor.h"

#include <bzlib.h>

#include "archive/archive_writer.h"

namespace {

constexpr size_t kExpandPiece = 64 * 1024;
constexpr size_t kFirstOutput = 2 << 20;

// Compresses the block (run-shortened, as the cutter wrote it) alone into
// a one-block stream. The last piece goes with BZ_FINISH: a piece that
// fills the block under BZ_RUN would make libbzip2 end the block before the
// run it holds back, which one call over the same bytes puts in it.
bool CompressBlock(int level, const unsigned char* block, size_t size,
                   std::vector<unsigned char>* stream, size_t* streamSize,
                   unsigned char* piece) {
  bz_stream bz{};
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
      cutter_(level),
      slots_(2 * static_cast<size_t>(workers < 1 ? 1 : workers)),
      out_(kFirstOutput),
      writer_(out_.data(), out_.size()),
      joiner_(&writer_, level) {
  for (Slot& slot : slots_) slot.block.resize(cutter_.BlockCapacity());
  cutter_.StartBlock(SlotOf(0).block.data());
  for (int i = 0; i < (workers < 1 ? 1 : workers); ++i) {
    workers_.emplace_back([this] { WorkerLoop(); });
  }
  failed_ = !Drain();
}

ParallelCompressor::~ParallelCompressor() { StopWorkers(); }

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
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    workReady_.wait(lock, [this] { return stopping_ || started_ < submitted_; });
    if (stopping_) return;
    Slot& slot = SlotOf(started_++);
    lock.unlock();
    bool ok = CompressBlock(level_, slot.block.data(), slot.blockSize, &slot.stream,
                            &slot.streamSize, piece.data());
    lock.lock();
    slot.state = ok ? SlotState::kDone : SlotState::kFailed;
    blockDone_.notify_one();
  }
}

bool ParallelCompressor::Add(const unsigned char* bytes, size_t count) {
  while (!failed_ && count > 0) {
    // A byte arrives while the block is full: libbzip2 ends the block here.
    if (cutter_.Full() && !SubmitBlock()) return false;
    size_t taken = cutter_.Take(bytes, count);
    bytes += taken;
    count -= taken;
  }
  return !failed_;
}

bool ParallelCompressor::Finish() {
  if (failed_) return false;
  cutter_.FlushRun();
  if (cutter_.BlockSize() > 0 && !SubmitBlock()) return false;
  while (written_ < submitted_) {
    if (!WriteOldest()) return false;
  }
  StopWorkers();
  if (!joiner_.Finish()) return false;
  failed_ = !sink_->Put(out_.data(), writer_.BytesUsed());
  return !failed_;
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
  cutter_.StartBlock(SlotOf(submitted_).block.data());
  return true;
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
  failed_ = failed_ || !ok;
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
