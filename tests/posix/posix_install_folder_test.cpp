// The POSIX install folder: every operation's success and failures, with
// the failure's kind and errno; no link on the way or at the name ever
// followed; names that would leave the folder refused; folders the run
// made, renamed or removed reached as they now are.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/posix/posix_beneath.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_install_folder.h"
#include "tests/posix/temp_folder.h"

namespace fs = std::filesystem;
using platform::EntryInfo;
using platform::EntryKind;
using platform::FileError;
using platform::FolderFile;
using platform::InstallFolder;

namespace {

// Exercises an InstallFolder held on a small game tree, mostly by running one operation and then
// looking at the disk directly, so that the folder's own answers are not the only evidence. SetUp
// builds the tree and takes the hold, and the tests act through folder_, with LastFailure read
// straight after a refused call. A table covers the single operations; the later tests cover
// sequences in which folders are renamed, swapped or too numerous to keep open. Links lead from
// game/ to outside/, so a followed link shows up as a change there.
class PosixInstallFolderTest : public TempFolderTest {
 protected:
  // game/ holds Data/old.txt, a read-only ro.txt and links to outside/;
  // outside/ holds a sentinel that nothing may touch.
  void SetUp() override {
    TempFolderTest::SetUp();
    Write("game/Data/old.txt", "old");
    Write("game/ro.txt", "kept");
    // This replaces the mode, leaving no write bit for anyone. POSIX lets such a file be unlinked
    // or renamed over as long as its folder is writable, so the kReadOnly answers in kCases depend
    // on the file's own mode being looked at.
    fs::permissions(root_ / "game/ro.txt", fs::perms::owner_read | fs::perms::group_read);
    Write("outside/sentinel.txt", "sentinel");
    fs::create_directory_symlink(root_ / "outside", root_ / "game/LinkedFolder");
    fs::create_symlink(root_ / "outside/sentinel.txt", root_ / "game/link.txt");
    // Serves two purposes in kCases: as a path component that is not a folder (ENOTDIR), and as
    // the source of the Replace rows.
    Write("game/plain", "a file where a folder is asked for");
    platform::FileFailure failure;
    // The caller owns the returned pointer. The failure comes back through a separate argument
    // because, when holding fails, there is no folder to ask for LastFailure.
    folder_.reset(files_.HoldFolder(P("game").c_str(), &failure));
    ASSERT_NE(folder_, nullptr) << failure.osCode;
  }

  void TearDown() override {
    // The hold is let go before the base class tears down, while the tree it refers to is still in
    // place.
    folder_.reset();
    TempFolderTest::TearDown();
  }

  // Writes the text to a new file of that name and closes it.
  bool CreateWith(const char* name, const std::string& text) {
    FolderFile* file = folder_->CreateNew(name);
    // Nothing to close here, and LastFailure still describes the failed CreateNew, which callers
    // check.
    if (file == nullptr) return false;
    bool written = folder_->Write(file, text.data(), text.size());
    // Close stands first so that it runs even after a failed write; with the operands swapped, &&
    // would skip it and leave the file open. Either failure makes the result false.
    return folder_->Close(file) && written;
  }

  // Two checks catch different damage: the text shows an overwritten sentinel, the count shows
  // anything created or removed beside it. A file made through LinkedFolder, for instance, would
  // give 2 entries.
  void ExpectOutsideUntouched() const {
    EXPECT_EQ(Read(root_ / "outside/sentinel.txt"), "sentinel");
    size_t entries = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(root_ / "outside")) {
      (void)entry;
      ++entries;
    }
    EXPECT_EQ(entries, 1u);
  }

  // Declared before folder_ and therefore destroyed after it, so the file system outlives the
  // folder it handed out.
  platform::PosixFileSystem files_;
  std::unique_ptr<InstallFolder> folder_;
};

// One operation on the held game folder and what it must answer.
struct Case {
  const char* title;
  // A plain function pointer, so the lambdas in the table cannot capture; all they work on is the
  // folder passed in.
  bool (*run)(InstallFolder& folder);
  bool ok;
  FileError kind;  // after a failure
  // Read only when ok is false, as is kind. Signed like the errno constants, and cast where it is
  // compared.
  int osCode;
};

// A refused create returns false without calling Close on null. On success an empty file stays
// behind under the name.
bool CreateAndClose(InstallFolder& folder, const char* name) {
  FolderFile* file = folder.CreateNew(name);
  return file != nullptr && folder.Close(file);
}

// Where a link stands decides the answer: as the last component it is an entry that already exists
// (creating link.txt gives EEXIST), on the way it is refused (LinkedFolder\new.txt gives ELOOP).
// Rename must refuse a taken name, unlike POSIX rename(), which silently replaces a file; Replace
// is the operation that overwrites. ENOENT and ENOTDIR both count as kNotFound, so osCode is what
// tells a missing folder from a file in its place. Rows may change the tree freely, since it is
// rebuilt before each one.
const Case kCases[] = {
    {"create a new file", [](InstallFolder& f) { return CreateAndClose(f, "Data\\new.txt"); },
     true, FileError::kNone, 0},
    {"create over an existing file",
     [](InstallFolder& f) { return CreateAndClose(f, "Data\\old.txt"); }, false,
     FileError::kExists, EEXIST},
    {"create where the name is a link",
     [](InstallFolder& f) { return CreateAndClose(f, "link.txt"); }, false, FileError::kExists,
     EEXIST},
    {"create in a missing folder",
     [](InstallFolder& f) { return CreateAndClose(f, "Missing\\new.txt"); }, false,
     FileError::kNotFound, ENOENT},
    {"create through a linked folder",
     [](InstallFolder& f) { return CreateAndClose(f, "LinkedFolder\\new.txt"); }, false,
     FileError::kLink, ELOOP},
    {"create below a file", [](InstallFolder& f) { return CreateAndClose(f, "plain\\new.txt"); },
     false, FileError::kNotFound, ENOTDIR},
    {"create with forward slashes", [](InstallFolder& f) { return CreateAndClose(f, "Data/n.txt"); },
     true, FileError::kNone, 0},
    {"'..' component", [](InstallFolder& f) { return CreateAndClose(f, "Data\\..\\..\\x.txt"); },
     false, FileError::kOther, EINVAL},
    {"'..' alone", [](InstallFolder& f) { return f.MakeDir(".."); }, false, FileError::kOther,
     EINVAL},
    {"'.' component", [](InstallFolder& f) { return CreateAndClose(f, ".\\x.txt"); }, false,
     FileError::kOther, EINVAL},
    {"empty component", [](InstallFolder& f) { return CreateAndClose(f, "Data\\\\x.txt"); },
     false, FileError::kOther, EINVAL},
    {"leading separator", [](InstallFolder& f) { return CreateAndClose(f, "\\x.txt"); }, false,
     FileError::kOther, EINVAL},
    {"empty name", [](InstallFolder& f) { return CreateAndClose(f, ""); }, false,
     FileError::kOther, EINVAL},
    {"read a link", [](InstallFolder& f) { return f.OpenForRead("link.txt") != nullptr; }, false,
     FileError::kLink, ELOOP},
    {"read a missing file", [](InstallFolder& f) { return f.OpenForRead("none.txt") != nullptr; },
     false, FileError::kNotFound, ENOENT},
    {"read a folder", [](InstallFolder& f) { return f.OpenForRead("Data") != nullptr; }, false,
     FileError::kOther, EISDIR},
    {"make a folder", [](InstallFolder& f) { return f.MakeDir("Data\\Maps"); }, true,
     FileError::kNone, 0},
    {"make an existing folder", [](InstallFolder& f) { return f.MakeDir("Data"); }, false,
     FileError::kExists, EEXIST},
    {"make a folder at a link's name", [](InstallFolder& f) { return f.MakeDir("LinkedFolder"); },
     false, FileError::kExists, EEXIST},
    {"make a folder in a missing one", [](InstallFolder& f) { return f.MakeDir("A\\B"); }, false,
     FileError::kNotFound, ENOENT},
    {"make a folder through a link",
     [](InstallFolder& f) { return f.MakeDir("LinkedFolder\\B"); }, false, FileError::kLink,
     ELOOP},
    {"remove a folder that is not empty", [](InstallFolder& f) { return f.RemoveDir("Data"); },
     false, FileError::kExists, ENOTEMPTY},
    {"remove the folder a link points to",
     [](InstallFolder& f) { return f.RemoveDir("LinkedFolder"); }, false, FileError::kNotFound,
     ENOTDIR},
    {"rename to a free name",
     [](InstallFolder& f) { return f.Rename("Data\\old.txt", "moved.txt"); }, true,
     FileError::kNone, 0},
    {"rename to a taken name", [](InstallFolder& f) { return f.Rename("Data\\old.txt", "ro.txt"); },
     false, FileError::kExists, EEXIST},
    {"rename a missing file", [](InstallFolder& f) { return f.Rename("none.txt", "x.txt"); },
     false, FileError::kNotFound, ENOENT},
    {"rename into a linked folder",
     [](InstallFolder& f) { return f.Rename("Data\\old.txt", "LinkedFolder\\old.txt"); }, false,
     FileError::kLink, ELOOP},
    {"replace a file", [](InstallFolder& f) { return f.Replace("plain", "Data\\old.txt"); }, true,
     FileError::kNone, 0},
    {"replace a read-only file", [](InstallFolder& f) { return f.Replace("plain", "ro.txt"); },
     false, FileError::kReadOnly, EACCES},
    {"replace through a linked folder",
     [](InstallFolder& f) { return f.Replace("plain", "LinkedFolder\\sentinel.txt"); }, false,
     FileError::kLink, ELOOP},
    {"replace from a missing file", [](InstallFolder& f) { return f.Replace("none", "plain"); },
     false, FileError::kNotFound, ENOENT},
    {"remove a file", [](InstallFolder& f) { return f.Remove("Data\\old.txt"); }, true,
     FileError::kNone, 0},
    {"remove a read-only file", [](InstallFolder& f) { return f.Remove("ro.txt"); }, false,
     FileError::kReadOnly, EACCES},
    {"remove a missing file", [](InstallFolder& f) { return f.Remove("none.txt"); }, false,
     FileError::kNotFound, ENOENT},
    {"remove through a linked folder",
     [](InstallFolder& f) { return f.Remove("LinkedFolder\\sentinel.txt"); }, false,
     FileError::kLink, ELOOP},
    {"sync the held folder", [](InstallFolder& f) { return f.SyncFolder(""); }, true,
     FileError::kNone, 0},
    {"sync a folder below", [](InstallFolder& f) { return f.SyncFolder("Data"); }, true,
     FileError::kNone, 0},
    {"sync a linked folder", [](InstallFolder& f) { return f.SyncFolder("LinkedFolder"); }, false,
     FileError::kLink, ELOOP},
    {"flush the whole file system", [](InstallFolder& f) { return f.SyncAll(); }, true,
     FileError::kNone, 0},
};

TEST_F(PosixInstallFolderTest, EachOperationAnswersAsItShould) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.title);
    // A fresh game folder per case.
    TearDown();
    // The framework has already called SetUp once and will call TearDown once more at the end, so
    // tearing down first and setting up second keeps the pairs balanced.
    SetUp();
    EXPECT_EQ(c.run(*folder_), c.ok);
    // LastFailure is not examined after a success; kNone and 0 in those rows are only
    // placeholders.
    if (!c.ok) {
      EXPECT_EQ(folder_->LastFailure().kind, c.kind);
      EXPECT_EQ(folder_->LastFailure().osCode, static_cast<uint32_t>(c.osCode));
    }
    ExpectOutsideUntouched();
    // Checked after every row, so a refused Remove or Replace must also have left the read-only
    // file in place with its text.
    EXPECT_EQ(Read(root_ / "game/ro.txt"), "kept");
  }
}

TEST_F(PosixInstallFolderTest, BothWaysOfReachingAFolderAnswerAlike) {
  // The chain of openat calls must answer as openat2 does.
  int held = open(P("game").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  // Gives the two-component path something to open; SetUp makes Data but not Maps.
  fs::create_directories(root_ / "game/Data/Maps");
  struct Reach {
    const char* path;
    int error;  // 0: opened
  } const reaches[] = {{"Data", 0},           {"Data/Maps", 0},         {"LinkedFolder", ELOOP},
                       {"LinkedFolder/x", ELOOP}, {"Missing/x", ENOENT}, {"plain/x", ENOTDIR}};
  for (bool resolve : {true, false}) {
    // True selects openat2, false the component-by-component chain. Both run over the same held
    // descriptor and the same list, so a difference between them fails under its own trace.
    platform::FolderOpener opener(resolve);
    for (const Reach& reach : reaches) {
      SCOPED_TRACE(std::string(reach.path) + (resolve ? " with openat2" : " by the chain"));
      errno = 0;
      int folder = opener.OpenBelow(held, reach.path);
      // Folds both outcomes into one number: an opened folder counts as 0, otherwise errno is
      // taken at once, before another call can change it.
      EXPECT_EQ(folder >= 0 ? 0 : errno, reach.error);
      // A descriptor that was opened belongs to the caller.
      if (folder >= 0) close(folder);
    }
  }
  close(held);
}

TEST_F(PosixInstallFolderTest, WrittenBytesLandUnderTheName) {
  ASSERT_TRUE(folder_->MakeDir("Data\\Maps"));
  ASSERT_TRUE(CreateWith("Data\\Maps\\Harbour.map", std::string(10241, 'h')));
  EXPECT_EQ(Read(root_ / "game/Data/Maps/Harbour.map"), std::string(10241, 'h'));
  FolderFile* file = folder_->OpenForRead("Data\\Maps\\Harbour.map");
  ASSERT_NE(file, nullptr);
  // Larger than the 10241 bytes written, so surplus bytes would be read and make the comparison
  // fail. It also leaves 9759 bytes of room for the last read, which must return 0 to signal the
  // end of the file.
  std::string back(20000, '\0');
  // A read may deliver less than asked, so total gathers the pieces. A failed read also ends the
  // loop, and the short total then fails the comparison.
  size_t got = 0, total = 0;
  while (folder_->Read(file, &back[total], back.size() - total, &got) && got > 0) total += got;
  EXPECT_TRUE(folder_->Close(file));
  EXPECT_EQ(back.substr(0, total), std::string(10241, 'h'));
}

TEST_F(PosixInstallFolderTest, LookTellsWhatIsThereWithoutFollowing) {
  struct Expected {
    const char* name;
    // Finding nothing is a successful answer with kNone, even when the parent folder is missing.
    // Only a link on the way makes Look fail.
    bool ok;
    EntryKind kind;
    bool readOnly;
    // The length for files ("old" is 3, "kept" is 4); folders and links must report 0 rather than
    // a size of their own.
    uint64_t size;
  } const looks[] = {
      {"Data\\old.txt", true, EntryKind::kFile, false, 3},
      {"ro.txt", true, EntryKind::kFile, true, 4},
      {"Data", true, EntryKind::kFolder, false, 0},
      {"link.txt", true, EntryKind::kLink, false, 0},
      {"none.txt", true, EntryKind::kNone, false, 0},
      {"Missing\\none.txt", true, EntryKind::kNone, false, 0},
      {"LinkedFolder\\sentinel.txt", false, EntryKind::kNone, false, 0},
  };
  for (const Expected& e : looks) {
    SCOPED_TRACE(e.name);
    EntryInfo info;
    EXPECT_EQ(folder_->Look(e.name, &info), e.ok);
    EXPECT_EQ(info.kind, e.kind);
    EXPECT_EQ(info.readOnly, e.readOnly);
    EXPECT_EQ(info.size, e.size);
  }
  // The last row is the only one that fails, so this is its failure; a failing row added after it
  // would change what is tested here.
  EXPECT_EQ(folder_->LastFailure().kind, FileError::kLink);
}

TEST_F(PosixInstallFolderTest, RemovingALinkLeavesWhatItPointsTo) {
  EXPECT_TRUE(folder_->Remove("link.txt"));
  // is_symlink examines the name itself, whereas exists would follow a link to its target.
  EXPECT_FALSE(fs::is_symlink(root_ / "game/link.txt"));
  ExpectOutsideUntouched();
}

TEST_F(PosixInstallFolderTest, FoldersTheRunMadeRenamedOrRemovedAreReachedAsTheyNowAre) {
  ASSERT_TRUE(folder_->MakeDir("A"));
  ASSERT_TRUE(folder_->MakeDir("A\\B"));
  ASSERT_TRUE(CreateWith("A\\B\\one.txt", "1"));
  // Creating one.txt has just reached A\B, so anything remembered under the old path is now out of
  // date.
  ASSERT_TRUE(folder_->Rename("A", "C"));
  ASSERT_TRUE(CreateWith("C\\B\\two.txt", "2"));
  // If the old path still led to the folder reached earlier, this file would land in C\B instead
  // of being refused.
  EXPECT_FALSE(CreateWith("A\\B\\three.txt", "3"));
  EXPECT_EQ(folder_->LastFailure().kind, FileError::kNotFound);
  EXPECT_EQ(Read(root_ / "game/C/B/one.txt"), "1");
  EXPECT_EQ(Read(root_ / "game/C/B/two.txt"), "2");

  ASSERT_TRUE(folder_->Remove("C\\B\\one.txt"));
  ASSERT_TRUE(folder_->Remove("C\\B\\two.txt"));
  // The two files had to go first, as RemoveDir refuses a folder that is not empty.
  ASSERT_TRUE(folder_->RemoveDir("C\\B"));
  // Same name but a new directory. A descriptor kept from the removed one could not take new
  // files, so the create below works only if the folder is opened afresh.
  ASSERT_TRUE(folder_->MakeDir("C\\B"));
  ASSERT_TRUE(CreateWith("C\\B\\four.txt", "4"));
  EXPECT_EQ(Read(root_ / "game/C/B/four.txt"), "4");
}

TEST_F(PosixInstallFolderTest, MoreFoldersThanItKeepsStillLandRight) {
  // Twice as many folders as descriptors kept, visited twice in turn, and
  // renames whose two folders are the oldest and the newest.
  for (int i = 0; i < 64; ++i) {
    ASSERT_TRUE(folder_->MakeDir(("F" + std::to_string(i)).c_str()));
  }
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 64; ++i) {
      std::string folder = "F" + std::to_string(i);
      std::string name = folder + "\\r" + std::to_string(round);
      // The file's text is its own original name, so the check at the end can tell where each file
      // came from, not merely that one arrived.
      ASSERT_TRUE(CreateWith(name.c_str(), name)) << name;
      // The shift by 33 wraps around: F0 goes to F33, and F40 to F9 (73 % 64). Source number and
      // round in the new name keep the files of both rounds apart.
      std::string moved = "F" + std::to_string((i + 33) % 64) + "\\m" + std::to_string(i) + "-" +
                          std::to_string(round);
      ASSERT_TRUE(folder_->Rename(name.c_str(), moved.c_str())) << moved;
    }
  }
  for (int i = 0; i < 64; ++i) {
    for (int round = 0; round < 2; ++round) {
      std::string moved = "game/F" + std::to_string((i + 33) % 64) + "/m" + std::to_string(i) +
                          "-" + std::to_string(round);
      // The expected text keeps the backslash because it is the name as passed to CreateNew, not a
      // path on disk.
      EXPECT_EQ(Read(root_ / moved), "F" + std::to_string(i) + "\\r" + std::to_string(round));
    }
  }
}

TEST_F(PosixInstallFolderTest, AFolderSwappedForALinkAfterItWasHeldIsNeverLeft) {
  // Data reached once; then swapped for a link to outside/. Writes go on
  // into the folder reached (now Data.moved), never through the link.
  ASSERT_TRUE(CreateWith("Data\\first.txt", "1"));
  // Done behind the held folder's back, not through its Rename, so folder_ gets no notice that the
  // name Data now means something else.
  fs::rename(root_ / "game/Data", root_ / "game/Data.moved");
  fs::create_directory_symlink(root_ / "outside", root_ / "game/Data");
  ASSERT_TRUE(CreateWith("Data\\second.txt", "2"));
  ExpectOutsideUntouched();
  EXPECT_EQ(Read(root_ / "game/Data.moved/second.txt"), "2");
  // A fresh hold sees the link and refuses it.
  platform::FileFailure failure;
  // A second hold has not reached Data before, so it must resolve the name now and meets the link.
  std::unique_ptr<InstallFolder> fresh(files_.HoldFolder(P("game").c_str(), &failure));
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->CreateNew("Data\\third.txt"), nullptr);
  EXPECT_EQ(fresh->LastFailure().kind, FileError::kLink);
  ExpectOutsideUntouched();
}

TEST_F(PosixInstallFolderTest, TheHeldFolderMayBeReachedThroughALink) {
  // Links are refused only below the held folder. The path given to HoldFolder is the user's
  // choice of place, and a link there is followed.
  fs::create_directory_symlink(root_ / "game", root_ / "chosen");
  platform::FileFailure failure;
  std::unique_ptr<InstallFolder> held(files_.HoldFolder(P("chosen").c_str(), &failure));
  ASSERT_NE(held, nullptr);
  FolderFile* file = held->CreateNew("through.txt");
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(held->Close(file));
  EXPECT_TRUE(fs::exists(root_ / "game/through.txt"));
}

TEST_F(PosixInstallFolderTest, HoldingAMissingFolderTellsWhy) {
  platform::FileFailure failure;
  EXPECT_EQ(files_.HoldFolder(P("none").c_str(), &failure), nullptr);
  EXPECT_EQ(failure.kind, FileError::kNotFound);
  EXPECT_EQ(failure.osCode, static_cast<uint32_t>(ENOENT));
  // The same struct is reused, so the second failure must overwrite the first: the kind stays
  // kNotFound while the errno changes from ENOENT to ENOTDIR.
  EXPECT_EQ(files_.HoldFolder(P("game/plain").c_str(), &failure), nullptr);
  EXPECT_EQ(failure.kind, FileError::kNotFound);
  EXPECT_EQ(failure.osCode, static_cast<uint32_t>(ENOTDIR));
}

// Run as a user without rights (root bypasses permissions): the child
// reports the kind and errno of creating a file in a folder it may not
// write.
TEST_F(PosixInstallFolderTest, NoRightsIsDeniedWithItsErrno) {
  fs::create_directory(root_ / "game/Locked");
  fs::permissions(root_ / "game/Locked", fs::perms::owner_read | fs::perms::owner_exec |
                                             fs::perms::group_read | fs::perms::group_exec |
                                             fs::perms::others_read | fs::perms::others_exec);
  // The unprivileged user must be able to pass through the temporary root; otherwise holding game
  // would already fail and the create would not be reached.
  chmod(root_.c_str(), 0755);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Rights are dropped in the child alone, so the parent can still clean up. When the tests do
    // not run as root, the current user already lacks the write permission.
    if (geteuid() == 0 && setuid(65534) != 0) _exit(10);
    // A new file system and hold are made after the change of user, so nothing opened with the
    // parent's rights is used.
    platform::PosixFileSystem files;
    platform::FileFailure failure;
    std::unique_ptr<InstallFolder> held(files.HoldFolder(P("game").c_str(), &failure));
    if (held == nullptr) _exit(11);
    if (held->CreateNew("Locked\\x.txt") != nullptr) _exit(12);
    platform::FileFailure denied = held->LastFailure();
    // _exit ends the child without running the fixture's teardown, which would remove the tree
    // under the parent. The codes 10 to 13 name the step that failed.
    _exit(denied.kind == FileError::kDenied && denied.osCode == EACCES ? 0 : 13);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Separates a child that crashed from one that reported a code, since the exit status means
  // something only after a normal exit.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// EACCES maps to kDenied here, yet the read-only rows in kCases expect kReadOnly with the same
// errno. That kind therefore needs more than this function's errno mapping.
TEST(FileErrorOfErrnoTest, EachErrnoHasItsKind) {
  struct Pair {
    int error;
    FileError kind;
  } const pairs[] = {{ENOENT, FileError::kNotFound}, {EEXIST, FileError::kExists},
                     {EACCES, FileError::kDenied},   {EPERM, FileError::kDenied},
                     {ENOSPC, FileError::kNoSpace},  {EDQUOT, FileError::kNoSpace},
                     {ELOOP, FileError::kLink},      {ENOMEM, FileError::kNoMemory},
                     {EIO, FileError::kOther}};
  for (const Pair& p : pairs) {
    EXPECT_EQ(platform::FileErrorOfErrno(p.error), p.kind) << p.error;
  }
}

}  // namespace
