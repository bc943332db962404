#include "archive/table_reader.h"

#include <cstring>
#include <new>

#include "archive/archive_format.h"
#include "archive/bzip2/decoder.h"
#include "archive/entry_name.h"
#include "archive/update_crc.h"
#include "archive/update_job.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kFirstTablePiece = 65536;
// The shortest entry (a one-byte name) and the longest (a name of the
// longest length), fixed bytes included.
constexpr uint64_t kShortestEntry = 1 + kEntryFixedBytes;
constexpr uint64_t kLongestEntry = kMaxEntryName + kEntryFixedBytes;

// Can `count` entries fill `tableSize` bytes at all? Checked before anything
// is decoded, so that a damaged size costs nothing. An archive holds at
// least one entry, and its table is less than 2 GiB, all that the checksum
// covers.
bool SizeFitsCount(int32_t count, uint32_t tableSize) {
  if (count < 1 || tableSize > 0x7FFFFFFFu) return false;
  uint64_t entries = static_cast<uint64_t>(count);
  return tableSize >= entries * kShortestEntry && tableSize <= entries * kLongestEntry;
}

// Walks the table's bytes as they are decoded and stops at the first sign
// of damage: a name longer than the longest, an entry that cannot be
// complete in what is left of the table beside the entries still to come,
// a name that EntryNameProblem refuses, bytes after the last entry.
class TableWalk {
 public:
  TableWalk(int32_t count, uint32_t tableSize) : count_(count), tableSize_(tableSize) {}

  // Takes the table's first `have` bytes (those of earlier calls walked
  // already); false when they cannot begin a sound table.
  bool Take(const unsigned char* table, uint32_t have) {
    while (entries_ < count_) {
      if (nameEnd_ == kUnknown) {
        Search found = FindNameEnd(table, have);
        if (found != Search::kFound) return found == Search::kNotYet;
      }
      uint32_t entryEnd = nameEnd_ + kEntryFixedBytes;
      if (entryEnd > have) return true;  // its size and checksum are to come
      const char* name = reinterpret_cast<const char*>(table + entryStart_);
      bool isFile = (ReadLe32(table + nameEnd_ + 1) & 0x80000000u) == 0;
      if (EntryNameProblem(name, isFile) != nullptr) return false;
      ++entries_;
      entryStart_ = searched_ = entryEnd;
      nameEnd_ = kUnknown;
    }
    return have == entryStart_;
  }
  // Exactly the header's count of entries, filling the table?
  bool Complete() const { return entries_ == count_ && entryStart_ == tableSize_; }

 private:
  static constexpr uint32_t kUnknown = 0xFFFFFFFFu;
  enum class Search { kFound, kNotYet, kDamaged };

  // Looks for the current entry's terminator among the bytes had, no
  // further than the longest name allows.
  Search FindNameEnd(const unsigned char* table, uint32_t have) {
    uint32_t limit = entryStart_ + static_cast<uint32_t>(kMaxEntryName) + 1;
    if (limit > have) limit = have;
    const void* end =
        searched_ < limit ? std::memchr(table + searched_, 0, limit - searched_) : nullptr;
    if (end == nullptr) {
      searched_ = limit;
      return have - entryStart_ > kMaxEntryName ? Search::kDamaged : Search::kNotYet;
    }
    nameEnd_ = static_cast<uint32_t>(static_cast<const unsigned char*>(end) - table);
    // Its size and checksum, and the shortest form of every entry to come,
    // must fit in what is left of the table.
    uint64_t needed = static_cast<uint64_t>(nameEnd_) + kEntryFixedBytes +
                      static_cast<uint64_t>(count_ - entries_ - 1) * kShortestEntry;
    return nameEnd_ == entryStart_ || needed > tableSize_ ? Search::kDamaged : Search::kFound;
  }

  int32_t count_;
  uint32_t tableSize_;
  int32_t entries_ = 0;          // complete entries walked
  uint32_t entryStart_ = 0;      // where the current entry begins
  uint32_t nameEnd_ = kUnknown;  // its terminator, once found
  uint32_t searched_ = 0;        // end of the bytes searched for that terminator
};

// What a piece that did not fill the table makes of it: the stream's fault,
// or the program's.
TableResult TableResultOf(PieceResult piece) {
  if (piece == PieceResult::kNoMemory) return TableResult::kNoMemory;
  if (piece == PieceResult::kMisused) return TableResult::kDecoderUnavailable;
  return TableResult::kDamaged;
}

// Decodes exactly tableSize bytes into a buffer that grows as bytes arrive,
// walking them as they come, so that a damaged table costs no more than
// the bytes before its first damaged entry.
TableResult DecodeTable(DecoderStream* stream, uint32_t tableSize, TableWalk* walk,
                        unsigned char** table, bool* endedStream) {
  uint32_t capacity = tableSize < kFirstTablePiece ? tableSize : kFirstTablePiece;
  unsigned char* buffer = new (std::nothrow) unsigned char[capacity + 1];
  if (buffer == nullptr) return TableResult::kNoMemory;
  for (uint32_t have = 0; have < tableSize; have = capacity) {
    if (have == capacity) {
      uint32_t grown = capacity <= tableSize / 2 ? capacity * 2 : tableSize;
      unsigned char* larger = new (std::nothrow) unsigned char[grown];
      if (larger == nullptr) {
        delete[] buffer;
        return TableResult::kNoMemory;
      }
      std::memcpy(larger, buffer, have);
      delete[] buffer;
      buffer = larger;
      capacity = grown;
    }
    PieceResult piece =
        DecodePiece(stream, buffer + have, capacity - have, nullptr, nullptr);
    if (piece == PieceResult::kStreamEnd && capacity == tableSize) {
      *endedStream = true;
    } else if (piece != PieceResult::kFull) {
      delete[] buffer;
      return TableResultOf(piece);
    }
    if (!walk->Take(buffer, capacity)) {
      delete[] buffer;
      return TableResult::kDamaged;
    }
  }
  *table = buffer;
  return TableResult::kLoaded;
}

TableResult CheckEntries(const UpdateJob& job, bool endedStream) {
  if (job.entries == nullptr) return TableResult::kNoMemory;
  for (int32_t i = 0; i < job.entryCount; ++i) {
    const ArchiveEntry& entry = job.entries[i];
    if (entry.name == nullptr) return TableResult::kNoMemory;
    // A stream that ended with the table has no bytes for a file.
    if (endedStream && entry.size > 0) return TableResult::kDamaged;
  }
  return TableResult::kLoaded;
}

bool ReadCheckedHeader(const unsigned char* bytes, uint32_t size, ArchiveHeader* header) {
  return ReadArchiveHeader(bytes, size, header) && header->magic == kArchiveMagic &&
         SizeFitsCount(header->entryCount, header->tableSize);
}

// With the decoder's input set to the compressed stream: decodes, walks,
// checks and loads the table that `header` announces.
TableResult LoadDecodedTable(UpdateJob& job, const ArchiveHeader& header, uint32_t* tableSize) {
  unsigned char* table = nullptr;
  bool endedStream = false;
  TableWalk walk(header.entryCount, header.tableSize);
  TableResult result = DecodeTable(job.stream, header.tableSize, &walk, &table, &endedStream);
  if (result == TableResult::kLoaded &&
      (UpdateCrc(0, table, static_cast<int32_t>(header.tableSize)) != header.tableChecksum ||
       !walk.Complete())) {
    result = TableResult::kDamaged;
  }
  if (result == TableResult::kLoaded) {
    job.LoadEntryTable(table, header.entryCount, header.tableSize);
    result = CheckEntries(job, endedStream);
    if (result != TableResult::kLoaded) job.LoadEntryTable(nullptr, 0, 0);
  }
  delete[] table;
  *tableSize = header.tableSize;
  return result;
}

// With the decoder initialised: checks the header in `archive` (`size`
// bytes, or null), hands the decoder the compressed stream from `source`,
// or else from the bytes after the header, and loads the table. Ends the
// decoder unless the table is loaded.
TableResult OpenFrom(UpdateJob& job, const unsigned char* archive, uint32_t size,
                     DecoderInput* source, uint32_t* tableSize) {
  ArchiveHeader header;
  TableResult result = TableResult::kDamaged;
  if (ReadCheckedHeader(archive, size, &header)) {
    if (source != nullptr) {
      SetDecoderSource(job.stream, source);
    } else {
      SetDecoderInput(job.stream, archive + kArchiveHeaderSize, size - kArchiveHeaderSize);
    }
    result = LoadDecodedTable(job, header, tableSize);
  }
  if (result != TableResult::kLoaded) EndDecoder(job.stream);
  return result;
}

bool StartDecoder(UpdateJob& job) { return job.stream != nullptr && InitDecoder(job.stream); }

}  // namespace

TableResult OpenArchive(UpdateJob& job, const unsigned char* archive, uint32_t size,
                        uint32_t* tableSize) {
  if (!StartDecoder(job)) return TableResult::kDecoderUnavailable;
  return OpenFrom(job, archive, size, nullptr, tableSize);
}

TableResult OpenArchive(UpdateJob& job, uint32_t* tableSize) {
  if (!StartDecoder(job)) return TableResult::kDecoderUnavailable;
  platform::Resources& resources = *platform::Os().resources;
  unsigned char header[kArchiveHeaderSize];
  uint32_t size = 0;
  DecoderInput* stream = nullptr;
  const unsigned char* archive = header;
  if (!resources.OpenArchiveStream(header, sizeof header, &size, &stream) &&
      !resources.FindArchive(&archive, &size)) {
    archive = nullptr;
  }
  return OpenFrom(job, archive, size, stream, tableSize);
}

void CloseArchive(UpdateJob& job) { EndDecoder(job.stream); }
