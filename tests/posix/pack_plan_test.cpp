// What vhpack create stores, in which order, and what it refuses.
#include "tools/vhpack/pack_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

using PackPlanTest = TempFolderTest;

// Comparing the whole list of names checks order, missing items and extra items at once.
std::vector<std::string> Names(const std::vector<PackItem>& items) {
  std::vector<std::string> names;
  for (const PackItem& item : items) names.push_back(item.entry.name);
  return names;
}

TEST_F(PackPlanTest, FoldersPrecedeContentsSiblingsInByteOrderLastFileHasBytes) {
  Write("src/b/z.txt", "z");
  Write("src/b/empty", "");
  Write("src/B.txt", "upper first");
  Write("src/a/inner/x.bin", "x");
  fs::create_directories(root_ / "src/c_empty_folder");
  std::vector<PackItem> items;
  std::string error;
  ASSERT_TRUE(PlanFolder((root_ / "src").string(), &items, &error)) << error;
  // 'B' (0x42) sorts before 'a' (0x61). By byte order alone "b\z.txt" would stand before
  // "c_empty_folder"; it comes last because the table has to end with a file that has contents,
  // and "b\empty" has none.
  EXPECT_EQ(Names(items), (std::vector<std::string>{
                              "B.txt", "a", "a\\inner", "a\\inner\\x.bin", "b", "b\\empty",
                              "c_empty_folder", "b\\z.txt"}));
  // "upper first" has 11 bytes; the folder "a" carries a negative size instead of a length.
  EXPECT_EQ(items[0].entry.size, 11);
  EXPECT_LT(items[1].entry.size, 0);
}

// Create refuses exactly what the updater's table check refuses, and names
// that differ only in case in the code page (accented letters included).
TEST_F(PackPlanTest, RefusesWhatWindowsCannotHold) {
  // Each path is given relative to the source folder in UTF-8, with '/' between components. The
  // reason is a part of the message, which shows that the intended rule refused the name and not
  // some other one.
  struct Case {
    const char* path;
    const char* reason;
  } cases[] = {
      {"a?b.txt", "forbids"},       {"x/quote\".txt", "forbids"},   {"colon:name", "forbids"},
      {"back\\slash", "backslash"}, {"tab\tname", "control"},      {"line\nfeed", "control"},
      {"CON", "device"},            {"data/aux.txt", "device"},     {"Lpt9.log", "device"},
      {"nul", "device"},            {"COM0.txt", "device"},         {"CONIN$", "device"},
      {"conout$.log", "device"},    {"LPT\xC2\xB9", "device"},       {"com\xC2\xB3.dat", "device"},
      {"trailing.", "space or full stop"}, {"trailing ", "space or full stop"},
      {"x.vhpart.", "space or full stop"}, {"Same.txt", "only in case"},
      {"\xC3\x89t\xC3\xA9.txt", "only in case"},  // Été.txt beside été.txt
      {"save.VHPART", "temporary suffix"},
  };
  for (const Case& c : cases) {
    fs::remove_all(root_ / "src");
    // A good file with contents, so that the folder is not refused for having nothing to store.
    Write("src/ok.txt", "ok");
    Write(std::string("src/") + c.path, "bad");
    // These two names are acceptable alone and are refused only beside a twin. A first byte of
    // 0xC3 picks out the accented case, the one path in the table that starts with it.
    if (std::string(c.path) == "Same.txt") Write("src/same.TXT", "twin");
    if (std::string(c.path)[0] == '\xC3') Write("src/\xC3\xA9t\xC3\xA9.txt", "twin");
    std::vector<PackItem> items;
    std::string error;
    EXPECT_FALSE(PlanFolder((root_ / "src").string(), &items, &error)) << c.path;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.path << ": " << error;
  }
}

// Whatever create accepts, the updater can write: a file's name leaves
// room for the temporary suffix within the 255-byte component limit; a
// folder's name may use all of it.
TEST_F(PackPlanTest, FileNamesLeaveRoomForTheTemporarySuffix) {
  // The suffix ".vhpart" takes 7 bytes: 248 + 7 = 255 just fits, 249 + 7 = 256 does not. The
  // folder of 255 bytes passes because the suffix goes on files, and its whole path, 257 bytes,
  // stays within the limit of 259.
  struct Case {
    std::string path;
    bool accepted;
  } cases[] = {
      {std::string(248, 'f'), true},
      {std::string(249, 'f'), false},
      {std::string(255, 'd') + "/x", true},
  };
  for (const Case& c : cases) {
    fs::remove_all(root_ / "src");
    Write("src/" + c.path, "x");
    std::vector<PackItem> items;
    std::string error;
    EXPECT_EQ(PlanFolder((root_ / "src").string(), &items, &error), c.accepted)
        << c.path.size() << ": " << error;
  }
}

TEST_F(PackPlanTest, RefusesLongPathsLinksAndFoldersWithoutContents) {
  std::vector<PackItem> items;
  std::string error;
  // 200 + 1 + 59 = 260, one too many. Both components are far below 255 bytes, so only the limit
  // on the whole path can refuse it.
  Write("long/" + std::string(200, 'd') + "/" + std::string(59, 'f'), "x");
  EXPECT_FALSE(PlanFolder((root_ / "long").string(), &items, &error));
  EXPECT_NE(error.find("longer than 259"), std::string::npos) << error;

  Write("exact/" + std::string(200, 'd') + "/" + std::string(58, 'f'), "x");  // 259 exactly
  // The accepted plan starts from an empty list, whatever the refused call left in it.
  items.clear();
  EXPECT_TRUE(PlanFolder((root_ / "exact").string(), &items, &error)) << error;

  Write("linked/real.txt", "r");
  // The link leads to a regular file in the same folder, and is still refused: being a link is
  // enough, wherever it points.
  ASSERT_EQ(symlink("real.txt", (root_ / "linked/link.txt").c_str()), 0);
  EXPECT_FALSE(PlanFolder((root_ / "linked").string(), &items, &error));
  EXPECT_NE(error.find("link"), std::string::npos) << error;

  // An empty file and a folder leave nothing that could stand last in the table as a file with
  // contents.
  Write("hollow/empty.txt", "");
  fs::create_directories(root_ / "hollow/sub");
  EXPECT_FALSE(PlanFolder((root_ / "hollow").string(), &items, &error));
  EXPECT_NE(error.find("no file with contents"), std::string::npos) << error;

  // A source folder that does not exist is an error, not an empty plan.
  EXPECT_FALSE(PlanFolder((root_ / "missing").string(), &items, &error));
}

TEST_F(PackPlanTest, RefusesFilesOfTwoGibibytes) {
  Write("huge/ok.txt", "ok");
  // 0x80000000 is one more than an int32_t can hold; cast to one it would turn negative, which
  // marks a folder. Extending the file with truncate gives it that length without writing 2 GiB to
  // the disk.
  ASSERT_EQ(truncate((root_ / "huge/ok.txt").c_str(), 0x80000000LL), 0);  // sparse
  std::vector<PackItem> items;
  std::string error;
  EXPECT_FALSE(PlanFolder((root_ / "huge").string(), &items, &error));
  EXPECT_NE(error.find("2 GiB"), std::string::npos) << error;
}

}  // namespace
