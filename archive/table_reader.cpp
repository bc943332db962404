#include "archive/table_reader.h"

#include <cstring>
#include <new>

#include "archive/archive_format.h"
#include "archive/decoder.h"
#include "archive/entry_name.h"
#include "archive/update_crc.h"
#include "archive/update_job.h"

namespace {

constexpr uint32_t kFirstTablePiece = 65536;

// Decodes exactly tableSize bytes into a buffer that grows as bytes arrive,
// so that a damaged size costs no more memory than the stream delivers.
TableResult DecodeTable(DecoderStream* stream, uint32_t tableSize,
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
      return TableResult::kDamaged;
    }
  }
  *table = buffer;
  return TableResult::kLoaded;
}

TableResult CheckEntries(const UpdateJob& job, bool endedStream) {
  if (job.entryCount > 0 && job.entries == nullptr) return TableResult::kNoMemory;
  for (int32_t i = 0; i < job.entryCount; ++i) {
    const ArchiveEntry& entry = job.entries[i];
    if (entry.name == nullptr) return TableResult::kNoMemory;
    // A stream that ended with the table has no bytes for a file.
    if (EntryNameProblem(entry.name, !entry.IsFolder()) != nullptr ||
        (endedStream && entry.size > 0)) {
      return TableResult::kDamaged;
    }
  }
  return TableResult::kLoaded;
}

}  // namespace

TableResult LoadCheckedTable(UpdateJob& job, const unsigned char* archive,
                             uint32_t size, uint32_t* tableSize) {
  ArchiveHeader header;
  if (!ReadArchiveHeader(archive, size, &header) ||
      header.magic != kArchiveMagic) {
    return TableResult::kDamaged;
  }
  SetDecoderInput(job.stream, archive + kArchiveHeaderSize,
                  size - kArchiveHeaderSize);
  unsigned char* table = nullptr;
  bool endedStream = false;
  TableResult result = DecodeTable(job.stream, header.tableSize, &table, &endedStream);
  if (result == TableResult::kLoaded &&
      (UpdateCrc(0, table, static_cast<int32_t>(header.tableSize)) !=
           header.tableChecksum ||
       !IsCompleteEntryTable(table, header.tableSize, header.entryCount))) {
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
