#include "archive/bzip2/parallel_decoder.h"

#include <cstring>
#include <new>

#include "archive/bzip2/block_decoder.h"
#include "archive/bzip2/bzip2_blocks.h"
#include "archive/bzip2/bzip2_stream.h"
#include "archive/bzip2/worker_pool.h"
#include "platform/platform.h"

namespace {

// Decoded bytes kept per block: most blocks decode to about their level's
// size. One of runs decodes to more (to 45 MB for long runs): its worker
// goes on decoding it into the same output, used as a ring, a part at a
// time as the reader hands the bytes before on.
constexpr uint32_t kBlockOutput = 1024 * 1024;
// One part of such a block: the ring holds a whole number of them.
constexpr uint32_t kPartBytes = 128 * 1024;
static_assert(kBlockOutput % kPartBytes == 0, "the ring holds whole parts");
// With this many workers or more on a source, each block's output is wider:
// a block that outgrows its output is decoded on only once the reader is
// at it, so many such blocks in a row leave the other workers waiting
// (images with long runs decode to 1.1 to 2.3 MB a block). The memory left
// of 6 MiB a worker beside its decoder, its block's bits and a 1 MiB output
// pays for the wider one only from here on.
constexpr int kWideOutputWorkers = 14;
constexpr uint32_t kWideBlockOutput = 1536 * 1024;
static_assert(kWideBlockOutput % kPartBytes == 0, "the ring holds whole parts");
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
// How far back from the input's end the stream's end magic is looked for.
constexpr uint64_t kTailSearchBits = uint64_t{64} * 1024 * 8;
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
  bool last;            // the stream's end magic follows
  uint32_t crc;         // stored after the block's magic
  unsigned char* copy;  // the bits' own copy (a source's input)
  int tries;
  // Written by the decoding thread while running, read once done.
  BlockStatus status;     // kMore: the block goes on past its output
  uint32_t decoded;       // bytes in the output
  unsigned char* output;  // outputBytes_, owned by the slot
  BlockDecoder* lent;     // with kMore: the reader's own decoder, if it
                          // decoded the block itself (the reader goes on)
  platform::Semaphore* room;  // the ring has room for a part; the slot's
  // Guarded by the pool's lock.
  TaskState state;
  // A block that goes on past its output (kMore): the output is a ring of
  // which the block's bytes [consumed, produced) are in place.
  bool inParts;        // its decoder goes on with it
  bool workerWaits;    // for room, on `room`
  bool abandoned;      // the reader needs it no more
  uint32_t produced;   // bytes of the block decoded so far
  uint32_t consumed;   // bytes the reader is done with
  BlockStatus endStatus;  // the block's verdict, once no longer in parts

  bool Open() const { return status == BlockStatus::kMore; }
};

}  // namespace

// The decoder of a stream held in memory: the updater's. Its hooks (the
// virtual functions) are where FullParallelDecoder below adds what only
// vhpack links: a stream read from a source.
class ParallelDecoder : private WorkerPool::Owner {
 public:
  explicit ParallelDecoder(platform::Threads& threads) : threads_(threads), pool_(threads) {}
  ~ParallelDecoder() override;

  bool StartOnMemory(int workers, const unsigned char* memory, uint32_t size);
  ParallelResult Piece(unsigned char* out, uint32_t count, uint32_t* filled,
                       DecodeProgress progress, void* context);
  uint64_t Decoded() const { return handed_; }
  uint64_t InputUsed() const { return usedBit_ / 8; }

 protected:
  // Takes the whole stream from memory and looks for its end magic there,
  // also when bytes follow it; false for no memory.
  bool TakeMemory(const unsigned char* memory, uint32_t size);
  // The last end magic in the input's last 64 KiB that begins in
  // [notBefore, endBit - 80] (bits of data_), as the stream's end.
  bool FindEndInTail(uint64_t notBefore, uint64_t endBit);
  // The end of the block whose magic is at `from`: the next block magic,
  // or the stream's end magic. False when there is none (yet): the chain
  // falls back when it gets there.
  virtual bool FindEnd(uint64_t from, uint64_t* end);
  // Sets the task up for the block [from, end) of the stream.
  virtual bool Prepare(BlockTask* task, uint64_t from, uint64_t end);
  // Decodes the task's block into its output, as far as it holds.
  virtual BlockStatus Decode(BlockDecoder* decoder, BlockTask* task);
  // The slot is free again: what the task held beyond its output goes.
  virtual void Retired(BlockTask& task) { static_cast<void>(task); }
  // On a worker, before its first task.
  virtual void WorkerStarted() {}

  // The stream's start, the pool and its workers.
  bool Launch(int workers);

  platform::Threads& threads_;
  int level_ = 0;
  uint32_t outputBytes_ = kBlockOutput;  // of each slot's output (its ring)

  // The input: the stream's bytes [dataBase_, dataBase_ + dataLength_) at
  // data_; a stream in memory whole, a source's in a window.
  const unsigned char* data_ = nullptr;
  uint64_t dataBase_ = 0;
  uint32_t dataLength_ = 0;
  bool inputEnded_ = true;          // no more input to come
  DecoderInput* source_ = nullptr;  // null: the stream is in memory
  // Reading a source, once a worker runs the reader leaves all decoding to
  // the workers, so that its decoder's memory is never taken. (Threads
  // that run only when joined, as a test's may, never run meanwhile.) In
  // memory, the reader decodes a task that no worker has taken yet.
  int workersRunning_ = 0;  // under the pool's lock; counted only reading a source
  uint64_t scannedTo_ = 0;  // no block magic starts in [nextStart_, this)

  // The stream's end, once found.
  bool endKnown_ = false;
  uint64_t endMagicBit_ = 0;
  uint32_t storedCombined_ = 0;
  bool earlierEndTried_ = false;  // see FindEarlierEnd

  // Tasks in flight: sequence numbers [head_, tail_), in stream order. A
  // task takes at least 80 bits of the stream, so that a size_t counts the
  // tasks of any stream in memory; a longer one (read from a source) gets
  // no tasks past kMostTasks, and the chain falls back when it gets there.
  BlockTask* tasks_ = nullptr;
  int slots_ = 0;
  size_t head_ = 0;
  size_t tail_ = 0;
  uint64_t nextStart_ = kNone;  // the magic of the next task to make

  // The workers. Its lock guards the tasks' states; its done semaphore
  // has one post per finished task, and one per worker started on a source.
  WorkerPool pool_;

 private:
  void WorkerMain() override;
  void* TakeJob() override;
  void WakeForStop() override;
  bool RunOnWorker(BlockDecoder* decoder, BlockTask* task);
  bool DecodeInParts(BlockDecoder* decoder, BlockTask* task);
  bool DecodePart(BlockDecoder* decoder, BlockTask* task);
  void Opened(BlockTask* task, BlockDecoder* decoder);
  bool MakeSlots(int workers);

  // Finding blocks and handing them to the workers.
  bool ReadStreamStart();
  void Fill();
  void Queue(BlockTask* task);
  BlockTask& Task(size_t seq) { return tasks_[seq % static_cast<size_t>(slots_)]; }

  // Following the chain of blocks.
  void Await(BlockTask* task);
  bool Settle(BlockTask* task);
  bool FindEarlierEnd(const BlockTask* task, uint64_t* end);
  bool StartChain();
  void GiveBack(BlockTask& task);
  void Retire(size_t seq);
  bool FindSuccessor(size_t* next, bool* streamEnds);
  void Advance(size_t next);
  bool Take(BlockTask& task, unsigned char* out, uint32_t count, uint32_t* got);
  bool TakeFromRing(BlockTask& task, unsigned char* out, uint32_t count, uint32_t* got);
  // The current block's byte after those handed on, once Take gave none
  // (for an open block, in its ring).
  unsigned char HeldByte(const BlockTask& task) const {
    return task.output[offset_ % outputBytes_];
  }

  // The reader waits for a part of the current block (guarded by the
  // pool's lock), on partDone_.
  bool readerWaits_ = false;
  platform::Semaphore* partDone_ = nullptr;

  // The chain, the reader's alone.
  BlockDecoder own_;  // tasks the reader decodes itself
  bool chainStarted_ = false;
  size_t current_ = 0;   // the block being handed on
  uint32_t offset_ = 0;  // of its bytes, handed on so far
  uint32_t combined_ = 0;  // the combined CRC up to the current block
  uint64_t handed_ = 0;
  uint64_t usedBit_ = 0;
};

// --- the pool ---------------------------------------------------------------

// Decodes the earliest queued task, marks it done; until stopped.
void ParallelDecoder::WorkerMain() {
  BlockDecoder decoder;
  WorkerStarted();
  void* task = nullptr;
  while (pool_.NextJob(&task)) {
    if (!RunOnWorker(&decoder, static_cast<BlockTask*>(task))) return;
  }
}

void* ParallelDecoder::TakeJob() {
  for (size_t seq = head_; seq < tail_; ++seq) {
    if (Task(seq).state == TaskState::kQueued) {
      Task(seq).state = TaskState::kRunning;
      return &Task(seq);
    }
  }
  return nullptr;  // the reader took it itself
}

// A block that goes on past its output is decoded on here in parts. False
// when stopped.
bool ParallelDecoder::RunOnWorker(BlockDecoder* decoder, BlockTask* task) {
  task->status = Decode(decoder, task);
  // Once done, the task is the reader's (which may queue it again); an
  // open block's ring is shared with the reader from here on.
  pool_.Lock().Lock();
  Opened(task, nullptr);
  const bool open = task->inParts;
  pool_.Lock().Unlock();
  pool_.Done().Post();
  return !open || DecodeInParts(decoder, task);
}

// Under the lock, a task just decoded: done, and an open block's ring
// holds its first part; `reader` is the reader's own decoder, if it was.
void ParallelDecoder::Opened(BlockTask* task, BlockDecoder* reader) {
  task->state = TaskState::kDone;
  task->inParts = task->Open();
  task->lent = task->inParts ? reader : nullptr;
  task->produced = task->decoded;
}

// Decodes the rest of an open block into its ring, a part whenever the
// reader has made room for one, until the block ends, the reader gives it
// up or the pool stops. The bytes the reader has not handed on are never
// written over. False when stopped.
bool ParallelDecoder::DecodeInParts(BlockDecoder* decoder, BlockTask* task) {
  platform::Mutex& lock = pool_.Lock();
  lock.Lock();
  for (;;) {
    while (outputBytes_ - (task->produced - task->consumed) < kPartBytes &&
           !task->abandoned && !pool_.Stopping()) {
      task->workerWaits = true;
      lock.Unlock();
      task->room->Wait();
      lock.Lock();
    }
    if (task->abandoned || pool_.Stopping()) break;
    lock.Unlock();
    // At the block's end the task is the reader's at once.
    if (!DecodePart(decoder, task)) return true;
    lock.Lock();
  }
  task->inParts = false;
  const bool stop = pool_.Stopping();
  lock.Unlock();
  pool_.Done().Post();
  return !stop;
}

// Decodes the open block's next part into its ring, where the reader has
// made room for it (parts come whole while the block goes on, so each
// starts at a multiple of kPartBytes), and tells the reader. Whether the
// block goes on; at its end its verdict is set, and the task is the
// reader's alone once the lock is let go.
bool ParallelDecoder::DecodePart(BlockDecoder* decoder, BlockTask* task) {
  uint32_t got = 0;
  const BlockStatus status =
      decoder->Read(task->output + task->produced % outputBytes_, kPartBytes, &got);
  const bool more = status == BlockStatus::kMore;
  pool_.Lock().Lock();
  task->produced += got;
  if (!more) {
    task->endStatus = status;
    task->inParts = false;
  }
  if (readerWaits_) {
    readerWaits_ = false;
    partDone_->Post();
  }
  pool_.Lock().Unlock();
  // A reader that gives the block up waits for this.
  if (!more) pool_.Done().Post();
  return more;
}

BlockStatus ParallelDecoder::Decode(BlockDecoder* decoder, BlockTask* task) {
  task->decoded = 0;
  BlockStatus begun =
      decoder->Begin(level_, task->data, task->fromBit, task->endBit, task->last);
  if (begun != BlockStatus::kMore) return begun;
  return decoder->Read(task->output, outputBytes_, &task->decoded);
}

bool ParallelDecoder::MakeSlots(int workers) {
  slots_ = workers + kSpareSlots;
  tasks_ = new (std::nothrow) BlockTask[slots_]();
  if (tasks_ == nullptr) return false;
  for (int i = 0; i < slots_; ++i) {
    tasks_[i].output = new (std::nothrow) unsigned char[outputBytes_];
    tasks_[i].room = threads_.NewSemaphore();
    if (tasks_[i].output == nullptr || tasks_[i].room == nullptr) return false;
  }
  partDone_ = threads_.NewSemaphore();
  return partDone_ != nullptr;
}

// Wakes a worker from its wait for room in a ring.
void ParallelDecoder::WakeForStop() {
  for (int i = 0; i < slots_; ++i) tasks_[i].room->Post();
}

ParallelDecoder::~ParallelDecoder() {
  pool_.Stop();
  if (tasks_ != nullptr) {
    for (int i = 0; i < slots_; ++i) {
      delete[] tasks_[i].output;
      delete tasks_[i].room;
    }
  }
  delete[] tasks_;
  delete partDone_;
}

// --- finding blocks ---------------------------------------------------------

bool ParallelDecoder::StartOnMemory(int workers, const unsigned char* memory,
                                    uint32_t size) {
  return TakeMemory(memory, size) && Launch(workers);
}

bool ParallelDecoder::TakeMemory(const unsigned char* memory, uint32_t size) {
  if (memory == nullptr) return false;
  data_ = memory;
  dataLength_ = size;
  uint64_t endBit = 0;
  endKnown_ = FindStreamEnd(memory, size, &endBit, &storedCombined_);
  endMagicBit_ = endBit;
  if (!endKnown_) endKnown_ = FindEndInTail(0, uint64_t{size} * 8);
  return true;
}

// Bytes after the stream's end are never read by the serial decoder: when
// the input does not end with the stream, its end magic is looked for in
// the input's last 64 KiB, from the end back. One found by chance after
// the stream (or inside the last block's data) makes the last block fail
// there: see FindEarlierEnd.
bool ParallelDecoder::FindEndInTail(uint64_t notBefore, uint64_t endBit) {
  const uint64_t bits = uint64_t{dataLength_} * 8;
  uint64_t from = bits > kTailSearchBits ? bits - kTailSearchBits : 0;
  if (from < notBefore) from = notBefore;
  const uint64_t found = FindLastEndMagic(data_, from, endBit);
  if (found == endBit) return false;
  endMagicBit_ = dataBase_ * 8 + found;
  storedCombined_ = static_cast<uint32_t>(ReadBits(data_, found + kMagicBits, 32));
  return true;
}

bool ParallelDecoder::Launch(int workers) {
  // Fewer threads than asked still work; none would leave all to the reader.
  return ReadStreamStart() && MakeSlots(workers) && pool_.Start(workers, this);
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
  task->last = endKnown_ && task->streamEnd == endMagicBit_;
  pool_.Lock().Lock();
  task->state = TaskState::kQueued;
  task->inParts = false;
  task->workerWaits = false;
  task->abandoned = false;
  task->produced = 0;
  task->consumed = 0;
  pool_.Lock().Unlock();
  pool_.Post();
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
    pool_.Lock().Lock();
    ++tail_;
    pool_.Lock().Unlock();
    Queue(&task);
    scannedTo_ = end + kMagicBits + 32;
    nextStart_ = endKnown_ && end == endMagicBit_ ? kNone : end;
  }
}

// --- the chain --------------------------------------------------------------

// Waits until the task is done, decoding it here if no worker has taken it.
void ParallelDecoder::Await(BlockTask* task) {
  for (;;) {
    pool_.Lock().Lock();
    TaskState state = task->state;
    bool here = state == TaskState::kQueued && (source_ == nullptr || workersRunning_ == 0);
    if (here) task->state = TaskState::kRunning;
    pool_.Lock().Unlock();
    if (state == TaskState::kDone) return;
    if (here) {
      // The reader decodes rarely (a block no worker has taken yet, the
      // first one above all): its decoder's memory goes again once the
      // block is done with.
      task->status = Decode(&own_, task);
      if (!task->Open()) own_.Release();
      pool_.Lock().Lock();
      Opened(task, &own_);
      pool_.Lock().Unlock();
      return;
    }
    pool_.Done().Wait();
  }
}

// Waits for the task's verdict, trying a block that reads past its end up
// to the next magic, and the last block up to an earlier end magic (the
// bits are all there only in memory). True when the block decoded exactly
// to its end, or goes on past its output: its bytes are then the stream's,
// and its end is judged as it is handed on.
bool ParallelDecoder::Settle(BlockTask* task) {
  for (;;) {
    Await(task);
    if (task->status == BlockStatus::kEnded || task->Open()) return true;
    if (source_ != nullptr || task->status == BlockStatus::kNoMemory ||
        ++task->tries >= kMaxEndTries) {
      return false;
    }
    uint64_t end = 0;
    if (task->last) {
      if (!FindEarlierEnd(task, &end)) return false;
    } else {
      if (task->status != BlockStatus::kReadsPast) return false;
      const uint64_t limit = endKnown_ ? endMagicBit_ : uint64_t{dataLength_} * 8;
      end = FindBlockMagic(data_, task->streamEnd + 1, limit);
      if (end == limit) {
        if (!endKnown_ || task->streamEnd >= endMagicBit_) return false;
        end = endMagicBit_;
      }
    }
    task->streamEnd = task->endBit = end;
    Queue(task);
  }
}

// The last block failed at the end magic found last in the input: the
// stream may end at an earlier one, with another standing in the bytes
// after it. The last one before it in the input's last 64 KiB becomes the
// stream's end, once: a block that ends there is the serial decoder's last
// one, since a block's coded data ends where it ends whatever follows.
bool ParallelDecoder::FindEarlierEnd(const BlockTask* task, uint64_t* end) {
  if (earlierEndTried_) return false;
  earlierEndTried_ = true;
  // The end magic found is followed by its combined CRC in the input, so
  // one that begins before it has its CRC there too.
  if (!FindEndInTail(task->streamFrom + kMagicBits + 32,
                     task->streamEnd - 1 + kStreamTrailerBits)) {
    return false;
  }
  *end = endMagicBit_;
  return true;
}

bool ParallelDecoder::StartChain() {
  Fill();
  if (tail_ == head_ || !Settle(&Task(head_))) return false;
  current_ = head_;
  combined_ = CombineStreamCrc(0, Task(current_).crc);
  chainStarted_ = true;
  return true;
}

// The reader's own decoder, if the task had it, lets go of its memory.
void ParallelDecoder::GiveBack(BlockTask& task) {
  if (task.lent == &own_) own_.Release();
  task.lent = nullptr;
}

// Frees the task's slot once no thread works on it; a block still decoded
// in parts (one the chain passed over) is given up.
void ParallelDecoder::Retire(size_t seq) {
  BlockTask& task = Task(seq);
  for (;;) {
    pool_.Lock().Lock();
    // No thread but the reader goes on with a block in its own decoder.
    if (task.lent != nullptr) task.inParts = false;
    bool busy = task.state == TaskState::kRunning || task.inParts;
    if (task.inParts) {
      task.abandoned = true;
      if (task.workerWaits) {
        task.workerWaits = false;
        task.room->Post();
      }
    }
    if (!busy) task.state = TaskState::kFree;
    if (!busy && seq == head_) ++head_;
    pool_.Lock().Unlock();
    if (!busy) break;
    pool_.Done().Wait();
  }
  GiveBack(task);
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
  combined_ = CombineStreamCrc(combined_, Task(current_).crc);
  usedBit_ = Task(current_).streamFrom;
}

// Up to `count` of the current block's next bytes, never its last one:
// *got 0 when only that one is left, the block sound to its end. False
// when the block fails.
bool ParallelDecoder::Take(BlockTask& task, unsigned char* out, uint32_t count,
                           uint32_t* got) {
  *got = 0;
  if (task.Open()) return TakeFromRing(task, out, count, got);
  if (offset_ + 1 < task.decoded) {
    uint32_t left = task.decoded - 1 - offset_;
    *got = left < count ? left : count;
    std::memcpy(out, task.output + offset_, *got);
    return true;
  }
  return task.decoded > 0;
}

// An open block from its ring: the bytes in place but the last, waiting
// for its worker's next part when there are none (or decoding it, in the
// reader's own decoder); the room they took goes back to the worker. Once
// the block has ended, true if it ended soundly.
bool ParallelDecoder::TakeFromRing(BlockTask& task, unsigned char* out,
                                   uint32_t count, uint32_t* got) {
  platform::Mutex& lock = pool_.Lock();
  lock.Lock();
  while (offset_ + 1 >= task.produced && task.inParts) {
    const bool here = task.lent != nullptr;
    readerWaits_ = !here;
    lock.Unlock();
    if (here) {
      // At the block's end the reader's decoder is free for the next one.
      if (!DecodePart(task.lent, &task)) GiveBack(task);
    } else {
      partDone_->Wait();
    }
    lock.Lock();
  }
  const uint32_t produced = task.produced;
  const bool sound = !task.inParts && task.endStatus == BlockStatus::kEnded;
  lock.Unlock();
  if (offset_ + 1 >= produced) return sound;
  const uint32_t at = offset_ % outputBytes_;
  uint32_t n = produced - 1 - offset_;
  if (n > outputBytes_ - at) n = outputBytes_ - at;
  if (n > count) n = count;
  std::memcpy(out, task.output + at, n);
  *got = n;
  lock.Lock();
  task.consumed = offset_ + n;
  if (task.workerWaits && outputBytes_ - (task.produced - task.consumed) >= kPartBytes) {
    task.workerWaits = false;
    task.room->Post();
  }
  lock.Unlock();
  return true;
}

ParallelResult ParallelDecoder::Piece(unsigned char* out, uint32_t count,
                                      uint32_t* filled, DecodeProgress progress,
                                      void* context) {
  *filled = 0;
  if (!chainStarted_ && !StartChain()) return ParallelResult::kFallBack;
  while (*filled < count) {
    Fill();
    BlockTask& task = Task(current_);
    uint32_t got = 0;
    if (!Take(task, out + *filled, count - *filled, &got)) {
      return ParallelResult::kFallBack;
    }
    *filled += got;
    offset_ += got;
    handed_ += got;
    if (got > 0) continue;
    unsigned char last = HeldByte(task);
    size_t next = 0;
    bool streamEnds = false;
    if (!FindSuccessor(&next, &streamEnds)) return ParallelResult::kFallBack;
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

// The decoder above, and besides: input read from a source through a
// window, each block in flight with a copy of its bits.
class FullParallelDecoder final : public ParallelDecoder {
 public:
  using ParallelDecoder::ParallelDecoder;
  ~FullParallelDecoder() override;

  bool StartOnSource(int workers, DecoderInput* source);

 protected:
  bool FindEnd(uint64_t from, uint64_t* end) override;
  bool Prepare(BlockTask* task, uint64_t from, uint64_t end) override;
  BlockStatus Decode(BlockDecoder* decoder, BlockTask* task) override;
  void Retired(BlockTask& task) override;
  void WorkerStarted() override;

 private:
  bool ReadMore();

  unsigned char* window_ = nullptr;  // data_, when reading a source
  const unsigned char* chunk_ = nullptr;  // the source's chunk, not yet taken
  uint32_t chunkLeft_ = 0;
};

}  // namespace

bool FullParallelDecoder::StartOnSource(int workers, DecoderInput* source) {
  source_ = source;
  inputEnded_ = false;
  window_ = new (std::nothrow) unsigned char[kWindowSize];
  data_ = window_;
  if (window_ == nullptr) return false;
  if (workers >= kWideOutputWorkers) outputBytes_ = kWideBlockOutput;
  while (dataLength_ < 10 && ReadMore()) {
  }
  if (!Launch(workers)) return false;
  // Waits for the first worker to run (its post), so that the reader never
  // decodes beside all of them at the start.
  pool_.Lock().Lock();
  bool running = workersRunning_ > 0;
  pool_.Lock().Unlock();
  if (!running) pool_.Done().Wait();
  return true;
}

// Reading a source, the reader leaves all decoding to the workers once one
// runs: it counts them, and the first one's post lets StartOnSource go on.
void FullParallelDecoder::WorkerStarted() {
  if (source_ == nullptr) return;
  pool_.Lock().Lock();
  ++workersRunning_;
  pool_.Lock().Unlock();
  pool_.Done().Post();
}

// Stops the workers here, while the copies they may be decoding are there.
FullParallelDecoder::~FullParallelDecoder() {
  pool_.Stop();
  if (tasks_ != nullptr) {
    for (int i = 0; i < slots_; ++i) delete[] tasks_[i].copy;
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
      if (!endKnown_ && !source_->Failed()) {
        endKnown_ = FindEndInTail(0, uint64_t{dataLength_} * 8);
      }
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

// A block's own copy of its bits goes as soon as it is decoded, unless the
// block goes on past its output in its decoder.
BlockStatus FullParallelDecoder::Decode(BlockDecoder* decoder, BlockTask* task) {
  BlockStatus status = ParallelDecoder::Decode(decoder, task);
  if (task->copy != nullptr && status != BlockStatus::kMore) {
    delete[] task->copy;
    task->copy = nullptr;
    task->data = nullptr;
  }
  return status;
}

void FullParallelDecoder::Retired(BlockTask& task) {
  delete[] task.copy;
  task.copy = nullptr;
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
