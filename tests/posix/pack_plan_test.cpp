// What vhpack create stores, in which order, and what it refuses.
#include "tools/vhpack/pack_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

using PackPlanTest = TempFolderTest;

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
  EXPECT_EQ(Names(items), (std::vector<std::string>{
                              "B.txt", "a", "a\\inner", "a\\inner\\x.bin", "b", "b\\empty",
                              "c_empty_folder", "b\\z.txt"}));
  EXPECT_EQ(items[0].entry.size, 11);
  EXPECT_LT(items[1].entry.size, 0);
}

TEST_F(PackPlanTest, RefusesWhatWindowsCannotHold) {
  struct Case {
    const char* path;
    const char* reason;
  } cases[] = {
      {"a?b.txt", "forbids"},  {"x/quote\".txt", "forbids"}, {"colon:name", "forbids"},
      {"back\\slash", "forbids"}, {"tab\tname", "forbids"},  {"CON", "reserved"},
      {"data/aux.txt", "reserved"}, {"Lpt9.log", "reserved"},     {"nul", "reserved"},
      {"trailing.", "ends with"},   {"trailing ", "ends with"},   {"Same.txt", "only in case"},
      {"save.VHPART", "temporary suffix"},
  };
  for (const Case& c : cases) {
    fs::remove_all(root_ / "src");
    Write("src/ok.txt", "ok");
    Write(std::string("src/") + c.path, "bad");
    if (std::string(c.reason) == "only in case") Write("src/same.TXT", "twin");
    std::vector<PackItem> items;
    std::string error;
    EXPECT_FALSE(PlanFolder((root_ / "src").string(), &items, &error)) << c.path;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.path << ": " << error;
  }
}

TEST_F(PackPlanTest, RefusesLongPathsLinksAndFoldersWithoutContents) {
  std::vector<PackItem> items;
  std::string error;
  Write("long/" + std::string(200, 'd') + "/" + std::string(59, 'f'), "x");
  EXPECT_FALSE(PlanFolder((root_ / "long").string(), &items, &error));
  EXPECT_NE(error.find("259"), std::string::npos) << error;

  Write("exact/" + std::string(200, 'd') + "/" + std::string(58, 'f'), "x");  // 259 exactly
  items.clear();
  EXPECT_TRUE(PlanFolder((root_ / "exact").string(), &items, &error)) << error;

  Write("linked/real.txt", "r");
  ASSERT_EQ(symlink("real.txt", (root_ / "linked/link.txt").c_str()), 0);
  EXPECT_FALSE(PlanFolder((root_ / "linked").string(), &items, &error));
  EXPECT_NE(error.find("link"), std::string::npos) << error;

  Write("hollow/empty.txt", "");
  fs::create_directories(root_ / "hollow/sub");
  EXPECT_FALSE(PlanFolder((root_ / "hollow").string(), &items, &error));
  EXPECT_NE(error.find("no file with contents"), std::string::npos) << error;

  EXPECT_FALSE(PlanFolder((root_ / "missing").string(), &items, &error));
}

TEST_F(PackPlanTest, RefusesFilesOfTwoGibibytes) {
  Write("huge/ok.txt", "ok");
  ASSERT_EQ(truncate((root_ / "huge/ok.txt").c_str(), 0x80000000LL), 0);  // sparse
  std::vector<PackItem> items;
  std::string error;
  EXPECT_FALSE(PlanFolder((root_ / "huge").string(), &items, &error));
  EXPECT_NE(error.find("2 GiB"), std::string::npos) << error;
}

}  // namespace
