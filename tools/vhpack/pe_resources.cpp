#include "tools/vhpack/pe_resources.h"

#include <cstring>

// The parts of the layout used here beyond the headers (pe_headers.h), all
// little-endian: the resource directory is the third data directory (RVA,
// size). Resource directory: 16-byte header with named entry count at +12
// and id entry count at +14, then 8-byte entries (name or id, offset). A
// name's high bit marks an offset to a counted UTF-16 string; an offset's
// high bit marks a subdirectory. Offsets count from the resource
// directory's start. A data entry holds the data's RVA and size.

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
PeResource ResourceRoot(Image& image, PeHeaders* headers, size_t* root, uint32_t* rootSize) {
  PeHeadersRead read = ReadPeHeaders(image.source, headers);
  if (read == PeHeadersRead::kNotMz) return PeResource::kMissing;
  if (read == PeHeadersRead::kNoPeHeader || read == PeHeadersRead::kBadOptionalHeader) {
    return PeResource::kDamaged;
  }
  size_t directories = headers->DirectoriesAt();
  if (directories == 0) return PeResource::kDamaged;
  // Fewer than three data directories: no resource directory.
  if (headers->optionalSize < directories + 3 * 8) return PeResource::kMissing;
  uint32_t rva = image.U32(headers->optional + directories + 16);
  *rootSize = image.U32(headers->optional + directories + 20);
  if (read == PeHeadersRead::kBadSectionTable) return PeResource::kDamaged;
  if (rva == 0 && *rootSize == 0) return PeResource::kMissing;
  bool whole = *rootSize >= 16 && RvaToFileOffset(*headers, image.size, rva, *rootSize, root);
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
  PeHeaders headers;
  size_t root = 0;
  uint32_t rootSize = 0, leaf = 0;
  PeResource result = ResourceRoot(image, &headers, &root, &rootSize);
  if (result == PeResource::kFound) result = FindLeaf(image, root, rootSize, typeName, id, &leaf);
  uint32_t length = result == PeResource::kFound ? image.U32(root + leaf + 4) : 0;
  if (result == PeResource::kFound &&
      !RvaToFileOffset(headers, image.size, image.U32(root + leaf), length, dataOffset)) {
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
