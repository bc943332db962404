// The executable writer: the archive lands in the slot, everything else of
// the stub stays or moves consistently, and damaged or unusual stubs are
// refused without reading out of bounds.
#include "tools/vhpack/pe_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stub_fixture.h"
#include "tools/vhpack/pe_resources.h"

namespace {

using namespace stub_fixture;

// The whole file that the layout describes, with `archive` in its place.
std::vector<unsigned char> Assemble(const UpdaterImage& image, const std::string& archive) {
  std::vector<unsigned char> file(image.head);
  file.insert(file.end(), archive.begin(), archive.end());
  file.insert(file.end(), image.tail.begin(), image.tail.end());
  return file;
}

std::vector<unsigned char> Write(const std::vector<unsigned char>& stub, const std::string& archive,
                                 std::string* error = nullptr) {
  UpdaterImage image;
  std::string reason;
  if (!LayOutUpdater(stub.data(), stub.size(), static_cast<uint32_t>(archive.size()), &image,
                     &reason)) {
    if (error != nullptr) *error = reason;
    return {};
  }
  EXPECT_EQ(image.archiveSize, archive.size());
  std::vector<unsigned char> file = Assemble(image, archive);
  PeChecksum checksum;
  checksum.Add(file.data(), file.size());
  Put32(file, image.checksumOffset, checksum.Value());
  return file;
}

std::string Resource(const std::vector<unsigned char>& file, const char* type, uint16_t id) {
  const unsigned char* data = nullptr;
  uint32_t size = 0;
  if (FindPeResource(file.data(), file.size(), type, id, &data, &size) != PeResource::kFound) {
    return "<none>";
  }
  return std::string(reinterpret_cast<const char*>(data), size);
}

uint32_t Align(uint32_t value, uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

TEST(PeChecksum, AddsWordsWithEndAroundCarryPlusTheLength) {
  const unsigned char odd[] = {0x01, 0x02, 0x03};  // 0x0201 + 0x0003, plus 3
  PeChecksum a;
  a.Add(odd, sizeof odd);
  EXPECT_EQ(a.Value(), 0x0207u);
  const unsigned char carry[] = {0xFF, 0xFF, 0x02, 0x00};  // 0xFFFF + 2 folds to 2, plus 4
  PeChecksum b;
  b.Add(carry, sizeof carry);
  EXPECT_EQ(b.Value(), 6u);
  // Pieces of any length give the same sum as the whole.
  std::vector<unsigned char> bytes(1001);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 37 + 11);
  PeChecksum whole;
  whole.Add(bytes.data(), bytes.size());
  for (size_t cut : {0u, 1u, 2u, 333u, 1000u}) {
    PeChecksum pieces;
    pieces.Add(bytes.data(), cut);
    pieces.Add(bytes.data() + cut, 1);
    pieces.Add(bytes.data() + cut + 1, bytes.size() - cut - 1);
    EXPECT_EQ(pieces.Value(), whole.Value()) << cut;
  }
}

TEST(LayOutUpdater, PutsTheArchiveInTheSlotAndMovesWhatFollows) {
  const std::vector<unsigned char> stub = MakeStub("", "icon data");
  for (size_t size : {0u, 1u, 7u, 8u, 5000u, 70000u}) {
    std::string archive(size, '\0');
    for (size_t i = 0; i < size; ++i) archive[i] = static_cast<char>('a' + i % 23);
    std::vector<unsigned char> file = Write(stub, archive);
    ASSERT_FALSE(file.empty()) << size;
    EXPECT_EQ(Resource(file, "CD_ARCHIVE", 107), archive) << size;
    EXPECT_EQ(Resource(file, "CD_ARCHIVE", 108), "<none>") << size;
    // The stub's own code and its other resource are unchanged.
    EXPECT_EQ(file[0x200], 0xC3);
    EXPECT_EQ(Get32(file, kIconLeaf + 4), 9u);
    // The resource section grew by the archive (on 8 bytes), and the
    // relocations moved behind it, aligned, with their bytes.
    uint32_t resourceSize = 184 + Align(static_cast<uint32_t>(size), 8) + 16;
    EXPECT_EQ(Get32(file, kResources + 8), resourceSize);
    EXPECT_EQ(Get32(file, kResources + 16), resourceSize);
    EXPECT_EQ(Get32(file, kOptional + 96 + 20), resourceSize);
    uint32_t relocationRva = Align(kResourceRva + resourceSize, 0x1000);
    uint32_t relocationRaw = Align(kResourceRaw + resourceSize, 0x200);
    EXPECT_EQ(Get32(file, kRelocations + 12), relocationRva);
    EXPECT_EQ(Get32(file, kRelocations + 20), relocationRaw);
    EXPECT_EQ(Get32(file, kOptional + 96 + 40), relocationRva);
    EXPECT_EQ(Get32(file, relocationRaw), 0x1000u);
    EXPECT_EQ(Get16(file, relocationRaw + 8), 0x3004u);
    EXPECT_EQ(file.size(), relocationRaw + 0x200u);
    EXPECT_EQ(Get32(file, kOptional + 56), relocationRva + 0x1000);
    EXPECT_EQ(Get32(file, kOptional + 8), 0x200 + Align(resourceSize, 0x200) + 0x200);
  }
}

TEST(LayOutUpdater, KeepsTheOtherResourcesData) {
  std::vector<unsigned char> file = Write(MakeStub("old archive", "the icon"), "new");
  ASSERT_FALSE(file.empty());
  uint32_t iconRva = Get32(file, kIconLeaf);
  ASSERT_EQ(Get32(file, kIconLeaf + 4), 8u);
  std::string icon(reinterpret_cast<const char*>(&file[kResourceRaw + (iconRva - kResourceRva)]), 8);
  EXPECT_EQ(icon, "the icon");
  EXPECT_EQ(Resource(file, "cd_archive", 107), "new");
}

TEST(LayOutUpdater, TheStubsOwnLayoutComesBackUnchanged) {
  // The fixture is laid out as the linker lays out resources, so that
  // writing its own archive again changes nothing but the checksum.
  std::vector<unsigned char> stub = MakeStub("same archive", "icon");
  std::vector<unsigned char> file = Write(stub, "same archive");
  ASSERT_EQ(file.size(), stub.size());
  Put32(file, kOptional + 64, 0);
  EXPECT_EQ(file, stub);
  // And an output used as a stub gives the same output again.
  std::vector<unsigned char> once = Write(stub, "another, longer archive");
  EXPECT_EQ(Write(once, "another, longer archive"), once);
}

TEST(LayOutUpdater, TheStubsSignatureIsDropped) {
  std::vector<unsigned char> stub = MakeStub("", "icon");
  std::vector<unsigned char> signed_ = stub;
  uint32_t at = static_cast<uint32_t>(signed_.size());
  signed_.resize(at + 64, 0x5A);
  Put32(signed_, kOptional + 96 + 32, at);
  Put32(signed_, kOptional + 96 + 36, 64);
  EXPECT_EQ(Write(signed_, "archive"), Write(stub, "archive"));
}

TEST(LayOutUpdater, RefusesWhatItCannotRewriteSafely) {
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    const char* reason;  // part of the reason given
  } cases[] = {
      {"not MZ", 0, 0x5A4E, "not a Windows executable"},
      {"PE header beyond the file", 0x3C, 0x7FFFFFF0u, "not a Windows executable"},
      {"64-bit", kOptional, 0x20B, "not a 32-bit"},
      {"symbols", kPe + 12, 0x8000, "not stripped"},
      {"odd file alignment", kOptional + 36, 0x300, "alignment"},
      {"no resource directory", kOptional + 96 + 16, 0, "does not begin a section"},
      {"resource directory beyond its section", kOptional + 96 + 20, 0x10000, "damaged resource"},
      {"resource directory beyond its section's virtual size", kResources + 8, 16,
       "damaged resource"},
      {"section beyond the file", kRelocations + 20, 0x7FFFF000u, "beyond the end"},
      {"kept section after the resources", kRelocations + 36, 0x40000040, "kept in memory"},
      {"debug directory", kOptional + 96 + 48, 0x1000, "debug"},
      {"directory into the resources", kOptional + 96 + 8, kResourceRva + 4, "data directory"},
      {"relocation into the resources", 0, 0, "base relocation"},  // set below
      {"slot renamed", kArchiveTypeName + 2, 'X', "no archive slot"},
      {"slot is data, not a directory", kResourceRaw + 20, 128, "no archive slot"},
      {"resource data outside the section", kIconLeaf, 0x1000, "outside the resource section"},
      {"resource data too long", kIconLeaf + 4, 0x10000, "outside the resource section"},
      {"directory loops on itself", kResourceRaw + 32 + 20, 0x80000000u | 32, "twice"},
      // A tree that reaches a node again would copy it out again and again.
      {"two types share a name directory", kResourceRaw + 28, 0x80000000u | 32, "twice"},
      {"two languages share a data entry", kResourceRaw + 104 + 20, 128, "twice"},
      {"huge entry count", kTypeCount, 0xFFFF, "damaged resource directory"},
      {"name beyond the tree", kResourceRaw + 16, 0x80000000u | 0xFFFFu, "damaged resource name"},
      {"certificate not at the end", kOptional + 96 + 32, 0x200, "certificate"},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> stub = MakeStub("", "icon");
    if (c.at == 0 && c.value == 0) {
      // A relocation block for a page of the resource section.
      Put32(stub, Get32(stub, kRelocations + 20), kResourceRva);
    } else if (c.at == 0 || c.at == kOptional || c.at == kTypeCount || c.at == kArchiveTypeName + 2) {
      Put16(stub, c.at, static_cast<uint16_t>(c.value));
    } else {
      Put32(stub, c.at, c.value);
    }
    if (c.at == kOptional + 96 + 32) Put32(stub, c.at + 4, 16);
    std::string error;
    EXPECT_TRUE(Write(stub, "archive", &error).empty()) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
}

TEST(LayOutUpdater, AVirtualSizeBeyondTheRawBytesDoesNotBecomeFileBytes) {
  // Found by the fuzzer: the slack after the last resource was taken from
  // the virtual size, so a stub declaring 2 GiB made a 2 GiB file.
  // The resource section is the last one here: no relocations after it.
  std::vector<unsigned char> stub = MakeStub("", "icon");
  Put16(stub, kPe + 6, 2);
  Put32(stub, kOptional + 96 + 40, 0);
  Put32(stub, kOptional + 96 + 44, 0);
  stub.resize(Get32(stub, kRelocations + 20));
  Put32(stub, kResources + 8, 0x7FFF0000u);
  std::vector<unsigned char> file = Write(stub, "archive");
  ASSERT_FALSE(file.empty());
  EXPECT_LT(file.size(), stub.size() + 0x1000);
  EXPECT_EQ(Get32(file, kResources + 8), 184u + 8 + 8);
  EXPECT_EQ(Resource(file, "CD_ARCHIVE", 107), "archive");
}

TEST(LayOutUpdater, AZeroVirtualSizeMeansTheRawSize) {
  // Found by the fuzzer: a resource section of virtual size 0 (to the
  // loader: its raw size) lost the room after its tree, which its
  // directory kept, so the directory overran the section and the reader
  // found no archive in the file written.
  std::vector<unsigned char> stub = MakeStub("", "icon");
  // The section's raw bytes run to the next one; the directory takes them.
  Put32(stub, kResources + 8, 0);
  Put32(stub, kResources + 16, Get32(stub, kRelocations + 20) - Get32(stub, kResources + 20));
  Put32(stub, kOptional + 96 + 20, Get32(stub, kResources + 16));
  std::vector<unsigned char> file = Write(stub, "archive");
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(Resource(file, "CD_ARCHIVE", 107), "archive");
  EXPECT_GE(Get32(file, kResources + 8), Get32(file, kOptional + 96 + 20));
}

TEST(LayOutUpdater, RefusesDataAfterTheLastSection) {
  std::vector<unsigned char> stub = MakeStub("", "icon");
  stub.push_back(1);
  std::string error;
  EXPECT_TRUE(Write(stub, "archive", &error).empty());
  EXPECT_NE(error.find("after the last section"), std::string::npos) << error;
}

TEST(LayOutUpdater, EveryTruncationIsRefused) {
  const std::vector<unsigned char> stub = MakeStub("", "icon");
  for (size_t size = 0; size < stub.size(); ++size) {
    std::vector<unsigned char> cut(stub.begin(), stub.begin() + size);
    UpdaterImage image;
    std::string error;
    EXPECT_FALSE(LayOutUpdater(cut.data(), cut.size(), 10, &image, &error)) << size;
  }
}

}  // namespace
