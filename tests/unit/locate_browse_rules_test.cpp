// The folder browser's text rules: the initial path, joining labels,
// which entries are subfolders, splitting a path and matching labels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "locate/folder_tree_rules.h"

namespace {

// A path may hold 259 characters, because the terminator takes the last of 260 bytes. The cases
// sit on both sides of that edge: 258 characters and the added backslash just fit, while 259
// characters pass only if they already end in a separator. Either slash counts as a separator, so
// "D:\Games/" stays as it is.
TEST(BrowseRulesTest, InitialPathGetsABackslashUnlessItEndsInASeparator) {
  const std::string fits(258, 'a');     // a backslash makes 259
  const std::string tooLong(259, 'a');  // a backslash would make 260
  const std::string separated = fits + "\\";
  struct Case {
    const char* name;
    const char* initial;
    bool accepted;
    std::string path;
  } cases[] = {
      {"null", nullptr, true, ""},
      {"empty", "", true, ""},
      {"drive", "D:", true, "D:\\"},
      {"folder", "D:\\Games\\Maps", true, "D:\\Games\\Maps\\"},
      {"backslash already", "D:\\Games\\", true, "D:\\Games\\"},
      {"forward slash", "D:\\Games/", true, "D:\\Games/"},
      {"258 characters", fits.c_str(), true, fits + "\\"},
      {"259 characters needing a backslash", tooLong.c_str(), false, ""},
      {"259 characters ending in one", separated.c_str(), true, separated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char out[kPathSize];
    // The fill leaves no terminator in the buffer. A null, empty or refused path therefore
    // compares equal to "" only if the function itself wrote an empty string.
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(NormaliseInitialPath(out, c.initial), c.accepted);
    EXPECT_EQ(std::string(out), c.path);
  }
}

TEST(BrowseRulesTest, ComponentsAreJoinedWithinThePathBuffer) {
  char out[kPathSize] = "";
  size_t length = 0;
  // The length runs along with the text and includes each added backslash: "D:" gives 3, and
  // "Games" adds 5 + 1 to make 9.
  ASSERT_TRUE(AppendComponent(out, &length, "D:"));
  ASSERT_TRUE(AppendComponent(out, &length, "Games"));
  EXPECT_STREQ(out, "D:\\Games\\");
  EXPECT_EQ(length, 9u);
  // 9 + 249 + 1 = 259 characters fit; one more does not.
  std::string last(249, 'x');
  char copy[kPathSize];
  // The whole buffer is copied, not just the string, so a refused append is also caught when it
  // writes only behind the terminator.
  std::memcpy(copy, out, sizeof copy);
  EXPECT_FALSE(AppendComponent(out, &length, (last + "x").c_str()));
  EXPECT_EQ(std::memcmp(out, copy, sizeof copy), 0) << "left unchanged";
  EXPECT_EQ(length, 9u);
  EXPECT_TRUE(AppendComponent(out, &length, last.c_str()));
  EXPECT_EQ(length, 259u);
  EXPECT_EQ(std::strlen(out), 259u);
}

TEST(BrowseRulesTest, OnlyFoldersWithoutALeadingDotAreSubfolders) {
  struct Case {
    platform::FolderEntry entry;
    bool counts;
  } cases[] = {
      {{"Maps", true, false}, true},
      {{"link to Maps", true, true}, true},
      {{"a.b", true, false}, true},
      {{"readme.txt", false, false}, false},
      {{".", true, false}, false},
      {{"..", true, false}, false},
      {{".config", true, false}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CountsAsSubfolder(c.entry), c.counts) << c.entry.name;
  }
}

TEST(BrowseRulesTest, AChildGetsAPathOnlyWhenItCanBeListed) {
  // A child needs room for its own path and for the one-character "*" that listing it adds. 53
  // characters give 204 + 53 + 1 = 258, so the pattern has 259 and fits.
  std::string folder = "D:\\" + std::string(200, 'f') + "\\";  // 204
  char out[kPathSize] = "untouched";
  // 204 + 54 + 1 = 259: the path would fit, its pattern "...\*" would not.
  EXPECT_FALSE(
      ChildFolderPath(out, folder.c_str(), std::string(54, 'n').c_str()));
  EXPECT_STREQ(out, "untouched");
  ASSERT_TRUE(
      ChildFolderPath(out, folder.c_str(), std::string(53, 'n').c_str()));
  EXPECT_EQ(std::string(out), folder + std::string(53, 'n') + "\\");
  EXPECT_TRUE(ListingFits(out));
  // One more character makes the path 259 long and its pattern 260, which is the first length
  // refused.
  EXPECT_FALSE(ListingFits((std::string(out) + "n").c_str()));
}

// Collects what NextComponent yields until it returns false, then hands back the unconsumed tail
// through left. The path must be shorter than kPathSize.
std::vector<std::string> Split(const char* path, std::string* left) {
  char copy[kPathSize];
  std::strcpy(copy, path);
  std::vector<std::string> parts;
  // The splitting runs on a writable copy, as each component is read as a terminated string within
  // the same buffer.
  char* rest = copy;
  char* component = nullptr;
  while (NextComponent(&rest, &component)) parts.push_back(component);
  *left = rest;
  return parts;
}

// A forward slash does not divide here, although the initial path accepts one at its end. Two
// backslashes in a row give an empty component, and a tail without a backslash is left over.
TEST(BrowseRulesTest, OnlyTextFollowedByABackslashIsAComponent) {
  using Parts = std::vector<std::string>;
  struct Case {
    const char* path;
    Parts parts;
    const char* left;
  } cases[] = {
      {"D:\\Games\\Maps\\", {"D:", "Games", "Maps"}, ""},
      {"D:\\Games\\Maps", {"D:", "Games"}, "Maps"},
      {"D:\\Games/", {"D:"}, "Games/"},
      {"D:\\\\Games\\", {"D:", "", "Games"}, ""},
      {"D:", {}, "D:"},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    std::string left;
    EXPECT_EQ(Split(c.path, &left), c.parts) << c.path;
    EXPECT_EQ(left, c.left) << c.path;
  }
}

// Both texts must have the same length, so a prefix does not match in either direction. Bytes
// beyond A to Z have to be identical: the accented byte in "Caf\xE9" matches only because it is
// the same on both sides.
TEST(BrowseRulesTest, LabelsMatchWithoutRegardToTheCaseOfLettersOnly) {
  struct Case {
    const char* label;
    const char* component;
    bool match;
  } cases[] = {
      {"Games", "Games", true},
      {"Games", "gAMES", true},
      {"D:", "d:", true},
      {"Games", "Game", false},
      {"Game", "Games", false},
      {"", "", true},
      {"Maps", "", false},
      // Bytes that differ by the case bit but are no letters A to Z.
      {"[x]", "{x}", false},
      {"@", "`", false},
      {"\xC4", "\xE4", false},
      {"Caf\xE9", "CAF\xE9", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LabelMatches(c.label, c.component), c.match)
        << "'" << c.label << "' / '" << c.component << "'";
  }
}

}  // namespace
