#include "tools/vhpack/pe_resources.h"

#include <cstring>

// The parts of the layout used here (all little-endian):
//   DOS header: "MZ"; at 0x3C the file offset of the PE signature.
//   "PE\0\0", then the COFF header (20 bytes): section count at +2,
//   optional-header size at +16.
//   Optional header: magic 0x10B (PE32) or 0x20B (PE32+); the data
//   directories start at +96 (PE32) or +112 (PE32+), the resource
//   directory is the third (RVA, size).
//   Section headers (40 bytes each) follow the optional header: virtual
//   size +8, virtual address +12, raw size +16, raw offset +20.
//   Resource directory: 16-byte header with named entry count at +12 and id
//   entry count at +14, then 8-byte entries (name or id, offset). A name's
//   high bit marks an offset to a counted UTF-16 string; an offset's high
//   bit marks a subdirectory. Offsets count from the resource directory's
//   start. A data entry holds the data's RVA and size.

namespace {

struct Image {
  const unsigned char* bytes;
  size_t size;

  bool Has(size_t offset, size_t count) const {
    return offset <= size && count <= size - offset;
  }
  uint16_t U16(size_t offset) const {
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
  }
  uint32_t U32(size_t offset) const {
    return static_cast<uint32_t>(U16(offset)) |
           static_cast<uint32_t>(U16(offset + 2)) << 16;
  }
};

struct Sections {
  size_t table;   // file offset of the first section header
  uint16_t count;
};

// File offset of `count` bytes at an RVA, if they lie inside one section's
// raw data.
bool RvaToOffset(const Image& image, const Sections& sections, uint32_t rva,
                 uint32_t count, size_t* offset) {
  for (uint16_t i = 0; i < sections.count; ++i) {
    size_t header = sections.table + 40u * i;
    uint32_t address = image.U32(header + 12);
    uint32_t rawSize = image.U32(header + 16);
    uint32_t rawOffset = image.U32(header + 20);
    if (rva < address || rva - address >= rawSize) continue;
    uint32_t into = rva - address;
    if (count > rawSize - into || !image.Has(size_t{rawOffset} + into, count)) return false;
    *offset = size_t{rawOffset} + into;
    return true;
  }
  return false;
}

bool NameMatches(const Image& image, size_t root, size_t rootSize,
                 uint32_t nameOffset, const char* wanted) {
  if (nameOffset > rootSize - 2) return false;
  size_t at = root + nameOffset;
  uint16_t length = image.U16(at);
  if (length != std::strlen(wanted) || size_t{length} * 2 > rootSize - nameOffset - 2) return false;
  for (uint16_t i = 0; i < length; ++i) {
    uint16_t c = image.U16(at + 2 + 2u * i);
    char w = wanted[i];
    auto lower = [](uint16_t x) { return x >= 'A' && x <= 'Z' ? x + 32 : x; };
    if (lower(c) != lower(static_cast<unsigned char>(w))) return false;
  }
  return true;
}

// Finds the entry of a directory at `dir` (offset from the root) that
// matches `name` (named) or `id`; with neither, takes the first entry.
bool FindEntry(const Image& image, size_t root, size_t rootSize, uint32_t dir,
               const char* name, int id, uint32_t* target) {
  if (dir > rootSize || rootSize - dir < 16) return false;
  size_t at = root + dir;
  uint32_t entries = uint32_t{image.U16(at + 12)} + image.U16(at + 14);
  if (entries > (rootSize - dir - 16) / 8) return false;
  for (uint32_t i = 0; i < entries; ++i) {
    uint32_t key = image.U32(at + 16 + 8 * i);
    uint32_t value = image.U32(at + 20 + 8 * i);
    bool named = (key & 0x80000000u) != 0;
    bool match = name != nullptr ? named && NameMatches(image, root, rootSize, key & 0x7FFFFFFFu, name)
                 : id >= 0       ? !named && key == static_cast<uint32_t>(id)
                                 : true;
    if (match) {
      *target = value;
      return true;
    }
  }
  return false;
}

bool ResourceRoot(const Image& image, Sections* sections, size_t* root,
                  uint32_t* rootSize) {
  if (!image.Has(0, 64) || image.bytes[0] != 'M' || image.bytes[1] != 'Z') return false;
  size_t pe = image.U32(0x3C);
  if (!image.Has(pe, 24) || std::memcmp(image.bytes + pe, "PE\0\0", 4) != 0) return false;
  sections->count = image.U16(pe + 6);
  uint16_t optionalSize = image.U16(pe + 20);
  size_t optional = pe + 24;
  if (!image.Has(optional, optionalSize) || optionalSize < 2) return false;
  uint16_t magic = image.U16(optional);
  size_t directories = magic == 0x10B ? 96 : magic == 0x20B ? 112 : 0;
  if (directories == 0 || optionalSize < directories + 3 * 8) return false;
  uint32_t rva = image.U32(optional + directories + 16);
  *rootSize = image.U32(optional + directories + 20);
  sections->table = optional + optionalSize;
  if (!image.Has(sections->table, size_t{40} * sections->count)) return false;
  return *rootSize >= 16 && RvaToOffset(image, *sections, rva, *rootSize, root);
}

}  // namespace

bool LooksLikePeImage(const unsigned char* image, size_t size) {
  return size >= 2 && image[0] == 'M' && image[1] == 'Z';
}

bool FindPeResource(const unsigned char* bytes, size_t size,
                    const char* typeName, uint16_t id,
                    const unsigned char** data, uint32_t* dataSize) {
  Image image{bytes, size};
  Sections sections{};
  size_t root = 0;
  uint32_t rootSize = 0;
  if (!ResourceRoot(image, &sections, &root, &rootSize)) return false;
  uint32_t typeDir = 0, nameDir = 0, leaf = 0;
  // Each of the first two levels must lead to a subdirectory, the third to
  // a data entry.
  if (!FindEntry(image, root, rootSize, 0, typeName, -1, &typeDir) || !(typeDir & 0x80000000u) ||
      !FindEntry(image, root, rootSize, typeDir & 0x7FFFFFFFu, nullptr, id, &nameDir) ||
      !(nameDir & 0x80000000u) ||
      !FindEntry(image, root, rootSize, nameDir & 0x7FFFFFFFu, nullptr, -1, &leaf) ||
      (leaf & 0x80000000u) || leaf > rootSize || rootSize - leaf < 16) {
    return false;
  }
  uint32_t dataRva = image.U32(root + leaf);
  uint32_t length = image.U32(root + leaf + 4);
  size_t offset = 0;
  if (!RvaToOffset(image, sections, dataRva, length, &offset)) return false;
  *data = bytes + offset;
  *dataSize = length;
  return true;
}
