// The directory table in memory: the loader.
#include <gtest/gtest.h>

#include <string>

#include "archive/archive_entry.h"
#include "archive/archive_format.h"
#include "archive/archive_writer.h"
#include "archive/update_job.h"

namespace {

// Two records laid end to end, 12 and 18 bytes, which the tests cut at chosen sizes; a changed
// byte here shifts every size and offset they use.
std::vector<unsigned char> ThirtyByteTable() {
  return {0x58, 0x5C, 0x59, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
          0x58, 0x5C, 0x59, 0x5C, 0x5A, 0x2E, 0x54, 0x58, 0x54, 0x00, 0x03, 0x00,
          0x00, 0x00, 0x8C, 0x39, 0x17, 0x2C};
}

TEST(LoadEntryTable, ReadsTheThirtyByteExample) {
  std::vector<unsigned char> table = ThirtyByteTable();
  UpdateJob job;
  job.LoadEntryTable(table.data(), 2, 30);
  ASSERT_EQ(job.entryCount, 2);
  EXPECT_STREQ(job.entries[0].name, "X\\Y");
  EXPECT_TRUE(job.entries[0].IsFolder());
  EXPECT_STREQ(job.entries[1].name, "X\\Y\\Z.TXT");
  EXPECT_EQ(job.entries[1].size, 3);
  // The last four bytes, 8C 39 17 2C, are read lowest byte first, which gives 0x2C17398C.
  EXPECT_EQ(job.entries[1].checksum, 0x2C17398Cu);
}

TEST(LoadEntryTable, NonPositiveCountKeepsCountWithoutArray) {
  std::vector<unsigned char> table = ThirtyByteTable();
  // The smallest 32-bit value is written as a subtraction because 2147483648 does not fit an int
  // before the minus is applied.
  for (int32_t count : {0, -1, -2147483647 - 1}) {
    UpdateJob job;
    job.LoadEntryTable(table.data(), count, 30);
    EXPECT_EQ(job.entryCount, count);
    EXPECT_EQ(job.entries, nullptr);
  }
}

TEST(LoadEntryTable, NeverReadsPastTheTable) {
  // Copies on the heap of exactly the given size, so that a read past the
  // end is caught by the address sanitizer.
  std::vector<unsigned char> full = ThirtyByteTable();
  // The sizes sit at the edges of the records: 3 stops before the first name's terminator, 4 just
  // after it, 11 one byte short of the first record, 12 exactly at its end, 20 inside the second
  // name, and 29 one byte short of the whole table.
  for (uint32_t size : {0u, 3u, 4u, 11u, 12u, 20u, 29u}) {
    std::vector<unsigned char> table(full.begin(), full.begin() + size);
    UpdateJob job;
    job.LoadEntryTable(table.data(), 2, size);
    // The count stays as asked for even when the table is too short, so code that walks the
    // entries must expect null names.
    ASSERT_EQ(job.entryCount, 2);
    bool firstComplete = size >= 12;
    EXPECT_EQ(job.entries[0].name != nullptr, firstComplete) << size;
    EXPECT_EQ(job.entries[1].name, nullptr) << size;
  }
}

TEST(LoadEntryTable, SecondLoadReplacesTheFirst) {
  std::vector<unsigned char> table = ThirtyByteTable();
  UpdateJob job;
  job.LoadEntryTable(table.data(), 2, 30);
  std::vector<unsigned char> second = EncodeEntryTable({{"only.txt", 0x7FFFFFFF, 5}});
  job.LoadEntryTable(second.data(), 1, static_cast<uint32_t>(second.size()));
  ASSERT_EQ(job.entryCount, 1);
  EXPECT_STREQ(job.entries[0].name, "only.txt");
  EXPECT_FALSE(job.entries[0].IsFolder());  // 0x7FFFFFFF is the largest file
}

TEST(ArchiveEntry, TopBitOfSizeMarksAFolder) {
  std::vector<unsigned char> table = EncodeEntryTable({{"f", 0, 0}});
  // The name "f" and its terminator take bytes 0 and 1, so the size field is bytes 2 to 5 and the
  // 0x80 lands in its highest byte.
  table[2] = 0x00, table[3] = 0x00, table[4] = 0x00, table[5] = 0x80;  // 0x80000000
  UpdateJob job;
  job.LoadEntryTable(table.data(), 1, static_cast<uint32_t>(table.size()));
  EXPECT_TRUE(job.entries[0].IsFolder());
}

TEST(ArchiveEntry, SetNameCopiesAndReplaces) {
  ArchiveEntry entry;
  EXPECT_EQ(entry.name, nullptr);
  char text[] = "first";
  entry.SetName(text);
  // Changing the caller's buffer after the call shows whether the entry holds its own copy or only
  // the pointer.
  text[0] = 'X';
  EXPECT_STREQ(entry.name, "first");
  entry.SetName("second");
  EXPECT_STREQ(entry.name, "second");
  entry.SetName(nullptr);
  EXPECT_EQ(entry.name, nullptr);
}

}  // namespace
