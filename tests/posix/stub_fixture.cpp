/*
 * Builds a minimal 32-bit PE image in memory and offers little-endian accessors for reading and
 * patching its fields. MakeStub first derives the layout from the two payload sizes, then
 * allocates a zeroed buffer, so each field it does not write stays zero. It fills in the headers,
 * section table and relocation block, and leaves the resource tree to PutTree. Both must agree on
 * where the resource data starts (184) and on its 8-byte rounding, because the section sizes are
 * fixed before the tree is written.
 */
#include "stub_fixture.h"

#include <cstring>

namespace stub_fixture {

namespace {

constexpr uint32_t kFileAlignment = 0x200, kSectionAlignment = 0x1000;

// Rounds up to a multiple of alignment, which must not be zero: 0x4D0 with 0x200 gives 0x600, and
// an exact multiple stays as it is.
uint32_t Align(uint32_t value, uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// The name is copied without its terminator, so it may take at most 8 bytes; a shorter one is
// padded by the zeros already in the image.
void PutSection(std::vector<unsigned char>& image, size_t at, const char* name, uint32_t virtualSize,
                uint32_t rva, uint32_t rawSize, uint32_t rawOffset, uint32_t flags) {
  std::memcpy(&image[at], name, std::strlen(name));
  Put32(image, at + 8, virtualSize);
  Put32(image, at + 12, rva);
  Put32(image, at + 16, rawSize);
  Put32(image, at + 20, rawOffset);
  Put32(image, at + 36, flags);
}

// The tree, laid out as the linker does: the root (one named type, one id
// type) at 0, CD_ARCHIVE's table at 32 and its 107 at 56, type 3 at 80 and
// its 1 at 104, the two data entries at 128, the name at 160, data from 184.
void PutTree(std::vector<unsigned char>& image, const std::string& archive, const std::string& icon) {
  const size_t r = kResourceRaw;
  Put16(image, r + 12, 1);
  Put16(image, r + 14, 1);
  // The high bit marks an offset from the start of the resource section: to a name string in an
  // entry's first field, to a further table in its second.
  Put32(image, r + 16, 0x80000000u | 160);
  Put32(image, r + 20, 0x80000000u | 32);
  Put32(image, r + 24, 3);
  Put32(image, r + 28, 0x80000000u | 80);
  const struct { size_t table; uint32_t id; uint32_t target; } tables[] = {
      {32, 107, 0x80000000u | 56}, {56, 0x409, 128}, {80, 1, 0x80000000u | 104}, {104, 0x409, 144}};
  for (const auto& t : tables) {
    Put16(image, r + t.table + 14, 1);
    Put32(image, r + t.table + 16, t.id);
    Put32(image, r + t.table + 20, t.target);
  }
  // Since 184 is a multiple of 8, this equals 184 plus the rounded archive size, as MakeStub
  // counts it: a 10-byte archive puts the icon at 200.
  const uint32_t archiveAt = 184, iconAt = Align(archiveAt + static_cast<uint32_t>(archive.size()), 8);
  // Data entries hold RVAs, unlike the tables' section-relative offsets.
  Put32(image, kArchiveLeaf, kResourceRva + archiveAt);
  Put32(image, kArchiveLeaf + 4, static_cast<uint32_t>(archive.size()));
  Put32(image, kIconLeaf, kResourceRva + iconAt);
  Put32(image, kIconLeaf + 4, static_cast<uint32_t>(icon.size()));
  const char type[] = "CD_ARCHIVE";
  // The name is a 16-bit length followed by 16-bit characters with no terminator; it ends at 182,
  // just short of the data.
  Put16(image, kArchiveTypeName, 10);
  for (int i = 0; i < 10; ++i) Put16(image, kArchiveTypeName + 2 + 2 * i, static_cast<uint16_t>(type[i]));
  std::memcpy(&image[r + archiveAt], archive.data(), archive.size());
  std::memcpy(&image[r + iconAt], icon.data(), icon.size());
}

}  // namespace

uint16_t Get16(const std::vector<unsigned char>& image, size_t at) {
  return static_cast<uint16_t>(image.at(at) | image.at(at + 1) << 8);
}

uint32_t Get32(const std::vector<unsigned char>& image, size_t at) {
  // The upper half is widened before the shift, as shifting a promoted int could reach its sign
  // bit.
  return Get16(image, at) | static_cast<uint32_t>(Get16(image, at + 2)) << 16;
}

void Put16(std::vector<unsigned char>& image, size_t at, uint16_t value) {
  // at() throws std::out_of_range for an offset past the image instead of writing beyond it.
  image.at(at) = static_cast<unsigned char>(value);
  image.at(at + 1) = static_cast<unsigned char>(value >> 8);
}

void Put32(std::vector<unsigned char>& image, size_t at, uint32_t value) {
  Put16(image, at, static_cast<uint16_t>(value));
  Put16(image, at + 2, static_cast<uint16_t>(value >> 16));
}

std::vector<unsigned char> MakeStub(const std::string& archive, const std::string& icon) {
  const uint32_t resourceSize =
      184 + Align(static_cast<uint32_t>(archive.size()), 8) + Align(static_cast<uint32_t>(icon.size()), 8);
  // With a 10-byte archive and a 5-byte icon, resourceSize is 208, so the relocations land at RVA
  // 0x3000 and file offset 0x600.
  const uint32_t relocationRva = Align(kResourceRva + resourceSize, kSectionAlignment);
  const uint32_t relocationRaw = Align(static_cast<uint32_t>(kResourceRaw) + resourceSize, kFileAlignment);
  std::vector<unsigned char> image(relocationRaw + kFileAlignment, 0);
  image[0] = 'M', image[1] = 'Z';
  Put32(image, 0x3C, kPe);
  image[kPe] = 'P', image[kPe + 1] = 'E';
  Put16(image, kPe + 4, 0x14C);
  Put16(image, kPe + 6, 3);
  // 96 bytes of fixed fields plus 16 directories of 8 bytes; kSectionTable relies on the same 224.
  Put16(image, kPe + 20, 224);
  Put16(image, kPe + 22, 0x0102);  // an executable for 32-bit machines
  Put16(image, kOptional, 0x10B);
  Put32(image, kOptional + 8, kFileAlignment + Align(resourceSize, kFileAlignment) + kFileAlignment);
  Put32(image, kOptional + 16, 0x1000);  // entry point
  Put32(image, kOptional + 28, 0x400000);
  Put32(image, kOptional + 32, kSectionAlignment);
  Put32(image, kOptional + 36, kFileAlignment);
  Put16(image, kOptional + 40, 4);
  Put16(image, kOptional + 48, 4);
  Put32(image, kOptional + 56, relocationRva + kSectionAlignment);
  Put32(image, kOptional + 60, 0x200);
  Put16(image, kOptional + 68, 2);  // a GUI program
  Put32(image, kOptional + 92, 16);
  Put32(image, kOptional + 96 + 16, kResourceRva);
  Put32(image, kOptional + 96 + 20, resourceSize);
  Put32(image, kOptional + 96 + 40, relocationRva);
  Put32(image, kOptional + 96 + 44, 12);
  PutSection(image, kText, ".text", 0x10, 0x1000, kFileAlignment, 0x200, 0x60000060);
  PutSection(image, kResources, ".rsrc", resourceSize, kResourceRva, resourceSize,
             kResourceRaw, 0x40000040);
  PutSection(image, kRelocations, ".reloc", 12, relocationRva, kFileAlignment, relocationRaw,
             0x42000040);
  image[0x200] = 0xC3;  // ret
  PutTree(image, archive, icon);
  // One relocation block: page 0x1000, an address at offset 4, a pad entry.
  Put32(image, relocationRaw, 0x1000);
  // The block size counts the 8-byte header and two 2-byte entries; the second entry stays zero as
  // padding.
  Put32(image, relocationRaw + 4, 12);
  // The top four bits hold the relocation type, 3, and the low twelve the offset, 4, so it names
  // RVA 0x1004.
  Put16(image, relocationRaw + 8, 0x3004);
  return image;
}

}  // namespace stub_fixture
