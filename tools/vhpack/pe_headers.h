// The one reader of a Windows executable's headers, for both what reads an
// archive out of an executable (pe_resources) and what writes an updater
// from a stub (pe_writer): the DOS header's "MZ" and its pointer to the PE
// signature, the COFF header, where the optional header lies, and the
// section table, each checked to lie within the image before it is used.
//
// The parts of the layout read here (all little-endian):
//   DOS header: "MZ"; at 0x3C the file offset of the PE signature.
//   "PE\0\0", then the COFF header (20 bytes): section count at +2, symbol
//   table offset at +8, optional-header size at +16.
//   Optional header: magic 0x10B (PE32) or 0x20B (PE32+); its data
//   directories (RVA, size) start at +96 (PE32) or +112 (PE32+).
//   Section headers (40 bytes each) follow the optional header: virtual
//   size +8, virtual address +12, raw size +16, raw offset +20,
//   characteristics +36.
#ifndef VARNHOLT_TOOLS_VHPACK_PE_HEADERS_H
#define VARNHOLT_TOOLS_VHPACK_PE_HEADERS_H

#include <cstddef>
#include <cstdint>
#include <vector>

// The bytes of an executable as they are read: from memory, or from a file
// a few at a time, so that a large executable need not be in memory.
class PeImage {
 public:
  virtual ~PeImage() = default;
  virtual size_t Size() const = 0;
  // Copies `count` bytes at `offset` (within Size()); false if they cannot
  // be read (a file cut short meanwhile).
  virtual bool Read(size_t offset, unsigned char* out, size_t count) = 0;
};

// An executable held in memory.
class MemoryPeImage : public PeImage {
 public:
  MemoryPeImage(const unsigned char* bytes, size_t size) : bytes_(bytes), size_(size) {}
  size_t Size() const override { return size_; }
  bool Read(size_t offset, unsigned char* out, size_t count) override;

 private:
  const unsigned char* bytes_;
  size_t size_;
};

struct PeSection {
  size_t header = 0;  // file offset of its 40-byte header
  uint32_t virtualSize = 0, address = 0, rawSize = 0, rawOffset = 0, flags = 0;

  // The bytes it takes in memory (a zero virtual size means the raw size).
  uint32_t Extent() const { return virtualSize != 0 ? virtualSize : rawSize; }
};

struct PeHeaders {
  size_t pe = 0;             // file offset of "PE\0\0"
  uint32_t symbolTable = 0;  // zero in a stripped image
  size_t optional = 0;       // file offset of the optional header
  uint16_t optionalSize = 0;
  uint16_t magic = 0;        // 0x10B (PE32) or 0x20B (PE32+), as read
  std::vector<PeSection> sections;
  size_t sectionTableEnd = 0;

  // The data directories' offset in the optional header: 96 (PE32), 112
  // (PE32+), 0 for any other magic.
  size_t DirectoriesAt() const { return magic == 0x10B ? 96 : magic == 0x20B ? 112 : 0; }
};

enum class PeHeadersRead {
  kOk,
  kNotMz,              // fewer than 2 bytes, or not "MZ": not an executable
  kNoPeHeader,         // "MZ", but no PE signature and COFF header within the image
  kBadOptionalHeader,  // the optional header does not lie in the image
  kBadSectionTable,    // nor does the section table
};

// Reads the headers; anything but kOk leaves *headers incomplete (after
// kBadSectionTable all but the sections are read). A read that fails
// counts as bytes that do not lie in the image.
PeHeadersRead ReadPeHeaders(PeImage& image, PeHeaders* headers);

// The file offset of `count` bytes at an RVA, if they lie inside the raw
// data of the first section whose raw data holds the RVA, and inside the
// image of `imageSize` bytes.
bool RvaToFileOffset(const PeHeaders& headers, size_t imageSize, uint32_t rva, uint32_t count,
                     size_t* offset);

#endif
