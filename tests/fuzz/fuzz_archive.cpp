/*
 * Builds an archive from a fuzzer's input, either by passing raw bytes through or by compressing a
 * described one. For a described archive the files' checksums are patched into the decoded table
 * first, the table checksum is then taken over the patched bytes, and the compressed stream
 * follows a 16-byte header. ParseTable and Crc serve both this building and the targets that check
 * results.
 */
#include "fuzz_archive.h"

#include <bzlib.h>

#include <cstring>

namespace fuzz {

namespace {

constexpr size_t kDescribedHeader = 13;

void PutLe32(unsigned char* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Gives every complete file entry of the table the checksum of its
// contents, as far as the decoded stream holds them.
void FixFileChecksums(std::vector<unsigned char>& decoded, uint32_t tableSize,
                      int32_t count) {
  if (tableSize > decoded.size()) return;
  std::vector<TableEntry> entries;
  if (!ParseTable(decoded.data(), tableSize, count, &entries)) return;
  size_t at = tableSize;
  for (const TableEntry& entry : entries) {
    // A folder has no contents in the stream, so the offset stays put.
    if ((entry.size & 0x80000000u) != 0) continue;
    // Comparing with the bytes left avoids a sum that could wrap; the offset never passes the end
    // of the stream.
    if (entry.size > decoded.size() - at) return;
    PutLe32(&decoded[entry.sizeOffset + 4], Crc(0, &decoded[at], entry.size));
    at += entry.size;
  }
}

std::vector<unsigned char> Compress(const std::vector<unsigned char>& decoded) {
  // bzip2 asks for room of one percent plus 600 bytes beyond the input: 1000 bytes get 1610. The
  // call then overwrites the capacity with the length it produced.
  unsigned int capacity = static_cast<unsigned int>(decoded.size() + decoded.size() / 100 + 600);
  std::vector<unsigned char> out(capacity);
  std::vector<unsigned char> in = decoded;  // the library takes a char*
  if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &capacity,
                               reinterpret_cast<char*>(in.data()),
                               static_cast<unsigned int>(in.size()), 1, 0, 0) != BZ_OK) {
    return {};
  }
  out.resize(capacity);
  return out;
}

}  // namespace

uint32_t Le32(const unsigned char* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

uint32_t Crc(uint32_t value, const unsigned char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    value ^= uint32_t{bytes[i]} << 24;
    for (int bit = 0; bit < 8; ++bit) {
      value = (value & 0x80000000u) != 0 ? (value << 1) ^ 0x04C11DB7u : value << 1;
    }
  }
  return value;
}

bool ParseTable(const unsigned char* table, size_t tableSize, int32_t count,
                std::vector<TableEntry>* entries) {
  entries->clear();
  size_t at = 0;
  for (int32_t i = 0; i < count; ++i) {
    size_t end = at;
    while (end < tableSize && table[end] != 0) ++end;
    // The terminator must be followed by 8 bytes, size and checksum. For the name "a" at offset 0,
    // end is 1, the size stands at 2, the checksum at 6 and the next entry at 10.
    if (end == tableSize || tableSize - end - 1 < 8) return false;
    TableEntry entry;
    entry.name.assign(reinterpret_cast<const char*>(table + at), end - at);
    entry.sizeOffset = end + 1;
    entry.size = Le32(table + end + 1);
    entry.checksum = Le32(table + end + 5);
    entries->push_back(entry);
    at = end + 9;
  }
  // Leftover bytes fail the walk. With a zero or negative count the loop does not run, so only an
  // empty table passes.
  return at == tableSize;
}

std::vector<unsigned char> ArchiveFromInput(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  uint8_t mode = data[0];
  // An input too short for the described header is taken as raw, even with bit 0 set.
  if ((mode & 1) == 0 || size < kDescribedHeader) {
    return std::vector<unsigned char>(data + 1, data + size);
  }
  int32_t count = static_cast<int32_t>(Le32(data + 1));
  uint32_t tableSize = Le32(data + 5);
  uint32_t tableChecksum = Le32(data + 9);
  std::vector<unsigned char> decoded(data + kDescribedHeader, data + size);
  if ((mode & 4) == 0) FixFileChecksums(decoded, tableSize, count);
  if ((mode & 2) == 0) {
    // A table size beyond the decoded bytes is kept in the header, while the checksum covers just
    // what is there.
    tableChecksum = Crc(0, decoded.data(), tableSize <= decoded.size() ? tableSize : decoded.size());
  }
  std::vector<unsigned char> stream = Compress(decoded);
  // Mode 0x31 cuts 3 bytes; a stream no longer than the cut becomes empty.
  size_t cut = mode >> 4;
  stream.resize(stream.size() > cut ? stream.size() - cut : 0);
  std::vector<unsigned char> archive(16);
  PutLe32(&archive[0], kMagic);
  PutLe32(&archive[4], static_cast<uint32_t>(count));
  PutLe32(&archive[8], tableSize);
  PutLe32(&archive[12], tableChecksum);
  archive.insert(archive.end(), stream.begin(), stream.end());
  return archive;
}

}  // namespace fuzz
