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

// The image's fields, read as they are needed; a read that fails gives 0
// and marks the image failed, which makes the lookup's result kDamaged.
struct Image {
  PeImage& source;
  size_t size;
  bool failed = false;

  bool Has(size_t offset, size_t count) const {
    return offset <= size && count <= size - offset;
  }
  uint16_t U16(size_t offset) {
    unsigned char bytes[2] = {0, 0};
    if (!source.Read(offset, bytes, 2)) {
      failed = true;
      return 0;
    }
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
  }
  uint32_t U32(size_t offset) {
    return static_cast<uint32_t>(U16(offset)) |
           static_cast<uint32_t>(U16(offset + 2)) << 16;
  }
};

class MemoryPeImage : public PeImage {
 public:
  MemoryPeImage(const unsigned char* bytes, size_t size) : bytes_(bytes), size_(size) {}
  size_t Size() const override { return size_; }
  bool Read(size_t offset, unsigned char* out, size_t count) override {
    std::memcpy(out, bytes_ + offset, count);
    return true;
  }

 private:
  const unsigned char* bytes_;
  size_t size_;
};

struct Sections {
  size_t table;   // file offset of the first section header
  uint16_t count;
};

// File offset of `count` bytes at an RVA, if they lie inside one section's
// raw data and inside the image.
bool RvaToOffset(Image& image, const Sections& sections, uint32_t rva,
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

// Does the counted UTF-16 name at `nameOffset` lie in the tree?
bool NameInTree(Image& image, size_t root, size_t rootSize, uint32_t nameOffset) {
  return nameOffset <= rootSize - 2 &&
         size_t{image.U16(root + nameOffset)} * 2 <= rootSize - nameOffset - 2;
}

// Compares a name (in the tree) with `wanted`, ASCII case aside.
bool NameMatches(Image& image, size_t root, uint32_t nameOffset, const char* wanted) {
  size_t at = root + nameOffset;
  uint16_t length = image.U16(at);
  if (length != std::strlen(wanted)) return false;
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
// A directory that does not lie in the tree is damaged.
PeResource FindEntry(Image& image, size_t root, size_t rootSize, uint32_t dir,
                     const char* name, int id, uint32_t* target) {
  if (dir > rootSize || rootSize - dir < 16) return PeResource::kDamaged;
  size_t at = root + dir;
  uint32_t entries = uint32_t{image.U16(at + 12)} + image.U16(at + 14);
  if (entries > (rootSize - dir - 16) / 8) return PeResource::kDamaged;
  for (uint32_t i = 0; i < entries; ++i) {
    uint32_t key = image.U32(at + 16 + 8 * i);
    uint32_t value = image.U32(at + 20 + 8 * i);
    bool named = (key & 0x80000000u) != 0;
    uint32_t nameOffset = key & 0x7FFFFFFFu;
    if (name != nullptr && named && !NameInTree(image, root, rootSize, nameOffset)) {
      return PeResource::kDamaged;
    }
    bool match = name != nullptr ? named && NameMatches(image, root, nameOffset, name)
                 : id >= 0       ? !named && key == static_cast<uint32_t>(id)
                                 : true;
    if (match) {
      *target = value;
      return PeResource::kFound;
    }
  }
  return PeResource::kMissing;
}

// Finds the resource tree: kMissing when the image has none, kDamaged when
// its headers or the tree do not lie in the image.
PeResource ResourceRoot(Image& image, Sections* sections, size_t* root,
                        uint32_t* rootSize) {
  if (image.size < 2 || image.U16(0) != ('M' | 'Z' << 8)) return PeResource::kMissing;
  if (!image.Has(0, 64)) return PeResource::kDamaged;
  size_t pe = image.U32(0x3C);
  if (!image.Has(pe, 24) || image.U32(pe) != ('P' | 'E' << 8)) return PeResource::kDamaged;
  sections->count = image.U16(pe + 6);
  uint16_t optionalSize = image.U16(pe + 20);
  size_t optional = pe + 24;
  if (!image.Has(optional, optionalSize) || optionalSize < 2) return PeResource::kDamaged;
  uint16_t magic = image.U16(optional);
  size_t directories = magic == 0x10B ? 96 : magic == 0x20B ? 112 : 0;
  if (directories == 0) return PeResource::kDamaged;
  // Fewer than three data directories: no resource directory.
  if (optionalSize < directories + 3 * 8) return PeResource::kMissing;
  uint32_t rva = image.U32(optional + directories + 16);
  *rootSize = image.U32(optional + directories + 20);
  sections->table = optional + optionalSize;
  if (!image.Has(sections->table, size_t{40} * sections->count)) return PeResource::kDamaged;
  if (rva == 0 && *rootSize == 0) return PeResource::kMissing;
  bool whole = *rootSize >= 16 && RvaToOffset(image, *sections, rva, *rootSize, root);
  return whole ? PeResource::kFound : PeResource::kDamaged;
}

// Walks the tree from the type to the name to the first language; each of
// the first two levels must lead to a subdirectory, the third to a data
// entry, whose offset in the tree goes to *leaf.
PeResource FindLeaf(Image& image, size_t root, uint32_t rootSize, const char* typeName,
                    uint16_t id, uint32_t* leaf) {
  uint32_t typeDir = 0, nameDir = 0;
  PeResource result = FindEntry(image, root, rootSize, 0, typeName, -1, &typeDir);
  if (result == PeResource::kFound && !(typeDir & 0x80000000u)) result = PeResource::kDamaged;
  if (result == PeResource::kFound) {
    result = FindEntry(image, root, rootSize, typeDir & 0x7FFFFFFFu, nullptr, id, &nameDir);
  }
  if (result == PeResource::kFound && !(nameDir & 0x80000000u)) result = PeResource::kDamaged;
  if (result == PeResource::kFound) {
    result = FindEntry(image, root, rootSize, nameDir & 0x7FFFFFFFu, nullptr, -1, leaf);
    // A name without any language is a damaged tree, not a missing resource.
    if (result == PeResource::kMissing) result = PeResource::kDamaged;
  }
  bool dataEntry = (*leaf & 0x80000000u) == 0 && *leaf <= rootSize && rootSize - *leaf >= 16;
  return result == PeResource::kFound && !dataEntry ? PeResource::kDamaged : result;
}

}  // namespace

bool LooksLikePeImage(const unsigned char* image, size_t size) {
  return size >= 2 && image[0] == 'M' && image[1] == 'Z';
}

PeResource FindPeResource(PeImage& source, const char* typeName, uint16_t id,
                          size_t* dataOffset, uint32_t* dataSize) {
  Image image{source, source.Size()};
  Sections sections{};
  size_t root = 0;
  uint32_t rootSize = 0, leaf = 0;
  PeResource result = ResourceRoot(image, &sections, &root, &rootSize);
  if (result == PeResource::kFound) result = FindLeaf(image, root, rootSize, typeName, id, &leaf);
  uint32_t length = result == PeResource::kFound ? image.U32(root + leaf + 4) : 0;
  if (result == PeResource::kFound &&
      !RvaToOffset(image, sections, image.U32(root + leaf), length, dataOffset)) {
    result = PeResource::kDamaged;
  }
  if (image.failed) return PeResource::kDamaged;
  if (result == PeResource::kFound) *dataSize = length;
  return result;
}

PeResource FindPeResource(const unsigned char* bytes, size_t size,
                          const char* typeName, uint16_t id,
                          const unsigned char** data, uint32_t* dataSize) {
  MemoryPeImage image(bytes, size);
  size_t offset = 0;
  PeResource result = FindPeResource(image, typeName, id, &offset, dataSize);
  if (result == PeResource::kFound) *data = bytes + offset;
  return result;
}
