#include "archive/parallel_decoder.h"

#include <cstring>
#include <new>

#include "archive/block_decoder.h"
#include "archive/bzip2_blocks.h"
#include "archive/bzip2_stream.h"
#include "platform/platform.h"

namespace {

// Decoded bytes kept per block. Most blocks decode to about their level's
// size; one of long runs can decode to 45 MB. The reader decodes such a
// large block again as it hands it on; in vhpack's decoder, once a worker
// has found it sound, the worker decodes it again instead and hands it on
// in parts of half this size, alternating between the halves: it decodes
// into one while the reader takes the other.
constexpr uint32_t kBlockOutput = 1280 * 1024;
constexpr uint32_t kPartSize = kBlockOutput / 2;
// Most blocks that outgrow their output decode to under 4 MiB (runs of a
// few bytes): such a block is kept whole in the spare output instead, as
// long as no other block holds it.
constexpr uint32_t kSpareOutput = 4u << 20;
constexpr int kMostSpares = 1;
// The spare is paid for by what the workers' share of memory leaves over,
// which is enough from this many workers on.
constexpr int kWorkersForSpare = 12;
// Blocks in flight beyond one per worker: the one being handed on.
constexpr int kSpareSlots = 1;
// Compressed bytes read ahead from a source: more than one block's bits
// (a block libbzip2 makes at level 9 takes under 1 MB; a larger one, which
// only a hand-made stream has, is decoded serially).
constexpr uint32_t kWindowSize = 1280 * 1024;
// How often a block that reads past the next magic is tried with a later
// one (a magic inside coded data by chance is rare).
constexpr int kMaxEndTries = 4;
constexpr uint64_t kNone = ~uint64_t{0};
constexpr size_t kMostTasks = ~size_t{0} / 2;

enum class TaskState : uint8_t { kFree, kQueued, kRunning, kDone };

// One stretch of the stream from a block magic to the next, decoded as a
// block of its own. Made zero-filled: no block, kFree.
struct BlockTask {
  // Written by the reader while the task is neither queued nor running.
  const unsigned char* data;  // holds the bits [fromBit, endBit)
  uint64_t fromBit;
  uint64_t endBit;
  uint64_t streamFrom;  // the same bits, counted in the stream
  uint64_t streamEnd;
  uint32_t crc;         // stored after the block's magic
  unsigned char* copy;  // the bits' own copy (a source's input)
  int tries;
  // Written by the decoding thread while running, read once done.
  BlockStatus status;
  uint32_t decoded;
  unsigned char* output;       // kBlockOutput bytes, owned by the slot
  unsigned char* spare;        // kSpareOutput bytes holding the block, or null
  platform::Semaphore* taken;  // the reader took a part; the slot's
  // Guarded by the pool's lock.
  TaskState state;
  bool partsFromWorker;   // a large block, handed on in parts
  bool workerStreaming;   // a worker still decodes those parts
  bool partReady[2];      // per half of the output
  uint32_t partBytes[2];  // 0: the parts failed

  const unsigned char* Bytes() const { return spare != nullptr ? spare : output; }
  // More bytes than are kept: handed on in parts, or decoded again.
  bool Large() const { return decoded > (spare != nullptr ? kSpareOutput : kBlockOutput); }
  uint32_t Parts() const { return (decoded + kPartSize - 1) / kPartSize; }
};

}  // namespace

// The decoder of a stream held in memory: the updater's. A block that
// decodes to more than its output holds is decoded again by the reader as
// it hands the block on. Its hooks (the virtual functions) are where
// FullParallelDecoder below adds what only vhpack links.
class ParallelDecoder {
 public:
  explicit ParallelDecoder(platform::Threads& threads) : threads_(threads) {}
  virtual ~ParallelDecoder();

  bool StartOnMemory(int workers, const unsigned char* memory, uint32_t size);
  ParallelResult Piece(unsigned char* out, uint32_t count, uint32_t* filled,
                       DecodeProgress progress, void* context);
  uint64_t Decoded() const { return handed_; }
  uint64_t InputUsed() const { return usedBit_ / 8; }

 protected:
  // Makes the lock, the semaphores and the slots with their outputs.
  virtual bool MakePool(int workers);
  // The end of the block whose magic is at `from`: the next block magic,
  // or the stream's end magic. False when there is none (yet): the chain
  // falls back when it gets there.
  virtual bool FindEnd(uint64_t from, uint64_t* end);
  // Sets the task up for the block [from, end) of the stream.
  virtual bool Prepare(BlockTask* task, uint64_t from, uint64_t end);
  // Decodes the task's block: its verdict, its size and, if they fit, its
  // bytes in its output.
  virtual BlockStatus Decode(BlockDecoder* decoder, BlockTask* task);
  // A worker's run of the task; false when it must stop.
  virtual bool RunOnWorker(BlockDecoder* decoder, BlockTask* task);
  // The next `count` bytes of a block whose worker hands it on in parts.
  virtual bool CopyParts(BlockTask& task, unsigned char* out, uint32_t count);
  // The slot is free again: what the task held beyond its output goes.
  virtual void Retired(BlockTask& task) { static_cast<void>(task); }

  // The stream's start, the pool and its workers.
  bool Launch(int workers);
  void StopPool();
  void MarkDone(BlockTask* task);

  platform::Threads& threads_;
  int level_ = 0;

  // The input: the stream's bytes [dataBase_, dataBase_ + dataLength_) at
  // data_; a stream in memory whole, a source's in a window.
  const unsigned char* data_ = nullptr;
  uint64_t dataBase_ = 0;
  uint32_t dataLength_ = 0;
  bool inputEnded_ = true;          // no more input to come
  DecoderInput* source_ = nullptr;  // null: the stream is in memory
  // Reading a source, the workers take the tasks in order and hand large
  // blocks on in parts themselves, so once a worker runs the reader leaves
  // all decoding to them and its decoder's memory is never taken. (Threads
  // that run only when joined, as a test's may, never run meanwhile.) In
  // memory, the reader decodes a task that no worker has taken yet.
  int workersRunning_ = 0;  // under lock_; counted only reading a source
  uint64_t scannedTo_ = 0;  // no block magic starts in [nextStart_, this)

  // The stream's end, once found.
  bool endKnown_ = false;
  uint64_t endMagicBit_ = 0;
  uint32_t storedCombined_ = 0;

  // Tasks in flight: sequence numbers [head_, tail_), in stream order. A
  // task takes at least 80 bits of the stream, so that a size_t counts the
  // tasks of any stream in memory; a longer one (read from a source) gets
  // no tasks past kMostTasks, and the chain falls back when it gets there.
  BlockTask* tasks_ = nullptr;
  int slots_ = 0;
  size_t head_ = 0;
  size_t tail_ = 0;
  uint64_t nextStart_ = kNone;  // the magic of the next task to make

  // The pool.
  platform::Thread** workers_ = nullptr;
  int workerCount_ = 0;
  platform::Mutex* lock_ = nullptr;
  platform::Semaphore* work_ = nullptr;  // one post per queued task
  platform::Semaphore* done_ = nullptr;  // one post per finished task
  bool stopping_ = false;                // under lock_

  // The reader's place in the parts of the current block.
  uint32_t part_ = 0;       // the worker's part of the current block taken
  uint32_t partAt_ = 0;     // in the output
  uint32_t partLeft_ = 0;
  bool partHeld_ = false;   // part_ taken and not yet given back

 private:
  static void WorkerThreadProc(void* argument);
  void WorkLoop();
  bool StartWorkers(int workers);

  // Finding blocks and handing them to the workers.
  bool ReadStreamStart();
  void Fill();
  void Queue(BlockTask* task);
  BlockTask& Task(size_t seq) { return tasks_[seq % static_cast<size_t>(slots_)]; }

  // Following the chain of blocks.
  void Await(BlockTask* task);
  bool Settle(BlockTask* task);
  bool StartChain();
  void Retire(size_t seq);
  bool FindSuccessor(size_t* next, bool* streamEnds);
  void Advance(size_t next);
  bool CopyOut(unsigned char* out, uint32_t count);
  bool TakeLastByte(unsigned char* byte);

  // The chain, the reader's alone.
  BlockDecoder own_;  // tasks the reader runs itself; large blocks again
  bool chainStarted_ = false;
  size_t current_ = 0;    // the block being handed on
  uint32_t offset_ = 0;   // of its bytes, handed on so far
  bool streaming_ = false;  // a large current block, being decoded by own_
  uint32_t combined_ = 0;   // the combined CRC up to the current block
  uint64_t handed_ = 0;
  uint64_t usedBit_ = 0;
};

// --- the pool ---------------------------------------------------------------

void ParallelDecoder::WorkerThreadProc(void* argument) {
  static_cast<ParallelDecoder*>(argument)->WorkLoop();
}

// Takes the earliest queued task, decodes it, marks it done; until stopped.
void ParallelDecoder::WorkLoop() {
  BlockDecoder decoder;
  if (source_ != nullptr) {
    lock_->Lock();
    ++workersRunning_;
    lock_->Unlock();
    done_->Post();
  }
  for (;;) {
    work_->Wait();
    lock_->Lock();
    if (stopping_) {
      lock_->Unlock();
      return;
    }
    BlockTask* task = nullptr;
    for (size_t seq = head_; seq < tail_ && task == nullptr; ++seq) {
      if (Task(seq).state == TaskState::kQueued) task = &Task(seq);
    }
    if (task != nullptr) task->state = TaskState::kRunning;
    lock_->Unlock();
    if (task == nullptr) continue;  // the reader took it itself
    if (!RunOnWorker(&decoder, task)) return;
  }
}

bool ParallelDecoder::RunOnWorker(BlockDecoder* decoder, BlockTask* task) {
  task->status = Decode(decoder, task);
  MarkDone(task);
  return true;
}

void ParallelDecoder::MarkDone(BlockTask* task) {
  lock_->Lock();
  task->state = TaskState::kDone;
  lock_->Unlock();
  done_->Post();
}

// Decodes the block into its output; one that outgrows it is decoded to
// its end all the same, over and over into the output, for its verdict
// and size (the reader decodes it again as it hands it on).
BlockStatus ParallelDecoder::Decode(BlockDecoder* decoder, BlockTask* task) {
  task->decoded = 0;
  if (!decoder->Begin(level_, task->data, task->fromBit, task->endBit)) {
    return BlockStatus::kDoubt;
  }
  uint64_t total = 0;
  BlockStatus status = DecodeRest(decoder, task->output, kBlockOutput, &total);
  if (total > 0xFFFFFFFFu) return BlockStatus::kDoubt;
  task->decoded = static_cast<uint32_t>(total);
  return status;
}

bool ParallelDecoder::CopyParts(BlockTask& task, unsigned char* out, uint32_t count) {
  static_cast<void>(task), static_cast<void>(out), static_cast<void>(count);
  return false;  // no worker hands parts on here
}

bool ParallelDecoder::MakePool(int workers) {
  lock_ = threads_.NewMutex();
  work_ = threads_.NewSemaphore();
  done_ = threads_.NewSemaphore();
  slots_ = workers + kSpareSlots;
  tasks_ = new (std::nothrow) BlockTask[slots_]();
  workers_ = new (std::nothrow) platform::Thread*[workers];
  if (lock_ == nullptr || work_ == nullptr || done_ == nullptr ||
      tasks_ == nullptr || workers_ == nullptr) {
    return false;
  }
  for (int i = 0; i < slots_; ++i) {
    tasks_[i].output = new (std::nothrow) unsigned char[kBlockOutput];
    if (tasks_[i].output == nullptr) return false;
  }
  return true;
}

bool ParallelDecoder::StartWorkers(int workers) {
  for (; workerCount_ < workers; ++workerCount_) {
    workers_[workerCount_] = threads_.StartJoinable(WorkerThreadProc, this);
    if (workers_[workerCount_] == nullptr) break;
  }
  // Fewer threads than asked still work; none would leave all to the reader.
  return workerCount_ > 0;
}

// Stops the workers once each is between tasks (or, in the full decoder,
// woken from its wait for the reader) and joins them.
void ParallelDecoder::StopPool() {
  if (lock_ != nullptr) {
    lock_->Lock();
    stopping_ = true;
    lock_->Unlock();
  }
  for (int i = 0; i < workerCount_; ++i) work_->Post();
  for (int i = 0; i < workerCount_; ++i) {
    workers_[i]->Join();
    delete workers_[i];
  }
  workerCount_ = 0;
}

ParallelDecoder::~ParallelDecoder() {
  StopPool();
  delete[] workers_;
  if (tasks_ != nullptr) {
    for (int i = 0; i < slots_; ++i) delete[] tasks_[i].output;
  }
  delete[] tasks_;
  delete lock_;
  delete work_;
  delete done_;
}

// --- finding blocks ---------------------------------------------------------

bool ParallelDecoder::StartOnMemory(int workers, const unsigned char* memory,
                                    uint32_t size) {
  if (memory == nullptr) return false;
  data_ = memory;
  dataLength_ = size;
  uint64_t endBit = 0;
  endKnown_ = FindStreamEnd(memory, size, &endBit, &storedCombined_);
  endMagicBit_ = endBit;
  return Launch(workers);
}

bool ParallelDecoder::Launch(int workers) {
  return ReadStreamStart() && MakePool(workers) && StartWorkers(workers);
}

// The stream's header and its first block magic, right after it.
bool ParallelDecoder::ReadStreamStart() {
  if (uint64_t{dataLength_} * 8 < kStreamHeaderBits + kMagicBits) return false;
  level_ = StreamLevel(data_, dataLength_);
  if (level_ == 0 || ReadBits(data_, kStreamHeaderBits, kMagicBits) != kBlockMagic) {
    return false;
  }
  nextStart_ = kStreamHeaderBits;
  scannedTo_ = kStreamHeaderBits;
  usedBit_ = 0;
  return true;
}

// In memory the whole stream is there: once no magic follows, only the end
// magic can.
bool ParallelDecoder::FindEnd(uint64_t from, uint64_t* end) {
  uint64_t after = from + kMagicBits + 32;
  if (scannedTo_ < after) scannedTo_ = after;
  uint64_t limit = endKnown_ ? endMagicBit_ : uint64_t{dataLength_} * 8;
  *end = scannedTo_ < limit ? FindBlockMagic(data_, scannedTo_, limit) : limit;
  if (*end < limit) return true;
  *end = endMagicBit_;
  return endKnown_ && endMagicBit_ > after;
}

// A block of the stream in memory is decoded where it lies.
bool ParallelDecoder::Prepare(BlockTask* task, uint64_t from, uint64_t end) {
  task->streamFrom = from;
  task->streamEnd = end;
  task->tries = 0;
  task->data = data_;
  task->fromBit = from;
  task->endBit = end;
  task->crc = static_cast<uint32_t>(ReadBits(data_, from + kMagicBits, 32));
  return true;
}

void ParallelDecoder::Queue(BlockTask* task) {
  lock_->Lock();
  task->state = TaskState::kQueued;
  // Handed on in parts only once a worker says so: the word of the block
  // before it in this slot must not stay.
  task->partsFromWorker = false;
  lock_->Unlock();
  work_->Post();
}

// Makes tasks for the next blocks while slots are free.
void ParallelDecoder::Fill() {
  while (nextStart_ != kNone && tail_ - head_ < static_cast<size_t>(slots_) &&
         tail_ < kMostTasks) {
    uint64_t end = 0;
    BlockTask& task = Task(tail_);
    if (!FindEnd(nextStart_, &end) || !Prepare(&task, nextStart_, end)) {
      nextStart_ = kNone;
      return;
    }
    lock_->Lock();
    ++tail_;
    lock_->Unlock();
    Queue(&task);
    scannedTo_ = end + kMagicBits + 32;
    nextStart_ = endKnown_ && end == endMagicBit_ ? kNone : end;
  }
}

// --- the chain --------------------------------------------------------------

// Waits until the task is done, decoding it here if no worker has taken it.
void ParallelDecoder::Await(BlockTask* task) {
  for (;;) {
    lock_->Lock();
    TaskState state = task->state;
    bool here = state == TaskState::kQueued && (source_ == nullptr || workersRunning_ == 0);
    if (here) task->state = TaskState::kRunning;
    lock_->Unlock();
    if (state == TaskState::kDone) return;
    if (here) {
      // The reader decodes rarely (a block no worker has taken yet, the
      // first one above all): its decoder's memory goes again at once.
      task->status = Decode(&own_, task);
      own_.Release();
      lock_->Lock();
      task->state = TaskState::kDone;
      lock_->Unlock();
      return;
    }
    done_->Wait();
  }
}

// Waits for the task's verdict, trying a block that reads past its end up
// to the next magic (the bits are all there only in memory). True when the
// block decoded exactly to its end.
bool ParallelDecoder::Settle(BlockTask* task) {
  for (;;) {
    Await(task);
    if (task->status == BlockStatus::kEnded) return true;
    if (task->status != BlockStatus::kReadsPast || source_ != nullptr ||
        ++task->tries >= kMaxEndTries) {
      return false;
    }
    const uint64_t limit = endKnown_ ? endMagicBit_ : uint64_t{dataLength_} * 8;
    uint64_t end = FindBlockMagic(data_, task->streamEnd + 1, limit);
    if (end == limit) {
      if (!endKnown_ || task->streamEnd >= endMagicBit_) return false;
      end = endMagicBit_;
    }
    task->streamEnd = task->endBit = end;
    Queue(task);
  }
}

bool ParallelDecoder::StartChain() {
  Fill();
  if (tail_ == head_ || !Settle(&Task(head_))) return false;
  current_ = head_;
  combined_ = CombineStreamCrc(0, Task(current_).crc);
  chainStarted_ = true;
  return true;
}

// Frees the task's slot once no thread works on it.
void ParallelDecoder::Retire(size_t seq) {
  BlockTask& task = Task(seq);
  for (;;) {
    lock_->Lock();
    bool busy = task.state == TaskState::kRunning || task.workerStreaming;
    if (!busy) task.state = TaskState::kFree;
    if (!busy && seq == head_) ++head_;
    lock_->Unlock();
    if (!busy) break;
    done_->Wait();
  }
  Retired(task);
}

// What follows the current block: the next block of the chain (*next), or
// the stream's sound end (*streamEnds). False when neither is certain.
bool ParallelDecoder::FindSuccessor(size_t* next, bool* streamEnds) {
  const BlockTask& current = Task(current_);
  if (endKnown_ && current.streamEnd == endMagicBit_) {
    *streamEnds = true;
    return combined_ == storedCombined_;
  }
  *streamEnds = false;
  for (size_t seq = current_ + 1;; ++seq) {
    if (seq == tail_) Fill();
    if (seq == tail_) return false;
    BlockTask& task = Task(seq);
    if (task.streamFrom == current.streamEnd) {
      *next = seq;
      return Settle(&task);
    }
    if (task.streamFrom > current.streamEnd) return false;
    // A magic inside the current block's data: no block of the chain. Its
    // slot goes once every slot before it has gone.
  }
}

// Makes block `next` current, letting go of the blocks before it.
void ParallelDecoder::Advance(size_t next) {
  while (head_ < next) Retire(head_);
  current_ = next;
  offset_ = 0;
  streaming_ = false;
  part_ = 0;
  partLeft_ = 0;
  partHeld_ = false;
  combined_ = CombineStreamCrc(combined_, Task(current_).crc);
  usedBit_ = Task(current_).streamFrom;
}

// The current block's next `count` bytes, not its last.
bool ParallelDecoder::CopyOut(unsigned char* out, uint32_t count) {
  BlockTask& task = Task(current_);
  if (!task.Large()) {
    std::memcpy(out, task.Bytes() + offset_, count);
    return true;
  }
  if (task.partsFromWorker) return CopyParts(task, out, count);
  if (!streaming_ &&
      !own_.Begin(level_, task.data, task.fromBit, task.endBit)) {
    return false;
  }
  streaming_ = true;
  uint32_t produced = 0;
  return own_.Read(out, count, &produced) == BlockStatus::kMore &&
         produced == count;
}

bool ParallelDecoder::TakeLastByte(unsigned char* byte) {
  BlockTask& task = Task(current_);
  if (!task.Large()) {
    *byte = task.Bytes()[task.decoded - 1];
    return true;
  }
  if (task.partsFromWorker) return CopyParts(task, byte, 1);
  uint32_t produced = 0;
  BlockStatus status = own_.Read(byte, 1, &produced);
  own_.Release();
  streaming_ = false;
  return produced == 1 &&
         (status == BlockStatus::kMore || status == BlockStatus::kEnded);
}

ParallelResult ParallelDecoder::Piece(unsigned char* out, uint32_t count,
                                      uint32_t* filled, DecodeProgress progress,
                                      void* context) {
  *filled = 0;
  if (!chainStarted_ && !StartChain()) return ParallelResult::kFallBack;
  while (*filled < count) {
    Fill();
    const BlockTask& task = Task(current_);
    uint32_t left = task.decoded - offset_;
    if (left == 0) return ParallelResult::kFallBack;
    if (left > 1) {
      uint32_t take = left - 1 < count - *filled ? left - 1 : count - *filled;
      if (!CopyOut(out + *filled, take)) return ParallelResult::kFallBack;
      *filled += take;
      offset_ += take;
      handed_ += take;
      continue;
    }
    unsigned char last = 0;
    size_t next = 0;
    bool streamEnds = false;
    if (!TakeLastByte(&last) || !FindSuccessor(&next, &streamEnds)) {
      return ParallelResult::kFallBack;
    }
    out[(*filled)++] = last;
    ++offset_;
    ++handed_;
    if (streamEnds) {
      if (progress != nullptr) progress(handed_, context);
      return *filled == count ? ParallelResult::kStreamEnd
                              : ParallelResult::kEndedEarly;
    }
    Advance(next);
  }
  // Once per piece, as the serial decoder's one call per piece reports.
  if (progress != nullptr) progress(handed_, context);
  return ParallelResult::kFull;
}

// --- the full decoder: vhpack's ---------------------------------------------

namespace {

// The decoder above, and besides: input read from a source through a window
// (each block in flight gets a copy of its bits); with enough workers, a
// spare output that keeps a block of up to 4 MiB whole; and a sound block
// that outgrows its output decoded once more by its worker, in parts that
// the reader takes from the halves of the output in turn.
class FullParallelDecoder final : public ParallelDecoder {
 public:
  using ParallelDecoder::ParallelDecoder;
  ~FullParallelDecoder() override;

  bool StartOnSource(int workers, DecoderInput* source);

 protected:
  bool MakePool(int workers) override;
  bool FindEnd(uint64_t from, uint64_t* end) override;
  bool Prepare(BlockTask* task, uint64_t from, uint64_t end) override;
  BlockStatus Decode(BlockDecoder* decoder, BlockTask* task) override;
  bool RunOnWorker(BlockDecoder* decoder, BlockTask* task) override;
  bool CopyParts(BlockTask& task, unsigned char* out, uint32_t count) override;
  void Retired(BlockTask& task) override;

 private:
  bool ReadMore();
  BlockStatus DecodeKeeping(BlockDecoder* decoder, BlockTask* task);
  unsigned char* TakeSpare();
  void GiveSpare(unsigned char* spare);
  bool StreamParts(BlockDecoder* decoder, BlockTask* task);
  void PublishPart(BlockTask* task, uint32_t part, uint32_t bytes, bool last);
  bool NextPart(BlockTask& task);

  unsigned char* window_ = nullptr;  // data_, when reading a source
  const unsigned char* chunk_ = nullptr;  // the source's chunk, not yet taken
  uint32_t chunkLeft_ = 0;
  int spares_ = 0;              // under lock_: spare outputs in use
  bool sparesAllowed_ = false;  // set before the workers start
};

}  // namespace

bool FullParallelDecoder::StartOnSource(int workers, DecoderInput* source) {
  source_ = source;
  inputEnded_ = false;
  window_ = new (std::nothrow) unsigned char[kWindowSize];
  data_ = window_;
  if (window_ == nullptr) return false;
  while (dataLength_ < 10 && ReadMore()) {
  }
  if (!Launch(workers)) return false;
  // Waits for the first worker to run (its post), so that the reader never
  // decodes beside all of them at the start.
  lock_->Lock();
  bool running = workersRunning_ > 0;
  lock_->Unlock();
  if (!running) done_->Wait();
  return true;
}

bool FullParallelDecoder::MakePool(int workers) {
  if (!ParallelDecoder::MakePool(workers)) return false;
  sparesAllowed_ = workers >= kWorkersForSpare;
  for (int i = 0; i < slots_; ++i) {
    tasks_[i].taken = threads_.NewSemaphore();
    if (tasks_[i].taken == nullptr) return false;
  }
  return true;
}

// Stops the workers here, while they are still this class's: those waiting
// for the reader to take a part are woken too.
FullParallelDecoder::~FullParallelDecoder() {
  if (lock_ != nullptr) {
    lock_->Lock();
    stopping_ = true;
    lock_->Unlock();
  }
  for (int i = 0; i < slots_ && tasks_ != nullptr && workerCount_ > 0; ++i) {
    tasks_[i].taken->Post();
  }
  StopPool();
  if (tasks_ != nullptr) {
    for (int i = 0; i < slots_; ++i) {
      delete[] tasks_[i].spare;
      delete[] tasks_[i].copy;
      delete tasks_[i].taken;
    }
  }
  delete[] window_;
}

// Takes more of the source into the window, first letting go of the bytes
// before the next task's block (tasks in flight have copies of their own).
// False when nothing more could be taken.
bool FullParallelDecoder::ReadMore() {
  if (inputEnded_) return false;
  uint64_t keep = nextStart_ == kNone ? dataBase_ + dataLength_ : nextStart_ / 8;
  if (keep > dataBase_ && dataLength_ == kWindowSize) {
    uint32_t drop = static_cast<uint32_t>(keep - dataBase_);
    std::memmove(window_, window_ + drop, dataLength_ - drop);
    dataLength_ -= drop;
    dataBase_ += drop;
  }
  if (dataLength_ == kWindowSize) return false;
  while (chunkLeft_ == 0) {
    if (!source_->Next(&chunk_, &chunkLeft_)) {
      inputEnded_ = true;
      chunkLeft_ = 0;
      // The stream's end is in the window's last bytes, if anywhere.
      uint32_t tail = dataLength_ < 16 ? dataLength_ : 16;
      uint64_t bit = 0;
      endKnown_ = !source_->Failed() &&
                  FindStreamTrailer(window_ + dataLength_ - tail, tail, &bit,
                                    &storedCombined_);
      endMagicBit_ = (dataBase_ + dataLength_ - tail) * 8 + bit;
      return false;
    }
  }
  uint32_t take = kWindowSize - dataLength_;
  if (take > chunkLeft_) take = chunkLeft_;
  std::memcpy(window_ + dataLength_, chunk_, take);
  dataLength_ += take;
  chunk_ += take;
  chunkLeft_ -= take;
  return true;
}

// The window holds only part of the stream: a magic may start in its last
// 47 bits, and the end magic is known only once the source has ended.
bool FullParallelDecoder::FindEnd(uint64_t from, uint64_t* end) {
  uint64_t after = from + kMagicBits + 32;
  if (scannedTo_ < after) scannedTo_ = after;
  for (;;) {
    uint64_t base = dataBase_ * 8;
    uint64_t limit = base + uint64_t{dataLength_} * 8;
    if (endKnown_ && endMagicBit_ < limit) limit = endMagicBit_;
    if (scannedTo_ < limit) {
      uint64_t found = FindBlockMagic(data_, scannedTo_ - base, limit - base) + base;
      if (found < limit) {
        *end = found;
        return true;
      }
      // A magic may still start in the last 47 bits, once more is read.
      uint64_t safe = limit - base >= kMagicBits ? limit - kMagicBits + 1 : base;
      if (safe > scannedTo_) scannedTo_ = safe;
    }
    if (endKnown_ && endMagicBit_ > after && inputEnded_) {
      *end = endMagicBit_;
      return true;
    }
    // More bytes, or the source's end, which tells where the stream ends.
    if (inputEnded_ || (!ReadMore() && !inputEnded_)) return false;
  }
}

// A block of a source's stream gets a copy of its bits, since the window
// moves on.
bool FullParallelDecoder::Prepare(BlockTask* task, uint64_t from, uint64_t end) {
  if (source_ == nullptr) return ParallelDecoder::Prepare(task, from, end);
  task->streamFrom = from;
  task->streamEnd = end;
  task->tries = 0;
  uint64_t firstByte = from / 8;
  uint64_t bytes = (end + 7) / 8 - firstByte;
  if (firstByte < dataBase_ || firstByte + bytes > dataBase_ + dataLength_) {
    return false;
  }
  task->copy = new (std::nothrow) unsigned char[bytes];
  if (task->copy == nullptr) return false;
  std::memcpy(task->copy, window_ + (firstByte - dataBase_), bytes);
  task->data = task->copy;
  task->fromBit = from - firstByte * 8;
  task->endBit = task->fromBit + (end - from);
  task->crc = static_cast<uint32_t>(ReadBits(task->copy, task->fromBit + kMagicBits, 32));
  return true;
}

// A block's own copy of its bits goes as soon as it is decoded, unless it
// will be decoded again (a large block).
BlockStatus FullParallelDecoder::Decode(BlockDecoder* decoder, BlockTask* task) {
  BlockStatus status = DecodeKeeping(decoder, task);
  if (task->copy != nullptr && !(status == BlockStatus::kEnded && task->Large())) {
    delete[] task->copy;
    task->copy = nullptr;
    task->data = nullptr;
  }
  return status;
}

// Decodes the block into its output, or a spare one if it outgrows that;
// a block that outgrows the spare too is decoded to its end all the same
// for its verdict and size.
BlockStatus FullParallelDecoder::DecodeKeeping(BlockDecoder* decoder, BlockTask* task) {
  if (task->spare != nullptr) GiveSpare(task->spare);
  task->spare = nullptr;
  task->decoded = 0;
  if (!decoder->Begin(level_, task->data, task->fromBit, task->endBit)) {
    return BlockStatus::kDoubt;
  }
  uint32_t produced = 0;
  BlockStatus status = decoder->Read(task->output, kBlockOutput, &produced);
  uint64_t total = produced;
  unsigned char* spare = status == BlockStatus::kMore ? TakeSpare() : nullptr;
  if (spare != nullptr) {
    std::memcpy(spare, task->output, kBlockOutput);
    status = decoder->Read(spare + kBlockOutput, kSpareOutput - kBlockOutput, &produced);
    total += produced;
    if (status == BlockStatus::kEnded) {
      task->spare = spare;
    } else {
      GiveSpare(spare);
    }
  }
  if (status == BlockStatus::kMore) {
    status = DecodeRest(decoder, task->output, kBlockOutput, &total);
  }
  if (total > 0xFFFFFFFFu) return BlockStatus::kDoubt;
  task->decoded = static_cast<uint32_t>(total);
  return status;
}

unsigned char* FullParallelDecoder::TakeSpare() {
  lock_->Lock();
  bool allowed = sparesAllowed_ && spares_ < kMostSpares;
  if (allowed) ++spares_;
  lock_->Unlock();
  unsigned char* spare = allowed ? new (std::nothrow) unsigned char[kSpareOutput] : nullptr;
  if (allowed && spare == nullptr) GiveSpare(nullptr);
  return spare;
}

void FullParallelDecoder::GiveSpare(unsigned char* spare) {
  delete[] spare;
  lock_->Lock();
  --spares_;
  lock_->Unlock();
}

void FullParallelDecoder::Retired(BlockTask& task) {
  delete[] task.copy;
  task.copy = nullptr;
  if (task.spare != nullptr) GiveSpare(task.spare);
  task.spare = nullptr;
}

// Decodes the task and, for a large sound block, its parts; false when
// stopped while waiting for the reader.
bool FullParallelDecoder::RunOnWorker(BlockDecoder* decoder, BlockTask* task) {
  task->status = Decode(decoder, task);
  bool parts = task->status == BlockStatus::kEnded && task->Large();
  lock_->Lock();
  task->partsFromWorker = task->workerStreaming = parts;
  task->partReady[0] = task->partReady[1] = false;
  task->state = TaskState::kDone;
  lock_->Unlock();
  done_->Post();
  return !parts || StreamParts(decoder, task);
}

// The block once more, part by part into the halves of the output; a half
// is written again once the reader has given back the part in it.
bool FullParallelDecoder::StreamParts(BlockDecoder* decoder, BlockTask* task) {
  if (!decoder->Begin(level_, task->data, task->fromBit, task->endBit)) {
    PublishPart(task, 0, 0, true);
    return true;
  }
  const uint32_t parts = task->Parts();
  uint32_t left = task->decoded;
  for (uint32_t part = 0; part < parts; ++part) {
    if (part >= 2) {
      task->taken->Wait();
      lock_->Lock();
      bool stop = stopping_;
      lock_->Unlock();
      if (stop) return false;
    }
    uint32_t want = left < kPartSize ? left : kPartSize;
    uint32_t produced = 0;
    BlockStatus status =
        decoder->Read(task->output + part % 2 * kPartSize, want, &produced);
    bool sound = produced == want && (status == BlockStatus::kMore ||
                                      status == BlockStatus::kEnded);
    left -= sound ? produced : left;
    PublishPart(task, part, sound ? produced : 0, left == 0);
    if (left == 0) break;
  }
  return true;
}

void FullParallelDecoder::PublishPart(BlockTask* task, uint32_t part,
                                      uint32_t bytes, bool last) {
  lock_->Lock();
  task->partBytes[part % 2] = bytes;
  task->partReady[part % 2] = true;
  if (last) task->workerStreaming = false;
  lock_->Unlock();
  done_->Post();
}

// Gives the part taken back to the worker, if any, and waits for the next.
// The worker waits for a part given back only before it writes the part
// after next into its half: so the last two are not announced.
bool FullParallelDecoder::NextPart(BlockTask& task) {
  if (partHeld_) {
    lock_->Lock();
    task.partReady[part_ % 2] = false;
    lock_->Unlock();
    if (part_ + 2 < task.Parts()) task.taken->Post();
    partHeld_ = false;
    ++part_;
  }
  for (;;) {
    lock_->Lock();
    bool ready = task.partReady[part_ % 2];
    uint32_t bytes = task.partBytes[part_ % 2];
    lock_->Unlock();
    if (ready) {
      partHeld_ = true;
      partAt_ = part_ % 2 * kPartSize;
      partLeft_ = bytes;
      return bytes > 0;
    }
    done_->Wait();
  }
}

bool FullParallelDecoder::CopyParts(BlockTask& task, unsigned char* out, uint32_t count) {
  while (count > 0) {
    if (partLeft_ == 0 && !NextPart(task)) return false;
    uint32_t take = count < partLeft_ ? count : partLeft_;
    std::memcpy(out, task.output + partAt_, take);
    out += take;
    count -= take;
    partAt_ += take;
    partLeft_ -= take;
  }
  return true;
}

// --- the interface ----------------------------------------------------------

namespace {

// The updater's: a stream in memory only; a source is left to the serial
// decoder, untouched.
ParallelDecoder* StartOnMemory(int workers, const unsigned char* memory,
                               uint32_t size, DecoderInput* source) {
  if (workers < 2 || source != nullptr) return nullptr;
  ParallelDecoder* decoder =
      new (std::nothrow) ParallelDecoder(*platform::Os().threads);
  if (decoder != nullptr && decoder->StartOnMemory(workers, memory, size)) {
    return decoder;
  }
  delete decoder;
  return nullptr;
}

ParallelDecoder* StartFull(int workers, const unsigned char* memory,
                           uint32_t size, DecoderInput* source) {
  if (workers < 2) return nullptr;
  if (source != nullptr && !source->Restart()) return nullptr;
  FullParallelDecoder* decoder =
      new (std::nothrow) FullParallelDecoder(*platform::Os().threads);
  if (decoder != nullptr && (source != nullptr
                                 ? decoder->StartOnSource(workers, source)
                                 : decoder->StartOnMemory(workers, memory, size))) {
    return decoder;
  }
  delete decoder;
  if (source != nullptr) source->Restart();
  return nullptr;
}

void StopParallelDecoder(ParallelDecoder* decoder) { delete decoder; }

ParallelResult DecodeParallelPiece(ParallelDecoder* decoder, unsigned char* out,
                                   uint32_t count, uint32_t* filled,
                                   DecodeProgress progress, void* context) {
  return decoder->Piece(out, count, filled, progress, context);
}

uint64_t ParallelDecoded(const ParallelDecoder* decoder) {
  return decoder->Decoded();
}

uint64_t ParallelInputUsed(const ParallelDecoder* decoder) {
  return decoder->InputUsed();
}

constexpr ParallelDecoding kMemoryDecoding = {
    StartOnMemory,   StopParallelDecoder, DecodeParallelPiece,
    ParallelDecoded, ParallelInputUsed,   ParallelStreamPiece};

constexpr ParallelDecoding kFullDecoding = {
    StartFull,       StopParallelDecoder, DecodeParallelPiece,
    ParallelDecoded, ParallelInputUsed,   ParallelStreamPiece};

}  // namespace

void SetDecoderWorkers(DecoderStream* stream, int workers) {
  UseParallelDecoding(stream, workers, &kFullDecoding);
}

void SetMemoryDecoderWorkers(DecoderStream* stream, int workers) {
  UseParallelDecoding(stream, workers, &kMemoryDecoding);
}
