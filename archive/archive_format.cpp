/*
 * Converts the archive's integers and its 16-byte header between memory and little-endian bytes.
 * The header functions go through the two Le32 helpers, so the host's byte order and alignment
 * play no part.
 */
#include "archive/archive_format.h"

uint32_t ReadLe32(const unsigned char* bytes) {
  // Widened before shifting: a byte promoted to int would reach the sign bit at `<< 24`.
  return static_cast<uint32_t>(bytes[0]) |
         static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 |
         static_cast<uint32_t>(bytes[3]) << 24;
}

void WriteLe32(unsigned char* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

bool ReadArchiveHeader(const unsigned char* bytes, uint32_t size,
                       ArchiveHeader* header) {
  // Only the length is checked; the fields are stored as read, for the caller to judge.
  if (bytes == nullptr || size < kArchiveHeaderSize) return false;
  header->magic = ReadLe32(bytes);
  header->entryCount = static_cast<int32_t>(ReadLe32(bytes + 4));
  header->tableSize = ReadLe32(bytes + 8);
  header->tableChecksum = ReadLe32(bytes + 12);
  return true;
}

void WriteArchiveHeader(const ArchiveHeader& header, unsigned char* bytes) {
  WriteLe32(bytes, header.magic);
  WriteLe32(bytes + 4, static_cast<uint32_t>(header.entryCount));
  WriteLe32(bytes + 8, header.tableSize);
  WriteLe32(bytes + 12, header.tableChecksum);
}
