/*
 * Checks the Win32 file system class against real files, folders and drives. Each case gets its
 * own temporary folder, sets up its files there with test helpers or direct Windows calls, and
 * then compares what the class reports with what was put there. The listing cases pass a visitor
 * function and a record to fill, and judge the listing by that record. Cases that change the
 * process's current folder from a known start use a guard object that puts it back. Cases that
 * need a folder link or a certain code page skip themselves where the machine has none.
 */
#include "platform/win32/win32_file_system.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <set>
#include <string>
#include <tuple>

#include "tests/win32/temp_folder.h"

namespace {

using platform::FolderEntry;

// Every case runs over both code pages a path's bytes may be in: the
// updater's (ANSI) and vhpack.exe's (UTF-8).
class Win32FileSystemTest : public ::testing::TestWithParam<platform::PathCodePage> {
 protected:
  // With an empty path, temp / name would give "\name", a file in the root of the current drive. A
  // fatal failure here keeps the test body from running at all.
  void SetUp() override { ASSERT_FALSE(temp.Path().empty()); }

  platform::Win32FileSystem files{GetParam()};
  TempFolder temp;
};

// Wine reports a host link to a folder as a reparse point (a host link to
// a file it shows as the file itself).
TEST_P(Win32FileSystemTest, IsLinkSeesAFolderLink) {
  const char* fixture = std::getenv("VH_LINK_FIXTURE");
  ASSERT_TRUE(WriteWholeFile(temp / "plain", "x"));
  EXPECT_FALSE(files.IsLink((temp / "plain").c_str()));
  EXPECT_FALSE(files.IsLink(temp.Path().c_str()));
  EXPECT_FALSE(files.IsLink((temp / "missing").c_str()));
  // The checks that need no link come before this point, so they run even on a machine without the
  // fixture. The skip leaves the function, and the two checks below it are not reached.
  if (fixture == nullptr || !FileExists(fixture)) {
    GTEST_SKIP() << "no folder with a link (VH_LINK_FIXTURE)";
  }
  EXPECT_TRUE(files.IsLink((std::string(fixture) + "\\link").c_str()));
  EXPECT_FALSE(files.IsLink((std::string(fixture) + "\\target").c_str()));
}

TEST_P(Win32FileSystemTest, ExistsForFilesAndFoldersOnly) {
  ASSERT_TRUE(WriteWholeFile(temp / "Varnholt.exe", "x"));
  ASSERT_TRUE(CreateDirectoryA((temp / "folder").c_str(), nullptr));
  EXPECT_TRUE(files.Exists((temp / "Varnholt.exe").c_str()));
  // Windows compares file names without regard to case, so another spelling must find the same
  // file.
  EXPECT_TRUE(files.Exists((temp / "varnholt.EXE").c_str()));
  EXPECT_TRUE(files.Exists((temp / "folder").c_str()));
  EXPECT_FALSE(files.Exists((temp / "VHUpdater.exe").c_str()));
  EXPECT_FALSE(files.Exists((temp / "missing\\Varnholt.exe").c_str()));
}

// Saves the current folder when made and restores it when destroyed, also when an ASSERT leaves
// the test early. The current folder belongs to the whole process, so a change would otherwise
// carry over into later tests. As a local of the test body it is destroyed before the fixture's
// temp, and Windows does not remove a folder that is still some process's current one.
class CurrentFolderKept {
 public:
  CurrentFolderKept() { GetCurrentDirectoryA(MAX_PATH, saved_); }
  ~CurrentFolderKept() { SetCurrentDirectoryA(saved_); }
  static std::string Now() {
    char now[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, now);
    return now;
  }

 private:
  char saved_[MAX_PATH];
};

TEST_P(Win32FileSystemTest, ChangeDirMakesFolderCurrentForRelativePaths) {
  CurrentFolderKept kept;
  ASSERT_TRUE(CreateDirectoryA((temp / "game").c_str(), nullptr));
  ASSERT_TRUE(files.ChangeDir((temp / "game").c_str()));
  EXPECT_EQ(CurrentFolderKept::Now(), temp / "game");
  // Written by its full path but sized below by its bare name, so the 4 bytes of "here" are found
  // only if the change of folder really took effect.
  ASSERT_TRUE(WriteWholeFile(temp / "game\\relative.txt", "here"));
  uint64_t size = 0;
  EXPECT_TRUE(files.FileSize("relative.txt", &size));
  EXPECT_EQ(size, 4u);
}

TEST_P(Win32FileSystemTest, ChangeDirToMissingFolderChangesNothing) {
  CurrentFolderKept kept;
  // Set through Windows directly, so that the starting point does not depend on the method under
  // test.
  ASSERT_TRUE(SetCurrentDirectoryA(temp.Path().c_str()));
  EXPECT_FALSE(files.ChangeDir((temp / "missing").c_str()));
  EXPECT_EQ(CurrentFolderKept::Now(), temp.Path());
}

using Entries = std::set<std::tuple<std::string, bool, bool>>;  // name, isFolder, isLink

struct Listing {
  Entries entries;
  int visits = 0;
  int stopAfter = -1;
};

// The context must point to a Listing. The entry is recorded before the count is compared, so the
// one that stops the listing is in the set too. With stopAfter 2 the first visit gives 1 != 2, go
// on, and the second 2 != 2, stop. The default of -1 is never met, because visits counts up from
// 1.
bool Collect(const FolderEntry& entry, void* context) {
  Listing* listing = static_cast<Listing*>(context);
  listing->entries.insert({entry.name, entry.isFolder, entry.isLink});
  return ++listing->visits != listing->stopAfter;
}

TEST_P(Win32FileSystemTest, ListsEveryEntryWithFolderFlagWhateverTheSeparator) {
  ASSERT_TRUE(CreateDirectoryA((temp / "root").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((temp / "root\\sub").c_str(), nullptr));
  ASSERT_TRUE(WriteWholeFile(temp / "root\\file.txt", "x"));
  const Entries expected = {{".", true, false},
                           {"..", true, false},
                           {"sub", true, false},
                           {"file.txt", false, false}};
  for (const char* suffix : {"", "\\", "/"}) {
    SCOPED_TRACE(std::string("folder ends with '") + suffix + "'");
    Listing listing;
    ASSERT_TRUE(files.ListFolder((temp / "root" + suffix).c_str(), Collect,
                                 &listing));
    EXPECT_EQ(listing.entries, expected);
    // The set would merge an entry reported twice; the count of visits shows it.
    EXPECT_EQ(listing.visits, 4);
  }
}

// Wine cannot make links itself; the build makes a folder holding "target"
// and a link "link" to it, and names it in VH_LINK_FIXTURE.
TEST_P(Win32FileSystemTest, ListingMarksLinkedFolder) {
  const char* fixture = std::getenv("VH_LINK_FIXTURE");
  if (fixture == nullptr || !FileExists(fixture)) {
    GTEST_SKIP() << "no folder with a link (VH_LINK_FIXTURE)";
  }
  Listing listing;
  ASSERT_TRUE(files.ListFolder(fixture, Collect, &listing));
  EXPECT_EQ(listing.entries.count({"link", true, true}), 1u);
  EXPECT_EQ(listing.entries.count({"target", true, false}), 1u);
}

TEST_P(Win32FileSystemTest, ListingStopsWhenVisitorSaysSo) {
  for (const char* name : {"a", "b", "c"}) {
    ASSERT_TRUE(WriteWholeFile(temp / name, "x"));
  }
  Listing listing;
  listing.stopAfter = 2;
  // Stopping early still counts as success: false is for a folder that cannot be listed.
  ASSERT_TRUE(files.ListFolder(temp.Path().c_str(), Collect, &listing));
  EXPECT_EQ(listing.visits, 2);
}

TEST_P(Win32FileSystemTest, ListingFailsForMissingOrOverlongFolder) {
  Listing listing;
  EXPECT_FALSE(files.ListFolder((temp / "missing").c_str(), Collect, &listing));
  // 258 characters: with "\*" the pattern would need 261 bytes.
  const std::string overlong = "C:\\" + std::string(255, 'a');
  EXPECT_FALSE(files.ListFolder(overlong.c_str(), Collect, &listing));
  EXPECT_EQ(listing.visits, 0);
}

TEST_P(Win32FileSystemTest, DriveCIsFixedAndAbsentDriveIsNot) {
  EXPECT_TRUE(files.IsFixedDrive('c'));
  DWORD present = GetLogicalDrives();
  char absent = 0;
  // Bit 0 stands for drive A and bit 25 for Z. The search runs down from Z and ends at the first
  // clear bit: if Z is present and Y is not, i = 24 gives 'y'. With all 26 letters taken, absent
  // stays 0 and the ASSERT below reports it.
  for (int i = 25; i >= 0 && absent == 0; --i) {
    if ((present & (1u << i)) == 0) absent = static_cast<char>('a' + i);
  }
  ASSERT_NE(absent, 0);
  EXPECT_FALSE(files.IsFixedDrive(absent));
}

TEST_P(Win32FileSystemTest, FileSizeOfFilesOnly) {
  const std::string path = temp / "sized.bin";
  ASSERT_TRUE(WriteWholeFile(path, std::string(5000, 's')));
  uint64_t size = 1;
  EXPECT_TRUE(files.FileSize(path.c_str(), &size));
  EXPECT_EQ(size, 5000u);
  ASSERT_TRUE(WriteWholeFile(temp / "empty", ""));
  // size still holds 5000 from the file before, so the 0 expected next proves that an empty file's
  // size is written too.
  EXPECT_TRUE(files.FileSize((temp / "empty").c_str(), &size));
  EXPECT_EQ(size, 0u);
  EXPECT_FALSE(files.FileSize(temp.Path().c_str(), &size)) << "a folder";
  EXPECT_FALSE(files.FileSize((temp / "missing").c_str(), &size));
}

TEST_P(Win32FileSystemTest, FreeSpaceOfTheDriveThatHoldsAFolder) {
  uint64_t free = 0;
  ASSERT_TRUE(files.FreeSpace(temp.Path().c_str(), &free));
  EXPECT_GT(free, 0u);
  // The current folder by a relative name, as the updater asks it.
  ASSERT_TRUE(files.ChangeDir(temp.Path().c_str()));
  uint64_t current = 0;
  EXPECT_TRUE(files.FreeSpace(".", &current));
  EXPECT_GT(current, 0u);
  EXPECT_FALSE(files.FreeSpace((temp / "missing").c_str(), &free));
}

// A running program's executable is open for reading and shared for
// reading only: opening it for writing meets a sharing violation.
TEST_P(Win32FileSystemTest, AFileHeldByAnotherOpenIsInUseOthersAreNot) {
  const std::string held = temp / "Varnholt.exe";
  ASSERT_TRUE(WriteWholeFile(held, "the game"));
  EXPECT_FALSE(files.IsInUse(held.c_str())) << "not open";
  HANDLE handle = CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(files.IsInUse(held.c_str()));
  CloseHandle(handle);
  EXPECT_FALSE(files.IsInUse(held.c_str())) << "closed again";
  EXPECT_EQ(ReadWholeFile(held), "the game") << "the test changes nothing";

  const std::string readOnly = temp / "readonly.dat";
  ASSERT_TRUE(WriteWholeFile(readOnly, "old"));
  ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(files.IsInUse(readOnly.c_str())) << "refused, but not in use";
  // Windows refuses to delete a file marked read-only, so the mark is taken off before the fixture
  // removes its folder.
  SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_FALSE(files.IsInUse((temp / "missing.exe").c_str()));
}

// A name beyond ASCII, "é.txt", as each code page spells it: the file
// that Windows' own names call U+00E9 is found and sized by it, and the
// listing gives the name back in the same bytes. (Wine's ANSI code page
// here is 1252.)
TEST_P(Win32FileSystemTest, NamesBeyondAsciiReadInTheirCodePage) {
  // The byte E9 means "é" in code page 1252 but may be another character elsewhere. The UTF-8 run
  // does not depend on the system's code page and goes ahead.
  if (GetParam() == platform::PathCodePage::kAnsi && GetACP() != 1252) {
    GTEST_SKIP() << "ANSI code page " << GetACP();
  }
  const std::string name =
      GetParam() == platform::PathCodePage::kUtf8 ? "\xc3\xa9.txt" : "\xe9.txt";
  std::wstring wide;
  // Each byte becomes the character of the same number, which is right for a path in ASCII.
  // Without the step through unsigned char, a byte such as E9 would be negative where char is
  // signed and widen to FFE9.
  for (char c : temp.Path()) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  wide += L"\\\u00e9.txt";
  // Made by its wide name, so that the name on disk is settled without either code page. The
  // handle shares nothing, and is closed before the class looks at the file and before the ASSERT
  // that could leave the test.
  HANDLE made = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  bool wrote = WriteFile(made, "accent", 6, &written, nullptr) != 0 && written == 6;
  CloseHandle(made);
  ASSERT_TRUE(wrote);
  EXPECT_TRUE(files.Exists((temp / name).c_str()));
  uint64_t size = 0;
  EXPECT_TRUE(files.FileSize((temp / name).c_str(), &size));
  EXPECT_EQ(size, 6u);
  Listing listing;
  ASSERT_TRUE(files.ListFolder(temp.Path().c_str(), Collect, &listing));
  EXPECT_EQ(listing.entries.count({name, false, false}), 1u);
}

INSTANTIATE_TEST_SUITE_P(CodePages, Win32FileSystemTest,
                         ::testing::Values(platform::PathCodePage::kAnsi,
                                           platform::PathCodePage::kUtf8),
                         [](const ::testing::TestParamInfo<platform::PathCodePage>& info) {
                           // The text becomes the last part of each test's name. GoogleTest needs
                           // these to be unique, so a further code page in the list needs a name
                           // of its own here.
                           return info.param == platform::PathCodePage::kAnsi ? "Ansi" : "Utf8";
                         });

}  // namespace
