// The checks of the directory table made before anything is written, and
// the bounded work they cost on a damaged table: the table is walked as it
// is decoded and refused at its first damaged entry, and a table size that
// the entry count cannot fill is refused before decoding.
#include <gtest/gtest.h>

#include <string>

#include "archive/archive_format.h"
#include "archive/bzip2/decoder.h"
#include "archive/table_reader.h"
#include "archive/update_crc.h"
#include "archive/update_job.h"
#include "archive_fixture.h"

namespace {

uint32_t Crc(const std::string& bytes) {
  return UpdateCrc(0, bytes.data(), static_cast<int32_t>(bytes.size()));
}

std::string Entry(const std::string& name, uint32_t size, uint32_t crc) {
  std::vector<unsigned char> t = EncodeEntryTable({{name, static_cast<int32_t>(size), crc}});
  return std::string(t.begin(), t.end());
}

// The table result and the bytes decoded to reach it.
struct Checked {
  TableResult result;
  uint64_t decoded;
};

Checked Check(const std::vector<unsigned char>& archive) {
  UpdateJob job;
  uint32_t tableSize = 0;
  TableResult result = OpenArchive(job, archive.data(),
                                   static_cast<uint32_t>(archive.size()), &tableSize);
  EXPECT_NE(result, TableResult::kDecoderUnavailable);
  uint64_t decoded = DecodedTotal(job.stream);
  if (result != TableResult::kLoaded) {
    EXPECT_EQ(job.entries, nullptr);
  } else {
    CloseArchive(job);
  }
  return Checked{result, decoded};
}

// The thirty-byte example: a folder X\Y and a 3-byte file X\Y\Z.TXT.
const std::string kExample = Entry("X\\Y", 0xFFFFFFFFu, 0xFFFFFFFFu) +
                             Entry("X\\Y\\Z.TXT", 3, 0x2C17398Cu);

// Headers and tables whose count and size disagree, cut anywhere: each is
// refused, and only the whole table with its count loads.
TEST(TableCheck, CountAndSizeMustAgreeExactly) {
  struct Case {
    uint32_t size;  // bytes of the example taken as the table
    int32_t count;
    TableResult result;
  } cases[] = {
      {30, 2, TableResult::kLoaded}, {30, 1, TableResult::kDamaged},
      {30, 3, TableResult::kDamaged}, {29, 2, TableResult::kDamaged},
      {12, 1, TableResult::kLoaded},  // the folder alone, the stream ending with it
      {30, 0, TableResult::kDamaged}, {0, 0, TableResult::kDamaged},
      {0, -5, TableResult::kDamaged}, {30, -1, TableResult::kDamaged},
      {11, 1, TableResult::kDamaged}, {3, 1, TableResult::kDamaged},
  };
  for (const Case& c : cases) {
    std::string table = kExample.substr(0, c.size);
    std::string decoded = table + (c.size == 30 ? "abc" : "");
    Checked checked = Check(BuildRawArchive(kArchiveMagic, c.count, c.size, Crc(table), decoded));
    EXPECT_EQ(checked.result, c.result) << c.size << " bytes, count " << c.count;
  }
}

// A run of zeros or of one letter under a table size that is far too large:
// today's reader allocated and decoded the whole announced size (4 GB for
// 0xFFFFFFFF) before the checksum failed. Now a size that the count cannot
// fill costs nothing, and a damaged first entry costs one first piece.
TEST(TableCheck, DamagedTableCostsBoundedWork) {
  constexpr uint64_t kBound = 1u << 20;
  const std::string zeros(8u << 20, '\0');
  const std::string letters(8u << 20, 'a');
  struct Case {
    const char* what;
    int32_t count;
    uint32_t tableSize;
    const std::string* decoded;
  } cases[] = {
      {"4 GB table, one entry, zeros", 1, 0xFFFFFFFFu, &zeros},
      {"4 GB table, 400 million entries, zeros", 400000000, 0xFFFFFFFFu, &zeros},
      {"160 MB table, 16 million entries, zeros", 16000000, 160000000u, &zeros},
      {"160 MB table, 1 million entries, one endless name", 1000000, 160000000u, &letters},
      {"table too small for its count", 1000, 9999, &zeros},
      {"negative count", -5, 0, &zeros},
  };
  for (const Case& c : cases) {
    Checked checked = Check(BuildRawArchive(kArchiveMagic, c.count, c.tableSize, 0, *c.decoded));
    EXPECT_EQ(checked.result, TableResult::kDamaged) << c.what;
    EXPECT_LE(checked.decoded, kBound) << c.what;
  }
}

// Each of these ends the walk at once: it cannot be part of a sound table.
TEST(TableCheck, FirstDamagedEntryEndsTheWalk) {
  std::string good = Entry("ok.txt", 1, Crc("o"));
  std::string longName = Entry(std::string(260, 'n'), 1, Crc("o"));
  struct Case {
    const char* what;
    int32_t count;
    std::string table;
    std::string contents;
  } cases[] = {
      {"a name of 260 bytes", 1, longName, "o"},
      {"a name of 260 bytes after a good entry", 2, good + longName, "oo"},
      {"an empty name", 2, good + Entry("", 1, Crc("o")), "oo"},
      // 15-byte name: 24 bytes, leaving 6 for two more entries of 10 or more.
      {"no room for the entries to come", 3,
       Entry("fifteen-bytes.x", 1, Crc("o")) + std::string(6, 'z'), "o"},
      {"bytes after the last entry", 1, good + "z", "o"},
      {"a refused name", 2, good + Entry("x.vhpart.", 1, Crc("o")), "oo"},
  };
  for (const Case& c : cases) {
    Checked checked = Check(BuildRawArchive(kArchiveMagic, c.count,
                                            static_cast<uint32_t>(c.table.size()),
                                            Crc(c.table), c.table + c.contents));
    EXPECT_EQ(checked.result, TableResult::kDamaged) << c.what;
  }
  // The longest name, 259 bytes, is a sound table.
  std::string longest = Entry(std::string(250, 'd') + "\\" + std::string(8, 'f'), 1, Crc("o"));
  EXPECT_EQ(Check(BuildRawArchive(kArchiveMagic, 1, static_cast<uint32_t>(longest.size()),
                                  Crc(longest), longest + "o"))
                .result,
            TableResult::kLoaded);
}

}  // namespace

// A refused archive leaves the job as it found it: no entries, the decoder
// ended, its workers kept. The same job then opens a sound archive, and
// its decoder stands at the first byte after the table.
TEST(TableCheck, RefusedOpenLeavesTheJobReadyForAnother) {
  UpdateJob job;
  ASSERT_NE(job.stream, nullptr);
  SetDecoderWorkers(job.stream, 4);
  std::vector<unsigned char> damaged =
      BuildRawArchive(kArchiveMagic, 2, 30, Crc(kExample) ^ 1u, kExample + "abc");
  uint32_t tableSize = 0;
  ASSERT_EQ(OpenArchive(job, damaged.data(), static_cast<uint32_t>(damaged.size()), &tableSize),
            TableResult::kDamaged);
  EXPECT_EQ(job.entries, nullptr);
  EXPECT_EQ(job.entryCount, 0);

  std::vector<unsigned char> sound =
      BuildRawArchive(kArchiveMagic, 2, 30, Crc(kExample), kExample + "abc");
  ASSERT_EQ(OpenArchive(job, sound.data(), static_cast<uint32_t>(sound.size()), &tableSize),
            TableResult::kLoaded);
  EXPECT_EQ(tableSize, 30u);
  ASSERT_EQ(job.entryCount, 2);
  EXPECT_STREQ(job.entries[1].name, "X\\Y\\Z.TXT");
  unsigned char contents[3] = {};
  EXPECT_EQ(DecodePiece(job.stream, contents, sizeof contents, nullptr, nullptr),
            PieceResult::kStreamEnd);
  EXPECT_EQ(std::string(contents, contents + 3), "abc");
  CloseArchive(job);
}
