// The folder browser's tree logic against folders of a temporary drive
// tree: drive items, lazy listing, child indicators and item paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "locate/folder_tree.h"
#include "locate/folder_tree_rules.h"
#include "platform/doubles/fake_tree_view.h"
#include "platform/doubles/faulty_file_system.h"
#include "platform/doubles/made_up_handles.h"
#include "platform/doubles/recording_dialogs.h"
#include "platform/doubles/scoped_platform.h"
#include "platform/doubles/temp_drives.h"

namespace {

using platform::TreeItem;
using Strings = std::vector<std::string>;

// What the dialog does with an expanding notification, and nothing more.
intptr_t ListOnExpanding(platform::Window, unsigned message, uintptr_t,
                         intptr_t second) {
  // Answers as the dialog procedure would, so the fake view can trigger the lazy listing without
  // the real dialog. The second argument is read as a notification only after this test, since
  // other messages may carry something else there.
  if (message != platform::kMsgNotify) return 0;
  const auto* note =
      reinterpret_cast<const platform::TreeNotification*>(second);
  if (note->code == platform::kTreeItemExpanding) {
    ExpandItem(note->sender, note->item);
  }
  return 0;
}

// Each test gets the same drives, a fake view whose notifications reach ListOnExpanding, and a
// platform made of these doubles. Nothing is added to the tree here; a test starts with
// AddFixedDrives and expands what it needs.
class BrowseTreeTest : public ::testing::Test {
 protected:
  BrowseTreeTest() {
    files.AddDrive('D');
    files.AddDrive('C');
    // Listed in descending order, so that sorting is the tree's doing.
    files.descending = true;
    // The folders cover the cases of the child indicator: Games has visible subfolders, Music only
    // a file, Dots only a dotted folder, and Empty nothing.
    for (const char* folder :
         {"D:\\Games\\Maps", "D:\\Games\\Saves\\Slot1", "D:\\Games\\.config",
          "D:\\Music", "D:\\Dots\\.git\\objects", "D:\\Empty"}) {
      EXPECT_TRUE(files.MakeFolder(folder)) << folder;
    }
    for (const char* file : {"D:\\Games\\notes.txt", "D:\\Music\\song.ogg",
                             "D:\\readme.txt", "D:\\Games\\Maps\\map.dat"}) {
      EXPECT_TRUE(files.MakeFile(file)) << file;
    }
    view.Attach(platform::MadeUpWindow(&dialogTag), ListOnExpanding, 1013);
  }

  // The lookup finds only items that are already in the tree, so the parents must have been
  // expanded before. A missing item is reported as a failure, but the test goes on with null.
  TreeItem Item(const std::string& labels) {
    TreeItem item = view.Find(labels);
    EXPECT_NE(item, nullptr) << labels;
    return item;
  }
  std::string PathOf(TreeItem item) {
    char path[kPathSize];
    // The buffer is read only after success. "(none)" cannot be mistaken for a built path, as
    // those end in a backslash.
    return BuildItemPath(tree, item, path) ? std::string(path) : "(none)";
  }
  int Listings(const std::string& folder) const {
    int count = 0;
    // The log line must match exactly, so the folder is given with its trailing backslash and
    // listings of its subfolders are not counted.
    for (const std::string& line : files.log) count += line == "list " + folder;
    return count;
  }

  int dialogTag = 0;
  platform::TempDrives files;
  platform::RecordingDialogs dialogs;
  platform::FakeTreeView view;
  // Members are initialised in the order they are declared: the view must exist before its handle
  // is taken, and all doubles before the scope that points to them. Destruction runs in reverse,
  // so the scope goes first.
  platform::Window tree = view.Tree();
  platform::ScopedPlatform scope{platform::Platform{
      &files, &dialogs, platform::Os().resources, platform::Os().threads,
      platform::Os().registry, &view}};
};

TEST_F(BrowseTreeTest, FixedDrivesBecomeSortedTopLevelItemsWithoutBeingOpened) {
  // The fixture adds D before C, so the sorted labels cannot come from the order of adding.
  files.AddDrive('Z');
  AddFixedDrives(tree);
  EXPECT_EQ(view.Labels(nullptr), (Strings{"C:", "D:", "Z:"}));
  TreeItem drive = Item("D:");
  // A drive gets its expand button without a look inside, so even an empty drive would show one.
  // Subfolders, by contrast, get theirs from a real test.
  EXPECT_EQ(view.ChildIndicator(drive), 1) << "an expand button, unlisted";
  EXPECT_EQ(view.Image(drive), kClosedFolderImage);
  EXPECT_EQ(view.SelectedImage(drive), kOpenFolderImage);
  EXPECT_EQ(view.Labels(drive), Strings{});
  EXPECT_EQ(files.log, Strings{}) << "no drive is listed or looked at";
}

TEST_F(BrowseTreeTest, NoFixedDriveLeavesTheTreeEmpty) {
  // The inner scope puts a file system without drives in place of the fixture's, while the view
  // stays the same.
  platform::TempDrives none;
  platform::ScopedPlatform local{platform::Platform{
      &none, &dialogs, platform::Os().resources, platform::Os().threads,
      platform::Os().registry, &view}};
  AddFixedDrives(tree);
  EXPECT_EQ(view.Labels(nullptr), Strings{});
}

TEST_F(BrowseTreeTest, ExpandingListsSubfoldersSortedWithTheirChildIndicators) {
  AddFixedDrives(tree);
  view.Expand(tree, Item("D:"));
  // No files; no name beginning with a dot.
  EXPECT_EQ(view.Labels(Item("D:")),
            (Strings{"Dots", "Empty", "Games", "Music"}));
  struct Case {
    const char* item;
    int children;
  } cases[] = {
      {"D:\\Dots", 0},   // only a folder whose name begins with a dot
      {"D:\\Empty", 0},  // nothing at all
      {"D:\\Games", 1},
      {"D:\\Music", 0},  // only a file
  };
  for (const Case& c : cases) {
    TreeItem item = Item(c.item);
    EXPECT_EQ(view.ChildIndicator(item), c.children) << c.item;
    EXPECT_EQ(view.Image(item), kClosedFolderImage) << c.item;
    EXPECT_EQ(view.SelectedImage(item), kOpenFolderImage) << c.item;
  }
  view.Expand(tree, Item("D:\\Games"));
  EXPECT_EQ(view.Labels(Item("D:\\Games")), (Strings{"Maps", "Saves"}));
  EXPECT_EQ(view.ChildIndicator(Item("D:\\Games\\Maps")), 0);
  EXPECT_EQ(view.ChildIndicator(Item("D:\\Games\\Saves")), 1);
  // Listing Games tests each subfolder for children of its own, and that costs one listing of
  // Saves. Expanding Saves would add another.
  EXPECT_EQ(Listings("D:\\Games\\Saves\\"), 1) << "its indicator's one find";
  EXPECT_EQ(Listings("D:\\Games\\Saves\\Slot1\\"), 0)
      << "not listed before it is opened";
}

TEST_F(BrowseTreeTest, OpeningClosingAndOpeningAgainListsOnce) {
  AddFixedDrives(tree);
  TreeItem drive = Item("D:");
  view.PlayerExpand(drive);
  view.PlayerCollapse(drive);
  view.PlayerExpand(drive);
  ExpandItem(tree, drive);
  // Closing sends the notification too, so the three player actions make three. The direct
  // ExpandItem call adds none, which makes four calls that lead to a single listing.
  EXPECT_EQ(view.ExpandingNotifications(), 3);
  EXPECT_EQ(view.Labels(drive), (Strings{"Dots", "Empty", "Games", "Music"}));
  EXPECT_EQ(Listings("D:\\"), 1);
}

TEST_F(BrowseTreeTest, AFolderThatGaveNothingIsListedAgainOnItsNextExpansion) {
  AddFixedDrives(tree);
  view.Expand(tree, Item("D:"));
  TreeItem empty = Item("D:\\Empty");
  // Only the difference from this count matters, since expanding D: has already listed the folder
  // once for its indicator.
  int before = Listings("D:\\Empty\\");  // its child indicator's find
  ExpandItem(tree, empty);
  ASSERT_TRUE(files.MakeFolder("D:\\Empty\\Later"));
  // The first call found nothing and left no child, so this one lists again and finds Later. The
  // third call sees the child and stops, which gives two listings in all.
  ExpandItem(tree, empty);
  ExpandItem(tree, empty);
  EXPECT_EQ(Listings("D:\\Empty\\") - before, 2)
      << "not again once it has a child";
  EXPECT_EQ(view.Labels(empty), Strings{"Later"});
}

TEST_F(BrowseTreeTest, AFolderThatCannotBeListedGetsNoChildrenUntilItCan) {
  platform::FaultyFileSystem faulty(files);
  platform::ScopedPlatform local{platform::Platform{
      &faulty, &dialogs, platform::Os().resources, platform::Os().threads,
      platform::Os().registry, &view}};
  // The fault hits listings whose path contains "Saves". Its parent still lists normally, so the
  // item itself appears in the tree.
  faulty.FailPath(platform::FileOperation::kListFolder, "Saves");
  AddFixedDrives(tree);
  view.Expand(tree, Item("D:"));
  view.Expand(tree, Item("D:\\Games"));
  TreeItem saves = Item("D:\\Games\\Saves");
  EXPECT_EQ(view.ChildIndicator(saves), 0) << "its subfolder test failed";
  // ExpandItem is called directly, so the listing is tried even though the item's indicator is 0.
  ExpandItem(tree, saves);
  EXPECT_EQ(view.Labels(saves), Strings{});
  // Setting a text that occurs in no path lifts the fault, and the same item can then be filled.
  faulty.FailPath(platform::FileOperation::kListFolder, "no such text");
  ExpandItem(tree, saves);
  EXPECT_EQ(view.Labels(saves), Strings{"Slot1"});
}

// The dot rule applies to the children, not to the folder asked about, so "D:\Dots\.git\" has
// subfolders while "D:\Dots\" has none. A missing folder or drive counts as having none.
TEST_F(BrowseTreeTest, HasSubfoldersLooksForAFolderWithoutALeadingDot) {
  struct Case {
    const char* folder;
    bool has;
  } cases[] = {
      {"D:\\", true},
      {"D:\\Games\\", true},
      {"D:\\Music\\", false},
      {"D:\\Dots\\", false},
      {"D:\\Dots\\.git\\", true},
      {"D:\\Missing\\", false},
      {"Q:\\", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasSubfolders(c.folder), c.has) << c.folder;
  }
}

TEST_F(BrowseTreeTest, AnItemsPathIsItsLabelsEachFollowedByABackslash) {
  AddFixedDrives(tree);
  view.Expand(tree, Item("D:"));
  view.Expand(tree, Item("D:\\Games"));
  view.Expand(tree, Item("D:\\Games\\Saves"));
  EXPECT_EQ(PathOf(Item("D:")), "D:\\");
  EXPECT_EQ(PathOf(Item("D:\\Games\\Saves\\Slot1")),
            "D:\\Games\\Saves\\Slot1\\");
  // Neither a null item nor a null buffer is an error to the caller; both just yield no path.
  EXPECT_EQ(PathOf(nullptr), "(none)");
  EXPECT_FALSE(BuildItemPath(tree, Item("D:"), nullptr));
}

TEST_F(BrowseTreeTest, AChainOfMoreThan128ItemsIsNotBuilt) {
  // Labels of one letter keep the whole path within a path buffer, so only
  // the chain's length refuses it.
  TreeItem item = view.InsertSorted(tree, nullptr, "D:", 0, 1, 1);
  // The drive is item 1 and the loop adds 127 more. Their path has 3 + 127 * 2 = 257 characters.
  for (int depth = 2; depth <= 128; ++depth) {
    item = view.InsertSorted(tree, item, "a", 0, 1, 1);
  }
  std::string expected = "D:\\";
  for (int depth = 2; depth <= 128; ++depth) expected += "a\\";
  EXPECT_EQ(PathOf(item), expected);
  // Item 129 brings the path to 259 characters, which would still fit.
  TreeItem deeper = view.InsertSorted(tree, item, "a", 0, 1, 0);
  char path[kPathSize] = "untouched";
  EXPECT_FALSE(BuildItemPath(tree, deeper, path));
  // A refused chain leaves an empty string, not the old contents or part of a path.
  EXPECT_STREQ(path, "");
}

TEST_F(BrowseTreeTest, AFolderWhosePathCouldNotBeListedGetsNoItem) {
  // "D:\" and 200 characters and "\" make 204; a child of 53 characters
  // comes to 258, the longest path whose pattern "...\*" still fits.
  const std::string fits = "D:\\" + std::string(200, 'A');
  const std::string over = "D:\\" + std::string(200, 'B');
  // Folders this deep can exceed what the host allows once the temporary directory's own path is
  // added, so the test is skipped then instead of failing.
  if (!files.MakeFolder(fits + "\\" + std::string(53, 'n')) ||
      !files.MakeFolder(over + "\\" + std::string(54, 'n'))) {
    GTEST_SKIP() << "this host cannot make folders that deep";
  }
  AddFixedDrives(tree);
  view.Expand(tree, Item("D:"));
  TreeItem fitting = Item(fits);
  TreeItem overlong = Item(over);
  EXPECT_EQ(view.ChildIndicator(fitting), 1);
  // With 54 characters the child's path is 204 + 54 + 1 = 259 and its pattern 260. The indicator
  // has to follow the same rule as the listing, or the button would open onto nothing.
  EXPECT_EQ(view.ChildIndicator(overlong), 0)
      << "its only subfolder would get no item";
  view.Expand(tree, fitting);
  view.PlayerExpand(overlong);
  ASSERT_EQ(view.Labels(fitting), Strings{std::string(53, 'n')});
  EXPECT_EQ(view.Labels(overlong), Strings{});
  EXPECT_EQ(PathOf(view.GetFirstChild(tree, fitting)).size(), 258u);
}

TEST_F(BrowseTreeTest, APathLongerThanAPathBufferSelectsNothing) {
  AddFixedDrives(tree);
  std::string path = "D:\\Games\\" + std::string(251, 'x');  // 260 characters
  SelectPath(tree, path.c_str());
  SelectPath(tree, nullptr);
  EXPECT_EQ(view.Selected(), nullptr);
  // The drive is still closed, so an overlong path is turned down before any part of it is
  // followed.
  EXPECT_FALSE(view.IsExpanded(Item("D:")));
  path.resize(259);
  SelectPath(tree, path.c_str());
  // At 259 characters the path is followed as far as it matches. Games has no child of that long
  // name, so the selection stays on Games, the last item that matched.
  EXPECT_EQ(view.Selected(), Item("D:\\Games"));
}

}  // namespace
