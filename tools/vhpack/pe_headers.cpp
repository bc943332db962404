#include "tools/vhpack/pe_headers.h"

#include <cstring>

namespace {

uint32_t Get16(const unsigned char* at) { return static_cast<uint32_t>(at[0] | at[1] << 8); }
uint32_t Get32(const unsigned char* at) { return Get16(at) | Get16(at + 2) << 16; }

bool Has(size_t size, uint64_t offset, uint64_t count) {
  return offset <= size && count <= size - offset;
}

// Reads `count` bytes at `offset` if they lie in the image.
bool ReadIn(PeImage& image, size_t offset, size_t count, unsigned char* out) {
  return Has(image.Size(), offset, count) && image.Read(offset, out, count);
}

}  // namespace

bool MemoryPeImage::Read(size_t offset, unsigned char* out, size_t count) {
  if (!Has(size_, offset, count)) return false;
  // A table of no sections reads nothing, into no buffer at all.
  if (count != 0) std::memcpy(out, bytes_ + offset, count);
  return true;
}

PeHeadersRead ReadPeHeaders(PeImage& image, PeHeaders* h) {
  unsigned char dos[64];
  if (image.Size() < 2) return PeHeadersRead::kNotMz;
  if (!ReadIn(image, 0, 2, dos)) return PeHeadersRead::kNoPeHeader;
  if (dos[0] != 'M' || dos[1] != 'Z') return PeHeadersRead::kNotMz;
  if (!ReadIn(image, 0, 64, dos)) return PeHeadersRead::kNoPeHeader;
  h->pe = Get32(dos + 0x3C);
  unsigned char coff[24];
  if (!ReadIn(image, h->pe, 24, coff) || std::memcmp(coff, "PE\0\0", 4) != 0) {
    return PeHeadersRead::kNoPeHeader;
  }
  uint32_t count = Get16(coff + 6);
  h->symbolTable = Get32(coff + 12);
  h->optionalSize = static_cast<uint16_t>(Get16(coff + 20));
  h->optional = h->pe + 24;
  unsigned char magic[2];
  if (h->optionalSize < 2 || !Has(image.Size(), h->optional, h->optionalSize) ||
      !ReadIn(image, h->optional, 2, magic)) {
    return PeHeadersRead::kBadOptionalHeader;
  }
  h->magic = static_cast<uint16_t>(Get16(magic));
  size_t table = h->optional + h->optionalSize;
  std::vector<unsigned char> headers(40 * size_t{count});
  if (!ReadIn(image, table, headers.size(), headers.data())) return PeHeadersRead::kBadSectionTable;
  h->sectionTableEnd = table + headers.size();
  h->sections.clear();
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned char* at = headers.data() + 40 * i;
    h->sections.push_back(PeSection{table + 40 * i, Get32(at + 8), Get32(at + 12), Get32(at + 16),
                                    Get32(at + 20), Get32(at + 36)});
  }
  return PeHeadersRead::kOk;
}

bool RvaToFileOffset(const PeHeaders& h, size_t imageSize, uint32_t rva, uint32_t count,
                     size_t* offset) {
  for (const PeSection& s : h.sections) {
    if (rva < s.address || rva - s.address >= s.rawSize) continue;
    uint32_t into = rva - s.address;
    if (count > s.rawSize - into || !Has(imageSize, uint64_t{s.rawOffset} + into, count)) return false;
    *offset = size_t{s.rawOffset} + into;
    return true;
  }
  return false;
}
