// The executable reader: finds resource 107 of type "CD_ARCHIVE" in a small
// hand-built image and refuses every damaged variant without reading out of
// bounds.
#include "tools/vhpack/pe_resources.h"

#include "archive/archive_writer.h"
#include "archive/update_crc.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include <string>
#include <vector>

namespace {

void Put16(std::vector<unsigned char>& image, size_t at, uint16_t value) {
  image[at] = static_cast<unsigned char>(value);
  image[at + 1] = static_cast<unsigned char>(value >> 8);
}

void Put32(std::vector<unsigned char>& image, size_t at, uint32_t value) {
  Put16(image, at, static_cast<uint16_t>(value));
  Put16(image, at + 2, static_cast<uint16_t>(value >> 16));
}

constexpr size_t kPe = 0x40, kOptional = kPe + 24, kSection = kOptional + 224;
constexpr size_t kRaw = 0x200;
constexpr uint32_t kRva = 0x1000;

// A PE32 image with one section holding the resource tree
// "CD_ARCHIVE" / 107 / language 0x409 with `payload` as its data.
std::vector<unsigned char> BuildImage(const std::string& payload) {
  const size_t sectionSize = 112 + payload.size();
  std::vector<unsigned char> image(kRaw + sectionSize, 0);
  image[0] = 'M', image[1] = 'Z';
  Put32(image, 0x3C, kPe);
  image[kPe] = 'P', image[kPe + 1] = 'E';
  Put16(image, kPe + 4, 0x14C);
  Put16(image, kPe + 6, 1);      // one section
  Put16(image, kPe + 20, 224);   // optional header size
  Put16(image, kOptional, 0x10B);
  Put32(image, kOptional + 92, 16);
  Put32(image, kOptional + 96 + 16, kRva);
  Put32(image, kOptional + 96 + 20, static_cast<uint32_t>(sectionSize));
  std::memcpy(&image[kSection], ".rsrc", 5);
  Put32(image, kSection + 8, static_cast<uint32_t>(sectionSize));
  Put32(image, kSection + 12, kRva);
  Put32(image, kSection + 16, static_cast<uint32_t>(sectionSize));
  Put32(image, kSection + 20, kRaw);
  size_t r = kRaw;
  Put16(image, r + 12, 1);                           // root: one named type
  Put32(image, r + 16, 0x80000000u | 88);            // name at 88
  Put32(image, r + 20, 0x80000000u | 24);            // type directory at 24
  Put16(image, r + 24 + 14, 1);                      // type: one id
  Put32(image, r + 40, 107);
  Put32(image, r + 44, 0x80000000u | 48);            // name directory at 48
  Put16(image, r + 48 + 14, 1);                      // name: one language
  Put32(image, r + 64, 0x409);
  Put32(image, r + 68, 72);                          // data entry at 72
  Put32(image, r + 72, kRva + 112);
  Put32(image, r + 76, static_cast<uint32_t>(payload.size()));
  const char type[] = "CD_ARCHIVE";
  Put16(image, r + 88, 10);
  for (int i = 0; i < 10; ++i) Put16(image, r + 90 + 2 * i, static_cast<uint16_t>(type[i]));
  std::memcpy(&image[r + 112], payload.data(), payload.size());
  return image;
}

PeResource Find(const std::vector<unsigned char>& image, const char* type, uint16_t id,
                std::string* found) {
  const unsigned char* data = nullptr;
  uint32_t size = 0;
  PeResource result = FindPeResource(image.data(), image.size(), type, id, &data, &size);
  if (result != PeResource::kFound) return result;
  EXPECT_GE(data, image.data());
  EXPECT_LE(data + size, image.data() + image.size());
  found->assign(reinterpret_cast<const char*>(data), size);
  return result;
}

TEST(FindPeResource, FindsTheArchiveByNamedTypeAndId) {
  std::vector<unsigned char> image = BuildImage("archive bytes");
  std::string found;
  ASSERT_EQ(Find(image, "CD_ARCHIVE", 107, &found), PeResource::kFound);
  EXPECT_EQ(found, "archive bytes");
  EXPECT_EQ(Find(image, "cd_archive", 107, &found), PeResource::kFound);  // Windows ignores case
}

TEST(FindPeResource, AWholeImageWithoutTheResourceHasNone) {
  std::vector<unsigned char> image = BuildImage("payload");
  std::vector<unsigned char> noTree = image;
  Put32(noTree, kOptional + 96 + 16, 0);
  Put32(noTree, kOptional + 96 + 20, 0);
  std::vector<unsigned char> twoDirectories = image;
  Put32(twoDirectories, kOptional + 92, 2);
  Put16(twoDirectories, kPe + 20, 96 + 16);  // the optional header ends before the third
  std::string found;
  EXPECT_EQ(Find(image, "CD_ARCHIVE", 108, &found), PeResource::kMissing);
  EXPECT_EQ(Find(image, "CD_ARCHIVES", 107, &found), PeResource::kMissing);
  EXPECT_EQ(Find(noTree, "CD_ARCHIVE", 107, &found), PeResource::kMissing);
  EXPECT_EQ(Find(std::vector<unsigned char>{'P', 'K', 3, 4}, "CD_ARCHIVE", 107, &found),
            PeResource::kMissing);
  // Its section table then starts early, in the data directories; it still
  // lies in the image.
  EXPECT_EQ(Find(twoDirectories, "CD_ARCHIVE", 107, &found), PeResource::kMissing);
}

// An executable cut anywhere, in its headers or in its resource section, is
// damaged, not an executable without an archive.
TEST(FindPeResource, EveryTruncationIsDamaged) {
  std::vector<unsigned char> image = BuildImage("payload");
  for (size_t size = 2; size < image.size(); ++size) {
    std::vector<unsigned char> cut(image.begin(), image.begin() + size);
    std::string found;
    EXPECT_EQ(Find(cut, "CD_ARCHIVE", 107, &found), PeResource::kDamaged) << size;
  }
}

TEST(FindPeResource, DamagedFieldsAreRefused) {
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"PE offset beyond the file", 0x3C, 0x7FFFFFF0u},
      {"unknown optional-header magic", kOptional, 0x1234},
      {"too many sections", kPe + 6, 0xFFFF},
      {"resource size beyond the section", kOptional + 116, 0x7FFFFFFFu},
      {"huge entry count", kRaw + 12, 0xFFFF},
      {"type directory beyond the tree", kRaw + 20, 0x80000000u | 0x7FFFFFF0u},
      {"type name beyond the tree", kRaw + 16, 0x80000000u | 0x7FFFFFF0u},
      {"data entry beyond the tree", kRaw + 68, 0x7FFFFFF0u},
      {"data beyond the section", kRaw + 76, 0x10000},
      {"data RVA outside every section", kRaw + 72, 0x9000},
      {"language level is data, not a directory", kRaw + 44, 72},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> image = BuildImage("payload");
    if (c.at == kPe + 6 || c.at == kOptional) {
      Put16(image, c.at, static_cast<uint16_t>(c.value));
    } else {
      Put32(image, c.at, c.value);
    }
    std::string found;
    EXPECT_EQ(Find(image, "CD_ARCHIVE", 107, &found), PeResource::kDamaged) << c.what;
  }
}

// vhpack itself: a built executable cut inside its resource section is a
// damaged update (exit 2), not one without an archive (exit 1).
TEST(FindPeResource, VhpackCallsACutExecutableDamaged) {
  const std::string contents = "contents";
  VectorSink sink;
  ArchiveWriter writer;
  uint32_t checksum = UpdateCrc(0, reinterpret_cast<const unsigned char*>(contents.data()),
                                static_cast<int32_t>(contents.size()));
  ASSERT_TRUE(writer.Start({{"a.txt", static_cast<int32_t>(contents.size()), checksum}}, 9, &sink));
  ASSERT_TRUE(writer.AddContents(contents.data(), contents.size()));
  ASSERT_TRUE(writer.Finish());
  std::vector<unsigned char> image =
      BuildImage(std::string(sink.Bytes().begin(), sink.Bytes().end()));
  std::vector<unsigned char> otherId = image;
  Put32(otherId, kRaw + 40, 108);
  std::string path = "/tmp/vhpack-pe-" + std::to_string(getpid()) + ".exe";
  struct Case {
    const std::vector<unsigned char>& image;
    size_t size;
    const char* command;
    int status;
  } cases[] = {
      {image, image.size(), "list", 0},
      {image, image.size(), "test", 0},   // the archive read from inside the image
      {image, image.size() - 3, "list", 2},  // cut in the archive's data
      {image, kRaw + 50, "list", 2},         // cut in the resource tree
      {otherId, otherId.size(), "list", 1},  // whole, without resource 107
  };
  for (const Case& c : cases) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.image.data()), static_cast<std::streamsize>(c.size));
    int status = std::system(
        (std::string(VHPACK_PATH) + " " + c.command + " " + path + " >/dev/null 2>&1").c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.status) << c.command << " " << c.size;
  }
  unlink(path.c_str());
}

}  // namespace
