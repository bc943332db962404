// Sandbox tests of links planted in the game folder: a file link or a hard
// link at a temporary name, a dangling link there, a folder link on the
// way, a link as the target itself, a stale read-only temporary file. A
// sentinel folder beside the game folder, which the links point into, must
// stay exactly as it was, and nothing may appear in it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive/update_crc.h"
#include "archive_fixture.h"

namespace fs = std::filesystem;
using platform::FileOperation;

namespace {

constexpr char kIncomplete[] = "The update is not completely installed.";

// Every entry below a folder: name, kind, bytes and mode, to be compared.
using Snapshot = std::map<std::string, std::string>;

Snapshot Take(const fs::path& folder) {
  Snapshot snapshot;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    std::string name = fs::relative(item.path(), folder).generic_string();
    fs::file_status status = fs::symlink_status(item.path());
    std::string record = std::to_string(static_cast<int>(status.type())) + " " +
                         std::to_string(static_cast<unsigned>(status.permissions())) + " ";
    if (fs::is_regular_file(status)) {
      std::ifstream in(item.path(), std::ios::binary);
      record.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    snapshot[name] = record;
  }
  return snapshot;
}

class LinkExtractTest : public ExtractionTest {
 protected:
  void SetUp() override {
    ExtractionTest::SetUp();
    outside_ = root_.parent_path() / (root_.filename().string() + "-outside");
    fs::remove_all(outside_);
    fs::create_directories(outside_ / "folder");
    std::ofstream(outside_ / "secret.dll", std::ios::binary) << "system file";
    std::ofstream(outside_ / "folder" / "kept.txt", std::ios::binary) << "kept";
    before_ = Take(outside_);
  }
  void TearDown() override {
    ExtractionTest::TearDown();
    fs::remove_all(outside_);
  }

  // Plants a link in the game folder; skips the test where the host has no
  // links (Windows without the right to make them).
  void PlantLink(const std::string& stored, const fs::path& target, bool folder = false) {
    std::error_code error;
    fs::create_directories(Dest(stored).parent_path());
    if (folder) {
      fs::create_directory_symlink(target, Dest(stored), error);
    } else {
      fs::create_symlink(target, Dest(stored), error);
    }
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  }
  void ExpectOutsideUntouched() const {
    EXPECT_EQ(Take(outside_), before_) << "the folder outside the game folder changed";
  }
  void ExpectPlainFile(const std::string& stored, const std::string& contents) const {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Dest(stored)))) << stored;
    EXPECT_EQ(ReadDest(stored), contents) << stored;
  }

  fs::path outside_;
  Snapshot before_;
};

// Today's fault: the temporary file was opened through the link and cut,
// so the file outside received the update's bytes and the target became a
// link to it. Now the link is removed and the temporary file made new.
TEST_F(LinkExtractTest, FileLinkAtTheTemporaryNameIsRemovedNotFollowed) {
  PlantLink("a.txt.vhpart", outside_ / "secret.dll");
  if (HasFatalFailure() || IsSkipped()) return;
  Extract(BuildArchive({File("a.txt", "update")}));
  EXPECT_EQ(job_->outcome, ExtractOutcome::kComplete);
  ExpectPlainFile("a.txt", "update");
  EXPECT_FALSE(fs::exists(fs::symlink_status(Dest("a.txt.vhpart"))));
  ExpectOutsideUntouched();
}

// A link to a name that does not exist yet: an open that follows it would
// create the file outside.
TEST_F(LinkExtractTest, DanglingLinkAtTheTemporaryNameCreatesNothingOutside) {
  PlantLink("Data\\a.txt.vhpart", outside_ / "planted.dll");
  if (IsSkipped()) return;
  Extract(BuildArchive({Folder("Data"), File("Data\\a.txt", "update")}));
  EXPECT_EQ(job_->outcome, ExtractOutcome::kComplete);
  ExpectPlainFile("Data\\a.txt", "update");
  ExpectOutsideUntouched();
}

// A hard link shares the file outside: today its bytes were cut and
// replaced, even those of a file whose checksum then failed.
TEST_F(LinkExtractTest, HardLinkAtTheTemporaryNameIsRemovedNotWritten) {
  std::error_code error;
  fs::create_hard_link(outside_ / "secret.dll", Dest("a.txt.vhpart"), error);
  if (error) GTEST_SKIP() << "no hard links here: " << error.message();
  std::vector<unsigned char> t = EncodeEntryTable({{"a.txt", 6, 0x12345678u}});
  std::string table(t.begin(), t.end());
  Extract(BuildRawArchive(kArchiveMagic, 1, static_cast<uint32_t>(table.size()),
                          UpdateCrc(0, table.data(), static_cast<int32_t>(table.size())),
                          table + "update"));
  EXPECT_EQ(job_->outcome, ExtractOutcome::kDecodeFailed);
  EXPECT_TRUE(DestTree().empty());
  ExpectOutsideUntouched();
  fs::create_hard_link(outside_ / "secret.dll", Dest("a.txt.vhpart"));
  job_ = std::make_unique<UpdateJob>();
  Extract(BuildArchive({File("a.txt", "update")}));
  EXPECT_EQ(job_->outcome, ExtractOutcome::kComplete);
  ExpectPlainFile("a.txt", "update");
  ExpectOutsideUntouched();
}

// The target name itself is a link: the replace puts the new file in the
// link's place; what the link pointed to stays as it was.
TEST_F(LinkExtractTest, LinkAsTheTargetIsReplacedItself) {
  PlantLink("a.txt", outside_ / "secret.dll");
  if (IsSkipped()) return;
  Extract(BuildArchive({File("a.txt", "update"), File("b.txt", "b")}));
  EXPECT_EQ(job_->outcome, ExtractOutcome::kComplete);
  ExpectPlainFile("a.txt", "update");
  ExpectOutsideUntouched();
}

// A folder on the way that is a link leads outside: the file below it
// fails with "Error creating file: " and its name, folder entries below it
// are passed over, no parent folder is made through it, and the entries
// after the failing file are not touched.
TEST_F(LinkExtractTest, FolderLinkOnTheWayIsNeverWrittenThrough) {
  PlantLink("Data", outside_ / "folder", true);
  if (IsSkipped()) return;
  const std::vector<std::vector<FixtureEntry>> archives = {
      {File("a.txt", "a"), File("Data\\b.txt", "b"), File("c.txt", "c")},
      {Folder("Data"), File("Data\\New\\Deeper\\b.txt", "b"), File("c.txt", "c")},
      {Folder("Data\\New"), Folder("Data\\New\\Deeper"), File("Data/b.txt", "b"),
       File("c.txt", "c")},
      {File("Data\\kept.txt", "b"), File("c.txt", "c")},
  };
  for (const auto& entries : archives) {
    const std::string& failing = entries[entries.size() - 2].name;
    SCOPED_TRACE(failing);
    job_ = std::make_unique<UpdateJob>();
    fs::remove(Dest("a.txt"));
    Extract(BuildArchive(entries));
    EXPECT_EQ(job_->outcome, ExtractOutcome::kCreateFailed);
    EXPECT_EQ(Line1(), kIncomplete);
    EXPECT_EQ(Line2(), "Error creating file: " + failing);
    EXPECT_FALSE(fs::exists(Dest("c.txt")));
    ExpectOutsideUntouched();
  }
}

// A read-only temporary file left by an earlier run neither blocks the run
// nor gives the new file its mode (with the rights to write it anyway, as
// an administrator has, an open of the old file kept it read-only).
TEST_F(LinkExtractTest, StaleReadOnlyTemporaryFileIsReplacedByANewOne) {
  WriteDest("Data\\a.txt.vhpart", "stale bytes of an earlier run");
  fs::permissions(Dest("Data\\a.txt.vhpart"), fs::perms::owner_read);
  Extract(BuildArchive({File("Data\\a.txt", "update")}));
  EXPECT_EQ(job_->outcome, ExtractOutcome::kComplete);
  ExpectPlainFile("Data\\a.txt", "update");
  fs::perms mode = fs::status(Dest("Data\\a.txt")).permissions();
  EXPECT_NE(mode & fs::perms::owner_write, fs::perms::none) << "the stale file's mode was kept";
  EXPECT_FALSE(fs::exists(Dest("Data\\a.txt.vhpart")));
}

// Through the fault double, a folder that the host holds as a plain folder
// reports a link, as a junction planted on Windows does: the same refusal
// at every entry, and the files before it installed.
TEST_F(LinkExtractTest, JunctionReportedAtEveryEntryStopsThere) {
  const std::vector<FixtureEntry> entries = {File("a\\1.txt", "1"), File("b\\2.txt", "2"),
                                             Folder("c"), File("c\\3.txt", "3")};
  const std::vector<unsigned char> archive = BuildArchive(entries);
  for (char junction : {'a', 'b', 'c'}) {
    std::string folder(1, junction);
    SCOPED_TRACE(folder);
    for (const auto& item : fs::directory_iterator(root_)) fs::remove_all(item.path());
    fs::create_directories(root_ / folder);
    job_ = std::make_unique<UpdateJob>();
    files_->FailPath(FileOperation::kIsLink, folder);
    int replaces = files_->Calls(FileOperation::kReplace);
    Extract(archive);
    EXPECT_EQ(job_->outcome, ExtractOutcome::kCreateFailed);
    EXPECT_EQ(Line2(), "Error creating file: " + folder + "\\" +
                           static_cast<char>(junction - 'a' + '1') + ".txt");
    EXPECT_TRUE(fs::is_empty(root_ / folder)) << "written below the junction";
    EXPECT_EQ(files_->Calls(FileOperation::kReplace) - replaces, junction - 'a');
  }
}

// A folder on the way that turns into a link while its file is written:
// the new file does not take the target's place through it.
TEST_F(LinkExtractTest, LinkAppearingWhileTheFileIsWrittenStopsTheReplace) {
  WriteDest("Data\\a.txt", "old");
  // The first look (before the open) sees a folder; every later one a link.
  files_->FailNth(FileOperation::kIsLink, 2);
  Extract(BuildArchive({File("Data\\a.txt", "update")}));
  EXPECT_EQ(job_->outcome, ExtractOutcome::kCreateFailed);
  EXPECT_EQ(Line2(), "Error creating file: Data\\a.txt");
  EXPECT_EQ(ReadDest("Data\\a.txt"), "old");
  EXPECT_EQ(files_->Calls(FileOperation::kReplace), 0);
}

// MakeParentDirs looks again before each folder it makes: a link that
// appears on the way after the first look stops it there, and the file then
// fails without anything made.
TEST_F(LinkExtractTest, MakeParentDirsMakesNothingBelowALink) {
  // Looks 1 and 2 are before the open (A, A\B); look 3 is MakeParentDirs'
  // look at A, which reports a link.
  files_->FailNth(FileOperation::kIsLink, 3);
  Extract(BuildArchive({File("A\\B\\c.txt", "c")}));
  EXPECT_EQ(job_->outcome, ExtractOutcome::kCreateFailed);
  EXPECT_EQ(Line2(), "Error creating file: A\\B\\c.txt");
  EXPECT_EQ(files_->Calls(FileOperation::kMakeDir), 0);
  EXPECT_TRUE(DestTree().empty());
}

// Under Wine, a folder link that the host made: Wine reports a host link
// to a folder as a reparse point, so the Win32 file system refuses to write
// through it. (Wine cannot make a link itself, and shows a host link to a
// file as the file it points to.)
TEST_F(LinkExtractTest, HostFolderLinkIsSeenUnderWine) {
  const char* fixture = std::getenv("VH_WINE_LINKS");
  if (fixture == nullptr) GTEST_SKIP() << "only under Wine, with the build's link fixture";
  const std::string game = std::string(fixture) + "\\game";
  const fs::path outside = std::string(fixture) + "\\outside";
  const Snapshot before = Take(outside);
  EXPECT_TRUE(platform::NativePlatform().files->IsLink((game + "\\Data").c_str()));
  ASSERT_TRUE(platform::NativePlatform().files->ChangeDir(game.c_str()));
  Extract(BuildArchive({Folder("Data\\Sub"), File("Data\\b.txt", "b"), File("c.txt", "c")}));
  EXPECT_EQ(job_->outcome, ExtractOutcome::kCreateFailed);
  EXPECT_EQ(Line2(), "Error creating file: Data\\b.txt");
  EXPECT_EQ(Take(outside), before) << "written through the folder link";
}

}  // namespace
