// Faults of the reading side: every folder listing of a search and of the
// folder browser's walk fails in turn, and the registry value comes in every
// length around the path buffer's size.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "locate/folder_tree.h"
#include "locate/locate_game.h"
#include "locate/search_drives.h"
#include "locate/search_job.h"
#include "platform/doubles/fake_registry.h"
#include "platform/doubles/fake_tree_view.h"
#include "platform/doubles/faulty_file_system.h"
#include "platform/doubles/made_up_handles.h"
#include "platform/doubles/manual_threads.h"
#include "platform/doubles/recording_dialogs.h"
#include "platform/doubles/scoped_platform.h"
#include "platform/doubles/temp_drives.h"

namespace {

using platform::FileOperation;
using Strings = std::vector<std::string>;

// The lines of the log that begin with `kind`, without it.
Strings Lines(const Strings& log, const std::string& kind) {
  Strings lines;
  for (const std::string& line : log) {
    if (line.compare(0, kind.size(), kind) == 0) lines.push_back(line.substr(kind.size()));
  }
  return lines;
}

// Is `folder` strictly below `above` ("C:\" and "C:\A" are above "C:\A\B")?
bool IsBelow(const std::string& folder, const std::string& above) {
  std::string prefix = above.back() == '\\' ? above : above + "\\";
  return folder.size() > prefix.size() && folder.compare(0, prefix.size(), prefix) == 0;
}

class SearchListingFaultTest : public ::testing::Test {
 protected:
  SearchListingFaultTest() {
    files.AddDrive('C');
    for (const char* folder : {"C:\\A\\B\\Game", "C:\\A\\Other\\Deep", "C:\\Z"}) {
      EXPECT_TRUE(files.MakeFolder(folder));
    }
    // The game without the updater beside it: the search walks everything.
    EXPECT_TRUE(files.MakeFile("C:\\A\\B\\Game\\Varnholt.exe"));
  }

  // One search; the folders it searched, in order, and what it found.
  Strings Search(platform::FileSystem& through, std::string* found) {
    files.log.clear();
    SearchJob job;
    job.fixedDrive[2] = true;
    platform::ScopedPlatform scope{platform::Platform{
        &through, &dialogs, platform::Os().resources, &threads, platform::Os().registry}};
    EXPECT_FALSE(SearchAllDrives(&job));
    *found = job.foundFolder != nullptr ? job.foundFolder : "(none)";
    Strings searched;
    for (const std::string& path : Lines(files.log, "exists ")) {
      const std::string game = "\\Varnholt.exe";
      if (path.size() > game.size() && path.compare(path.size() - game.size(), game.size(), game) == 0) {
        std::string folder = path.substr(0, path.size() - game.size());
        searched.push_back(folder == "C:" ? "C:\\" : folder);
      }
    }
    return searched;
  }

  platform::TempDrives files;
  platform::RecordingDialogs dialogs;
  platform::ManualThreads threads;
};

TEST_F(SearchListingFaultTest, EachListingThatFailsHidesOnlyWhatIsBelowIt) {
  std::string found;
  Strings all = Search(files, &found);
  ASSERT_EQ(found, "C:\\A\\B\\Game");
  Strings listed = Lines(files.log, "list ");
  ASSERT_EQ(listed.size(), all.size()) << "every folder is listed once";
  for (size_t nth = 1; nth <= listed.size(); ++nth) {
    const std::string failing = listed[nth - 1];
    SCOPED_TRACE("listing of " + failing);
    platform::FaultyFileSystem faulty(files);
    faulty.FailNth(FileOperation::kListFolder, static_cast<int>(nth));
    Strings searched = Search(faulty, &found);
    Strings expected;
    for (const std::string& folder : all) {
      if (!IsBelow(folder, failing)) expected.push_back(folder);
    }
    EXPECT_EQ(searched, expected);
    EXPECT_EQ(found, IsBelow("C:\\A\\B\\Game", failing) ? "(none)" : "C:\\A\\B\\Game");
  }
}

// The folder browser's walk to its initial folder, with each of its
// listings failing in turn.
intptr_t ListOnExpanding(platform::Window, unsigned message, uintptr_t, intptr_t second) {
  if (message != platform::kMsgNotify) return 0;
  const auto* note = reinterpret_cast<const platform::TreeNotification*>(second);
  if (note->code == platform::kTreeItemExpanding) ExpandItem(note->sender, note->item);
  return 0;
}

TEST(TreeListingFaultTest, EachListingThatFailsStopsTheWalkAtTheDeepestItemFound) {
  platform::TempDrives files;
  files.AddDrive('D');
  for (const char* folder : {"D:\\Games\\Maps\\Coast", "D:\\Games\\Saves", "D:\\Music"}) {
    ASSERT_TRUE(files.MakeFolder(folder));
  }
  const std::string path = "D:\\Games\\Maps\\";
  const Strings reachable = {"D:", "D:\\Games", "D:\\Games\\Maps"};
  int dialogTag = 0;
  platform::RecordingDialogs dialogs;
  // The walk with the nth listing failing (0: none); the selected item's
  // labels, "(none)" for no selection.
  auto walk = [&](int nth, int* listings, bool* recovers) {
    platform::FaultyFileSystem faulty(files);
    platform::FakeTreeView view;
    view.Attach(platform::MadeUpWindow(&dialogTag), ListOnExpanding, 1013);
    platform::ScopedPlatform scope{platform::Platform{
        &faulty, &dialogs, platform::Os().resources, platform::Os().threads,
        platform::Os().registry, &view}};
    if (nth > 0) faulty.FailNth(FileOperation::kListFolder, nth);
    AddFixedDrives(view.Tree());
    SelectPath(view.Tree(), path.c_str());
    *listings = faulty.Calls(FileOperation::kListFolder);
    std::string selected = "(none)";
    for (const std::string& item : reachable) {
      if (view.Selected() != nullptr && view.Find(item) == view.Selected()) selected = item;
    }
    // The player opening the selected item lists it again, now without the
    // fault.
    if (view.Selected() != nullptr && view.Labels(view.Selected()).empty()) {
      view.PlayerExpand(view.Selected());
      *recovers = !view.Labels(view.Selected()).empty();
    } else {
      *recovers = true;
    }
    return selected;
  };
  int listings = 0;
  bool recovers = false;
  ASSERT_EQ(walk(0, &listings, &recovers), "D:\\Games\\Maps");
  ASSERT_GT(listings, 3);
  for (int nth = 1; nth <= listings; ++nth) {
    SCOPED_TRACE("listing " + std::to_string(nth));
    int calls = 0;
    std::string selected = walk(nth, &calls, &recovers);
    EXPECT_NE(std::find(reachable.begin(), reachable.end(), selected), reachable.end()) << selected;
    EXPECT_TRUE(recovers) << "a failed listing is tried again on the next opening";
  }
}

// The registry's folder, in every length around the 260-byte path buffer: a
// folder that fits is offered as it stands, one that does not is not read
// at all, and the question's text always holds the whole folder.
TEST(RegistryLengthFaultTest, EveryLengthAroundThePathBufferIsReadOrRefusedWhole) {
  for (size_t length : {0u, 2u, 3u, 4u, 100u, 255u, 258u, 259u, 260u, 261u, 300u, 1000u, 70000u}) {
    SCOPED_TRACE("length " + std::to_string(length));
    platform::TempDrives files;
    files.AddDrive('C');
    // "C:\" and then components of at most 200 characters, to `length`.
    std::string folder = std::string("C:\\").substr(0, length);
    while (folder.size() < length) {
      if (folder.size() > 3) folder += '\\';
      folder += std::string(std::min<size_t>(200, length - folder.size()), 'v');
      if (folder.back() == '\\') folder.back() = 'v';
    }
    ASSERT_EQ(folder.size(), length);
    bool made = length >= 4 && length < 260 && files.MakeFolder(folder);
    if (length >= 4 && length < 260 && !made) GTEST_SKIP() << "this host cannot make the folder";
    made = made || length == 2 || length == 3;  // "C:" and "C:\" are the drive's root
    platform::FakeRegistry registry;
    registry.SetString("SOFTWARE\\Orvessa\\Varnholt", "DisplayDevice", folder);
    platform::RecordingDialogs dialogs;
    dialogs.answers = {true};
    platform::ManualThreads threads;
    platform::ScopedPlatform scope{platform::Platform{
        &files, &dialogs, platform::Os().resources, &threads, &registry}};
    bool located = LocateGameWith([](const char*, char*, const char*) { return false; });
    auto questions = dialogs.Questions();
    if (made) {
      EXPECT_TRUE(located);
      ASSERT_EQ(questions.size(), 1u);
      EXPECT_EQ(questions[0].first, "Is the game installed here: " + folder);
      EXPECT_TRUE(files.IsCurrent(folder));
    } else {
      EXPECT_FALSE(located) << "no folder of this length is offered";
      for (const auto& question : questions) {
        EXPECT_EQ(question.first.find(folder.empty() ? std::string("\x01") : folder), std::string::npos);
      }
    }
  }
}

}  // namespace
