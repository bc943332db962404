// The file checksums of a plan, read on several threads.
#include "tools/vhpack/pack_checksums.h"

#include "archive/update_crc.h"
#include "temp_folder.h"

namespace {

using PackChecksumsTest = TempFolderTest;

// The checksum starts at 0, so a right value afterwards can only come from the call under test.
PackItem Item(const std::string& name, const std::string& hostPath, int32_t size) {
  PackItem item;
  item.entry = {name, size, 0};
  item.hostPath = hostPath;
  return item;
}

TEST_F(PackChecksumsTest, EveryFileGetsItsChecksumOnAnyNumberOfThreads) {
  std::vector<PackItem> planned;
  std::vector<uint32_t> expected;
  // A negative size marks a folder, whose checksum stays 0. This test never creates the path, so
  // an attempt to read it would show as an error.
  planned.push_back(Item("Data", (root_ / "Data").string(), -1));
  expected.push_back(0);
  for (int i = 0; i < 40; ++i) {
    // Lengths run from 1 byte (i = 0) to 1,560,001 (i = 39), so threads finish out of step. The
    // '#' at position i sets files with the same letter further apart. On disk the file is plain
    // "f3", in the table "Data\f3": reading has to go by hostPath.
    std::string contents(static_cast<size_t>(i) * 40000 + 1, static_cast<char>('a' + i % 26));
    contents[static_cast<size_t>(i)] = '#';
    std::string name = "Data\\f" + std::to_string(i);
    Write("f" + std::to_string(i), contents);
    planned.push_back(Item(name, (root_ / ("f" + std::to_string(i))).string(),
                           static_cast<int32_t>(contents.size())));
    expected.push_back(UpdateCrc(0, contents.data(), static_cast<int32_t>(contents.size())));
  }
  for (int workers : {1, 3, 16}) {
    // A fresh copy for each run; checksums filled in by the run before would otherwise hide items
    // that this one skipped.
    std::vector<PackItem> items = planned;
    std::string error;
    ASSERT_TRUE(ComputeChecksumsInParallel(items, workers, &error)) << error;
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].entry.checksum, expected[i]) << i << ", " << workers << " workers";
    }
  }
}

TEST_F(PackChecksumsTest, TheFirstUnreadableOrChangedFileInTableOrderIsNamed) {
  Write("good", "good");
  Write("grown", "longer than planned");
  // The first two cases hold the same two bad files in opposite order, so the name reported has to
  // follow the table and not the kind of fault. "grown" has 19 bytes against 3 planned, "shrunk" 4
  // against 5.
  struct Case {
    std::vector<PackItem> items;
    std::string named;
  } cases[] = {
      {{Item("a", (root_ / "good").string(), 4), Item("gone", (root_ / "missing").string(), 1),
        Item("grown", (root_ / "grown").string(), 3)},
       "gone"},
      {{Item("grown", (root_ / "grown").string(), 3), Item("gone", (root_ / "missing").string(), 1)},
       "grown"},
      {{Item("a", (root_ / "good").string(), 4), Item("shrunk", (root_ / "good").string(), 5)},
       "shrunk"},
  };
  for (Case& c : cases) {
    // With four workers a later item may fail before an earlier one; the message must be the same
    // as with one.
    for (int workers : {1, 4}) {
      std::string error;
      EXPECT_FALSE(ComputeChecksumsInParallel(c.items, workers, &error)) << c.named;
      EXPECT_EQ(error, c.named + ": cannot read, or changed while packing") << workers;
    }
  }
}

}  // namespace
