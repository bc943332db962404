// Turns a fuzzer's input into the bytes of an update archive.
//
// An archive that a fuzzer mutates byte by byte almost never gets past the
// bzip2 block checksum and the table checksum, so most inputs describe the
// archive before compression instead, and the target compresses it and
// fills in the checksums that the input leaves to it:
//
//   byte 0      mode: bit 0 clear = the rest of the input is the archive as
//               it stands; bit 0 set = a described archive:
//                 bit 1  keep the table checksum given below (else computed)
//                 bit 2  keep the files' checksums in the table (else each
//                        file's is computed over its contents)
//                 bit 3  the extraction target makes one file operation
//                        fail, chosen by the input's last byte
//                 bits 4-7  bytes cut from the end of the compressed stream
//   bytes 1-4   entry count (little-endian, signed)
//   bytes 5-8   table size
//   bytes 9-12  table checksum
//   13 on       the decoded stream: the table, then the files' contents
//
// Nothing here uses the updater's own code: the checksum and the table walk
// are written out again, so that the targets can check the updater against
// them.
#ifndef VARNHOLT_TESTS_FUZZ_FUZZ_ARCHIVE_H
#define VARNHOLT_TESTS_FUZZ_FUZZ_ARCHIVE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

constexpr uint32_t kMagic = 0x0CDB2A4Cu;

// The archive that `data` stands for (see above); empty for no input.
std::vector<unsigned char> ArchiveFromInput(const uint8_t* data, size_t size);

// The archive's checksum, bit by bit: polynomial 0x04C11DB7, most
// significant bit first, no reflection, no final inversion.
uint32_t Crc(uint32_t value, const unsigned char* bytes, size_t count);

uint32_t Le32(const unsigned char* bytes);

// One table entry as the format defines it.
struct TableEntry {
  std::string name;
  uint32_t size;      // top bit set: a folder
  uint32_t checksum;
  size_t sizeOffset;  // where the size field stands in the table
};

// Walks `count` entries of a table of `tableSize` bytes; false when they are
// not exactly `count` complete entries filling the table.
bool ParseTable(const unsigned char* table, size_t tableSize, int32_t count,
                std::vector<TableEntry>* entries);

}  // namespace fuzz

#endif
