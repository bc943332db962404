// The update archive's byte layout. All integers are little-endian and are
// read byte by byte (nothing is aligned).
//
//   offset  width  field
//   0       4      magic 0x0CDB2A4C (bytes 4C 2A DB 0C)
//   4       4      entry count, signed
//   8       4      table size in bytes, unsigned
//   12      4      table checksum: UpdateCrc of the table's bytes
//   16      rest   one bzip2 stream, up to the archive's last byte
//
// The stream decodes to the directory table (exactly table-size bytes) and
// then the contents of every file entry, in table order, back to back.
// A table entry is:
//
//   name      bytes up to and including a zero byte, '\' between components
//   size      4 bytes; 0xFFFFFFFF (any value with the top bit set) = folder
//   checksum  4 bytes; UpdateCrc of the file's contents, 0xFFFFFFFF for folders
//
// The stream may end only with the last byte of the table's last entry, so an
// archive's last entry is a file of at least one byte.
#ifndef VARNHOLT_ARCHIVE_ARCHIVE_FORMAT_H
#define VARNHOLT_ARCHIVE_ARCHIVE_FORMAT_H

#include <cstdint>

constexpr uint32_t kArchiveMagic = 0x0CDB2A4Cu;
constexpr uint32_t kArchiveHeaderSize = 16;
constexpr uint32_t kFolderSize = 0xFFFFFFFFu;
constexpr uint32_t kFolderChecksum = 0xFFFFFFFFu;
// Bytes of an entry besides its name's characters: terminator, size, checksum.
constexpr uint32_t kEntryFixedBytes = 9;

struct ArchiveHeader {
  uint32_t magic;
  int32_t entryCount;
  uint32_t tableSize;
  uint32_t tableChecksum;
};

uint32_t ReadLe32(const unsigned char* bytes);
void WriteLe32(unsigned char* bytes, uint32_t value);

// Reads the header from the first 16 bytes; false if there are fewer.
bool ReadArchiveHeader(const unsigned char* bytes, uint32_t size,
                       ArchiveHeader* header);
void WriteArchiveHeader(const ArchiveHeader& header, unsigned char* bytes);

#endif
