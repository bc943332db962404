/*
 * Packs a directory table and the file contents after it into one bzip2 stream behind an
 * uncompressed header, handing output to a ByteSink as it appears. Start builds the table and
 * header and opens the coder through StartRaw. Table, contents and stream end then all pass
 * through Compress, which feeds a ParallelCompressor or, without extra workers, libbzip2 by way of
 * CompressPart. A failed sink or coder call sets failed_, after which Compress returns false at
 * once.
 */
#include "archive/archive_writer.h"

#include <bzlib.h>

#include <cstring>

#include "archive/archive_format.h"
#include "archive/bzip2/parallel_compressor.h"
#include "archive/update_crc.h"

struct CompressorStream {
  bz_stream bz;
};

namespace {
constexpr size_t kOutPiece = 1 << 20;
}

// A file named "a" of 5 bytes takes 10 bytes: the letter, a zero, 05 00 00 00, then its checksum.
std::vector<unsigned char> EncodeEntryTable(const std::vector<WriterEntry>& entries) {
  std::vector<unsigned char> table;
  for (const WriterEntry& entry : entries) {
    table.insert(table.end(), entry.name.begin(), entry.name.end());
    table.push_back(0);
    unsigned char fields[8];
    bool folder = entry.size < 0;
    WriteLe32(fields, folder ? kFolderSize : static_cast<uint32_t>(entry.size));
    WriteLe32(fields + 4, folder ? kFolderChecksum : entry.checksum);
    table.insert(table.end(), fields, fields + 8);
  }
  return table;
}

ArchiveWriter::ArchiveWriter() : out_(kOutPiece) {}

ArchiveWriter::~ArchiveWriter() { End(); }

// Does nothing when called again, as when the destructor follows Finish. BZ2_bzCompressEnd goes
// before the delete because it reads the stream to free the library's state.
void ArchiveWriter::End() {
  if (stream_ != nullptr) BZ2_bzCompressEnd(&stream_->bz);
  delete stream_;
  stream_ = nullptr;
  delete parallel_;
  parallel_ = nullptr;
}

bool ArchiveWriter::StartRaw(const unsigned char header[16], int level,
                             ByteSink* sink, int workers) {
  if (stream_ != nullptr || parallel_ != nullptr || level < 1 || level > 9) return false;
  sink_ = sink;
  holding_ = false;
  if (workers > 1) {
    failed_ = !sink_->Put(header, kArchiveHeaderSize);
    if (!failed_) parallel_ = new ParallelCompressor(level, workers, sink);
    return !failed_;
  }
  stream_ = new CompressorStream;
  // Null allocator pointers make libbzip2 use malloc and free.
  std::memset(stream_, 0, sizeof *stream_);
  // Initialised before the header goes out, so a failure here leaves the sink untouched.
  if (BZ2_bzCompressInit(&stream_->bz, level, 0, 0) != BZ_OK) {
    delete stream_;
    stream_ = nullptr;
    return false;
  }
  failed_ = !sink_->Put(header, kArchiveHeaderSize);
  return !failed_;
}

bool ArchiveWriter::Start(const std::vector<WriterEntry>& entries, int level,
                          ByteSink* sink, int workers) {
  std::vector<unsigned char> table = EncodeEntryTable(entries);
  ArchiveHeader header{kArchiveMagic, static_cast<int32_t>(entries.size()),
                       static_cast<uint32_t>(table.size()),
                       UpdateCrc(0, table.data(), static_cast<int32_t>(table.size()))};
  unsigned char bytes[kArchiveHeaderSize];
  WriteArchiveHeader(header, bytes);
  if (!StartRaw(bytes, level, sink, workers)) return false;
  for (const WriterEntry& entry : entries) {
    // Folders and empty files add nothing: sizes 5, -1 and 0 announce 5 bytes.
    if (entry.size > 0) expected_ += static_cast<uint32_t>(entry.size);
  }
  given_ = 0;
  // Goes straight to Compress, not AddContents, so that given_ counts contents alone.
  return table.empty() || Compress(table.data(), table.size(), BZ_RUN);
}

bool ArchiveWriter::AddContents(const void* bytes, size_t count) {
  given_ += count;
  if (count == 0) return !failed_;  // the library refuses a run without input
  return Compress(static_cast<const unsigned char*>(bytes), count, BZ_RUN);
}

bool ArchiveWriter::Finish() {
  bool ok = Compress(nullptr, 0, BZ_FINISH) && given_ == expected_;
  End();
  return ok;
}

bool ArchiveWriter::Compress(const unsigned char* bytes, size_t count, int action) {
  if (failed_) return false;
  if (parallel_ != nullptr) {
    failed_ = action == BZ_FINISH ? !parallel_->Finish() : !parallel_->Add(bytes, count);
    return !failed_;
  }
  if (stream_ == nullptr) return false;
  // Everything but the last byte given so far goes in now; the last one
  // waits for more bytes or for the end.
  if (holding_ && action == BZ_RUN && count > 0) {
    holding_ = false;
    if (!CompressPart(&heldByte_, 1, BZ_RUN)) return false;
  }
  if (action == BZ_FINISH) {
    bool held = holding_;
    holding_ = false;
    return CompressPart(held ? &heldByte_ : nullptr, held ? 1 : 0, BZ_FINISH);
  }
  if (count == 0) return true;
  // Given "abc" and then "d", the first call compresses "ab" and holds c, the second compresses c
  // and holds d, and BZ_FINISH takes d.
  heldByte_ = bytes[count - 1];
  holding_ = true;
  return count == 1 || CompressPart(bytes, count - 1, BZ_RUN);
}

bool ArchiveWriter::CompressPart(const unsigned char* bytes, size_t count, int action) {
  bz_stream& bz = stream_->bz;
  // avail_in is 32 bits wide: hand large inputs over in parts.
  do {
    unsigned part = count > 0x40000000u ? 0x40000000u : static_cast<unsigned>(count);
    bz.next_in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
    bz.avail_in = part;
    bytes += part;
    count -= part;
    int result;
    // A run stops once its input is used; output still inside the library comes out in later
    // calls. A finish repeats until BZ_STREAM_END, since what remains may overfill out_.
    do {
      bz.next_out = reinterpret_cast<char*>(out_.data());
      bz.avail_out = static_cast<unsigned>(out_.size());
      int step = count == 0 ? action : BZ_RUN;
      result = BZ2_bzCompress(&bz, step);
      size_t produced = out_.size() - bz.avail_out;
      if (produced > 0 && !sink_->Put(out_.data(), produced)) failed_ = true;
      if (result < 0) failed_ = true;
      if (failed_) return false;
    } while (bz.avail_in > 0 || (action == BZ_FINISH && count == 0 && result != BZ_STREAM_END));
  } while (count > 0);
  return true;
}
