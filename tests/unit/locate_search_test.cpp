// The search of the fixed drives, on real temporary trees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "locate/search_dialog.h"
#include "locate/search_drives.h"
#include "locate/search_job.h"
#include "platform/doubles/faulty_file_system.h"
#include "platform/doubles/manual_threads.h"
#include "platform/doubles/recording_dialogs.h"
#include "platform/doubles/scoped_platform.h"
#include "platform/doubles/temp_drives.h"
#ifndef _WIN32
#include "platform/posix/posix_file_system.h"
#endif

namespace {

using Trace = std::vector<std::string>;

// Records every folder shown on the folder line into the file system's log,
// so that the log holds shows and file operations in one order.
class TracingDialogs : public platform::RecordingDialogs {
 public:
  // The log is borrowed, not owned: the pointer must stay valid as long as the dialogs are in use.
  explicit TracingDialogs(Trace* log) : log_(log) {}
  void SetItemText(platform::Window dialog, int id, const char* text) override {
    // Texts for other controls stay out of the log, so tests can compare it whole; the base class
    // still receives every text, which keeps Text() working.
    if (id == kSearchFolderLineId) log_->push_back(std::string("show ") + text);
    RecordingDialogs::SetItemText(dialog, id, text);
  }

 private:
  Trace* log_;
};

// Gives each test its own temporary C and D, both marked fixed, and puts the doubles in place of
// the platform's file system, dialogs and threads. Tests call SearchAllDrives directly on `job`,
// then read the outcome from the job and the order of steps from `files.log`.
class SearchTest : public ::testing::Test {
 protected:
  SearchTest() {
    files.AddDrive('C');
    files.AddDrive('D');
    // The index counts drive letters from A as 0, so 2 is C, 3 is D and 25 is Z.
    job.fixedDrive[2] = true;
    job.fixedDrive[3] = true;
  }

  // Folders are made before files, so a file can lie in a folder of the same call. A failed ASSERT
  // here leaves only this helper; the test itself runs on, already marked as failed.
  void Make(const std::vector<std::string>& folders,
            const std::vector<std::string>& executables) {
    for (const std::string& folder : folders) ASSERT_TRUE(files.MakeFolder(folder));
    for (const std::string& file : executables) ASSERT_TRUE(files.MakeFile(file));
  }

  // The lines of the log that begin with `kind`.
  Trace Only(const std::string& kind) const {
    Trace lines;
    for (const std::string& line : files.log) {
      if (line.compare(0, kind.size(), kind) == 0) lines.push_back(line);
    }
    return lines;
  }

  // A null folder means nothing was found; it is turned into text because a std::string must not
  // be built from a null pointer.
  std::string Found() const {
    return job.foundFolder == nullptr ? "(none)" : job.foundFolder;
  }

  // Declaration order matters from here on: `dialogs` takes the address of `files.log`, and
  // `scope` takes the addresses of the three doubles. Members are destroyed in reverse, so the
  // scope ends before the objects it points to.
  platform::TempDrives files;
  TracingDialogs dialogs{&files.log};
  platform::ManualThreads threads;
  platform::ScopedPlatform scope{platform::Platform{
      &files, &dialogs, platform::Os().resources, &threads,
      platform::Os().registry}};
  SearchJob job;
};

TEST_F(SearchTest, DepthFirstFileTestsBeforeSubfoldersInListingOrder) {
  Make({"C:\\A\\A1", "C:\\B", "C:\\.hidden", "C:\\A\\.git"},
       {"C:\\A\\Varnholt.exe", "C:\\notes.txt"});
  job.fixedDrive[3] = false;
  // Each folder is shown, tested for files, then listed. The updater is asked for only in C:\A,
  // because the game's file is missing everywhere else. A1 comes before B since a subfolder is
  // finished before its next sibling.
  Trace ascending = {
      "show C:\\", "exists C:\\Varnholt.exe", "list C:\\",
      "show C:\\A", "exists C:\\A\\Varnholt.exe", "exists C:\\A\\VHUpdater.exe",
      "list C:\\A",
      "show C:\\A\\A1", "exists C:\\A\\A1\\Varnholt.exe", "list C:\\A\\A1",
      "show C:\\B", "exists C:\\B\\Varnholt.exe", "list C:\\B"};
  Trace descending = {
      "show C:\\", "exists C:\\Varnholt.exe", "list C:\\",
      "show C:\\B", "exists C:\\B\\Varnholt.exe", "list C:\\B",
      "show C:\\A", "exists C:\\A\\Varnholt.exe", "exists C:\\A\\VHUpdater.exe",
      "list C:\\A",
      "show C:\\A\\A1", "exists C:\\A\\A1\\Varnholt.exe", "list C:\\A\\A1"};
  for (bool reverse : {false, true}) {
    // The whole log is compared, so lines from making the tree or from the pass before must not
    // remain.
    files.log.clear();
    files.descending = reverse;
    EXPECT_FALSE(SearchAllDrives(&job));
    EXPECT_EQ(files.log, reverse ? descending : ascending);
    EXPECT_EQ(Found(), "C:\\A");
  }
}

// The result is true only when both executables lie in one folder, which ends the search. A game
// alone is remembered and the search goes on, so a later find replaces it: with games in C:\A and
// D:\Z, the folder is D:\Z and the result false.
TEST_F(SearchTest, OutcomeByWhereTheExecutablesLie) {
  struct Case {
    const char* name;
    std::vector<std::string> folders;
    std::vector<std::string> executables;
    bool result;
    const char* found;
  } cases[] = {
      {"both at a drive root", {"C:\\A"},
       {"C:\\Varnholt.exe", "C:\\VHUpdater.exe", "C:\\A\\Varnholt.exe"},
       true, "C:\\"},
      {"game alone on C, both on D", {"C:\\A\\Sub", "D:\\B"},
       {"C:\\A\\Varnholt.exe", "D:\\B\\Varnholt.exe", "D:\\B\\VHUpdater.exe"},
       true, "D:\\B"},
      {"both found first end the search", {"C:\\A", "C:\\B"},
       {"C:\\A\\Varnholt.exe", "C:\\A\\VHUpdater.exe", "C:\\B\\Varnholt.exe"},
       true, "C:\\A"},
      {"two games alone, the later wins", {"C:\\A", "D:\\Z"},
       {"C:\\A\\Varnholt.exe", "D:\\Z\\Varnholt.exe"}, false, "D:\\Z"},
      {"a game below a game", {"C:\\A\\Sub"},
       {"C:\\A\\Varnholt.exe", "C:\\A\\Sub\\Varnholt.exe"}, false,
       "C:\\A\\Sub"},
      {"the updater alone counts for nothing", {"C:\\A"},
       {"C:\\A\\VHUpdater.exe"}, false, "(none)"},
      {"dot folders are never entered", {"C:\\.game", "C:\\A\\.cfg\\x"},
       {"C:\\.game\\Varnholt.exe", "C:\\.game\\VHUpdater.exe",
        "C:\\A\\.cfg\\x\\Varnholt.exe"},
       false, "(none)"},
      {"a file is not a folder", {"C:\\A"},
       {"C:\\Sub", "C:\\A\\Varnholt.exe"}, false, "C:\\A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own drives, so files of one case cannot be found in the next.
    platform::TempDrives fresh;
    fresh.AddDrive('C');
    fresh.AddDrive('D');
    TracingDialogs shown{&fresh.log};
    // Stands in for the fixture's platform until the end of this round of the loop.
    platform::ScopedPlatform local{platform::Platform{
        &fresh, &shown, platform::Os().resources, &threads,
        platform::Os().registry}};
    for (const std::string& f : c.folders) ASSERT_TRUE(fresh.MakeFolder(f));
    for (const std::string& f : c.executables) ASSERT_TRUE(fresh.MakeFile(f));
    SearchJob fresh_job;
    fresh_job.fixedDrive[2] = fresh_job.fixedDrive[3] = true;
    EXPECT_EQ(SearchAllDrives(&fresh_job), c.result);
    EXPECT_STREQ(fresh_job.foundFolder == nullptr ? "(none)"
                                                  : fresh_job.foundFolder,
                 c.found);
  }
}

TEST_F(SearchTest, RootFindEndsAtOnceAndShowsTheRootWithItsBackslash) {
  Make({"C:\\A"}, {"C:\\Varnholt.exe", "C:\\VHUpdater.exe",
                   "D:\\Varnholt.exe", "D:\\VHUpdater.exe"});
  EXPECT_TRUE(SearchAllDrives(&job));
  EXPECT_EQ(Found(), "C:\\");
  EXPECT_EQ(dialogs.Text(kSearchFolderLineId), "C:\\");
  // Both files are found by the tests on the root itself, which come before its listing, so A and
  // drive D are not reached.
  EXPECT_EQ(Only("list"), Trace{}) << "nothing is listed after the find";
  EXPECT_EQ(Only("show"), Trace{"show C:\\"});
}

TEST_F(SearchTest, OnlyDrivesMarkedFixedAreSearched) {
  Make({}, {"D:\\Varnholt.exe", "D:\\VHUpdater.exe"});
  job.fixedDrive[3] = false;
  job.fixedDrive[25] = true;  // Z is marked, but holds nothing listable
  EXPECT_FALSE(SearchAllDrives(&job));
  EXPECT_EQ(Found(), "(none)");
  // A marked drive is shown even when nothing can be found on it; D holds both executables, yet
  // leaves no trace.
  EXPECT_EQ(Only("show"), (Trace{"show C:\\", "show Z:\\"}));
}

TEST_F(SearchTest, WithNoFixedDriveNothingIsSearched) {
  job.fixedDrive[2] = job.fixedDrive[3] = false;
  EXPECT_FALSE(SearchAllDrives(&job));
  EXPECT_EQ(files.log, Trace{});
}

TEST_F(SearchTest, CancelStopsAfterTheFirstSubfolderChainAndBeforeTheNextDrive) {
  Make({"C:\\A\\A1\\A2", "C:\\A\\B1", "C:\\B"},
       {"C:\\A\\Varnholt.exe", "D:\\Varnholt.exe", "D:\\VHUpdater.exe"});
  // The request is set from within the listing of C:\A, so it arrives at a fixed point of the
  // search without a second thread.
  files.onList = [this](const char* folder) {
    if (std::string(folder) == "C:\\A") job.cancelRequested.store(1);
  };
  EXPECT_FALSE(SearchAllDrives(&job));
  // A1 and A2 are still shown after the request: the way down through first subfolders is
  // finished, and the siblings B1 and B are then skipped.
  EXPECT_EQ(Only("show"), (Trace{"show C:\\", "show C:\\A", "show C:\\A\\A1",
                                 "show C:\\A\\A1\\A2"}));
  EXPECT_EQ(Found(), "C:\\A") << "the folder found before the cancel stays";
}

// C:\A has no subfolder and no sibling, so only the step to the next drive is left to stop. Going
// on to D would find both files and return true.
TEST_F(SearchTest, CancelDuringTheLastFolderOfADriveSkipsTheRemainingDrives) {
  Make({"C:\\A"}, {"D:\\Varnholt.exe", "D:\\VHUpdater.exe"});
  files.onList = [this](const char* folder) {
    if (std::string(folder) == "C:\\A") job.cancelRequested.store(1);
  };
  EXPECT_FALSE(SearchAllDrives(&job));
  EXPECT_EQ(Only("show"), (Trace{"show C:\\", "show C:\\A"}));
}

TEST_F(SearchTest, FolderLinksAreNotFollowed) {
  Make({"C:\\A", "D:\\Game"},
       {"D:\\Game\\Varnholt.exe", "D:\\Game\\VHUpdater.exe"});
  if (!files.MakeFolderLink("C:\\A\\Loop", "C:\\A") ||
      !files.MakeFolderLink("C:\\ToGame", "D:\\Game")) {
    GTEST_SKIP() << "this host makes no folder links";
  }
  // With D unmarked, its game could be reached only through the link C:\ToGame. Following Loop
  // would show further paths below C:\A.
  job.fixedDrive[3] = false;
  EXPECT_FALSE(SearchAllDrives(&job));
  EXPECT_EQ(Found(), "(none)");
  EXPECT_EQ(Only("show"), (Trace{"show C:\\", "show C:\\A"}));
}

TEST_F(SearchTest, APathThatWouldNeedMoreThan259CharactersIsPassedOver) {
  // "C:\" + 200 + "\" + 55 is exactly 259 characters.
  std::string outer = "C:\\" + std::string(200, 'o');
  std::string fits = outer + "\\" + std::string(55, 'f');
  // One character more than `fits`: 3 + 200 + 1 + 56 = 260.
  std::string tooLong = outer + "\\" + std::string(56, 'g');
  // The name sorts after the f and g names, so finding it shows that the search continued.
  std::string shortOne = outer + "\\s";
  if (!files.MakeFolder(fits) || !files.MakeFolder(tooLong) ||
      !files.MakeFolder(shortOne)) {
    GTEST_SKIP() << "this host refuses long paths";
  }
  ASSERT_TRUE(files.MakeFile(tooLong + "\\Varnholt.exe"));
  ASSERT_TRUE(files.MakeFile(shortOne + "\\Varnholt.exe"));
  job.fixedDrive[3] = false;
  EXPECT_FALSE(SearchAllDrives(&job));
  EXPECT_EQ(Found(), shortOne) << "the search goes on past the long name";
  Trace shown = Only("show");
  EXPECT_EQ(shown, (Trace{"show C:\\", "show " + outer, "show " + fits,
                          "show " + shortOne}));
  // The 259-character folder is shown, but neither a file name nor the
  // listing's pattern fits behind it.
  for (const std::string& line : files.log) {
    // A test for the game there would need 259 + 13 = 272 characters, counting the backslash.
    EXPECT_EQ(line.find("exists " + fits), std::string::npos) << line;
    EXPECT_NE(line, "list " + fits);
  }
}

TEST_F(SearchTest, AFolderThatCannotBeListedIsPassedOverAfterItsFileTests) {
  Make({"C:\\A\\Sub", "C:\\B"},
       {"C:\\A\\Varnholt.exe", "C:\\A\\Sub\\Varnholt.exe",
        "C:\\B\\Varnholt.exe", "C:\\B\\VHUpdater.exe"});
  platform::FaultyFileSystem faulty(files);
  // Only the listing of C:\A fails; the file tests in it still reach the real tree.
  faulty.FailPath(platform::FileOperation::kListFolder, "C:\\A");
  platform::ScopedPlatform local{platform::Platform{
      &faulty, &dialogs, platform::Os().resources, &threads,
      platform::Os().registry}};
  job.fixedDrive[3] = false;
  EXPECT_TRUE(SearchAllDrives(&job));
  EXPECT_EQ(Found(), "C:\\B");
  // Sub is missing because its name could come only from the failed listing; its sibling B is
  // searched as usual.
  EXPECT_EQ(Only("show"), (Trace{"show C:\\", "show C:\\A", "show C:\\B"}));
}

#ifndef _WIN32
// The same search over the host's own file system table, whose listing
// judges entries by the type the directory reports where it can.
TEST_F(SearchTest, OnTheHostFileSystemLinksDotFoldersAndFilesAreNotEntered) {
  Make({"C:\\A\\Deep", "C:\\.hidden", "D:\\Game"},
       {"C:\\A\\Deep\\Varnholt.exe", "C:\\.hidden\\Varnholt.exe",
        "C:\\.hidden\\VHUpdater.exe", "D:\\Game\\Varnholt.exe",
        "D:\\Game\\VHUpdater.exe", "C:\\A\\file"});
  ASSERT_TRUE(files.MakeFolderLink("C:\\A\\Loop", "C:\\A"));
  ASSERT_TRUE(files.MakeFolderLink("C:\\ToGame", "D:\\Game"));
  platform::PosixFileSystem host;
  // The host table gets the temporary folder of C as its drive, so the search walks the same tree
  // by another implementation.
  host.SetDrive('c', files.DriveFolder('C'));
  platform::ScopedPlatform local{platform::Platform{
      &host, &dialogs, platform::Os().resources, &threads,
      platform::Os().registry}};
  job.fixedDrive[3] = false;
  EXPECT_FALSE(SearchAllDrives(&job));
  EXPECT_EQ(Found(), "C:\\A\\Deep");
  // The shows still arrive in `files.log` through the fixture's dialogs, though the file
  // operations now go to `host`. Loop, ToGame, .hidden and the plain file named "file" are all
  // absent.
  EXPECT_EQ(Only("show"),
            (Trace{"show C:\\", "show C:\\A", "show C:\\A\\Deep"}));
}
#endif

}  // namespace
