// The publisher's side of the archive format (layout in archive_format.h):
// encodes a directory table and compresses the table and the file contents
// into one bzip2 stream behind the 16-byte header. Used by vhpack and by the
// tests; the updater itself only reads archives.
#ifndef VARNHOLT_ARCHIVE_ARCHIVE_WRITER_H
#define VARNHOLT_ARCHIVE_ARCHIVE_WRITER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/bzip2/byte_sink.h"

struct WriterEntry {
  std::string name;   // '\' separated, relative
  int32_t size;       // negative for a folder
  uint32_t checksum;  // UpdateCrc of the contents; ignored for a folder
};

// The table's bytes for these entries, in their order.
std::vector<unsigned char> EncodeEntryTable(const std::vector<WriterEntry>& entries);

struct CompressorStream;
class ParallelCompressor;

// Writes one archive: Start() with every entry (their sizes and checksums
// known), then each file's contents in table order through AddContents(),
// then Finish().
class ArchiveWriter {
 public:
  ArchiveWriter();
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  // `level` is bzip2's block size, 1 to 9. With `workers` above 1 the
  // blocks are compressed on that many threads; the bytes are the same.
  bool Start(const std::vector<WriterEntry>& entries, int level, ByteSink* sink,
             int workers = 1);
  bool AddContents(const void* bytes, size_t count);
  // Ends the stream. False if the contents given differ in length from the
  // sizes of the table's files, or anything failed on the way.
  bool Finish();

  // Starts with a header and a decoded stream given as they are, valid or
  // not: for tests of damaged archives.
  bool StartRaw(const unsigned char header[16], int level, ByteSink* sink,
                int workers = 1);

 private:
  bool Compress(const unsigned char* bytes, size_t count, int action);
  bool CompressPart(const unsigned char* bytes, size_t count, int action);
  void End();

  CompressorStream* stream_ = nullptr;
  ParallelCompressor* parallel_ = nullptr;
  // The last byte given, held back until more follow or the stream ends:
  // libbzip2 run with BZ_RUN ends a block that its last byte fills, where
  // one call over the same bytes keeps its held-back run in that block.
  unsigned char heldByte_ = 0;
  bool holding_ = false;
  ByteSink* sink_ = nullptr;
  uint64_t expected_ = 0;  // content bytes the table announces
  uint64_t given_ = 0;
  bool failed_ = false;
  std::vector<unsigned char> out_;
};

#endif
