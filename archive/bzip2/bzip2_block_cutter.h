// Where libbzip2 ends its blocks, found without compressing: a copy of its
// input stage (bzlib.c, copy_input_until_stop and ADD_CHAR_TO_BLOCK).
//
// libbzip2 first shortens runs: a run of 4 to 255 equal bytes becomes the
// byte four times and a count byte (len - 4); shorter runs stay as they are.
// It holds the run in progress back until a different byte arrives or it
// reaches 255 bytes. Before it takes each input byte it checks whether the
// block holds 100000 * level - 19 bytes or more; if so the block is
// compressed as it is and the run in progress, not yet written, goes on
// into the next block. So a block's input is the stream's bytes from where
// the previous block's held-back run began up to where this block's
// held-back run begins; libbzip2 given exactly those bytes alone makes the
// same block.
//
// The cutter writes each block in libbzip2's shortened form (at most
// 100000 * level bytes, however long the runs), from which ExpandBlock
// gives back the block's input bytes.
#ifndef VARNHOLT_ARCHIVE_BZIP2_BLOCK_CUTTER_H
#define VARNHOLT_ARCHIVE_BZIP2_BLOCK_CUTTER_H

#include <cstddef>
#include <cstdint>

class Bzip2BlockCutter {
 public:
  // `level` is bzip2's block size, 1 to 9.
  explicit Bzip2BlockCutter(int level);

  // Room a block needs: 100000 * level bytes.
  size_t BlockCapacity() const { return capacity_; }

  // The next block is written into `block` (BlockCapacity() bytes); the
  // run held back from the previous block goes on into it.
  void StartBlock(unsigned char* block);

  // Takes bytes into the block until it is full, and returns how many it
  // took; fewer than `count` only when the block is full.
  size_t Take(const unsigned char* bytes, size_t count);

  // True once the block is full: libbzip2 would end it before the next
  // byte.
  bool Full() const { return size_ >= limit_; }

  // At the end of the input: writes the held-back run into the block.
  void FlushRun();

  // The block's bytes in shortened form so far.
  size_t BlockSize() const { return size_; }

 private:
  void WriteRun();

  size_t capacity_;
  size_t limit_;
  unsigned char* block_ = nullptr;
  size_t size_ = 0;
  unsigned runByte_ = 256;  // 256: no run in progress
  unsigned runLength_ = 0;
};

// Gives back the input bytes of a block in shortened form, piece by piece:
// each call fills up to `capacity` bytes of `out` and returns how many;
// 0 once the block is done.
class Bzip2BlockExpander {
 public:
  Bzip2BlockExpander(const unsigned char* block, size_t size);
  size_t Next(unsigned char* out, size_t capacity);
  // True once every byte has been given.
  bool Done() const { return pendingRepeat_ == 0 && pos_ == size_; }

 private:
  const unsigned char* block_;
  size_t size_;
  size_t pos_ = 0;
  unsigned lastByte_ = 256;
  unsigned equalCount_ = 0;  // equal bytes in a row, up to 4
  unsigned repeatByte_ = 0;
  unsigned pendingRepeat_ = 0;  // copies of repeatByte_ still to give
};

#endif
