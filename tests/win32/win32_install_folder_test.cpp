// The Windows install folder, over both code pages a name may be in: each
// operation's success and failures with the failure's kind and
// GetLastError(); the held folder and the folders on the way held against
// renaming and removal; reparse points on the way refused; an 8.3 alias
// never written, replaced, renamed or removed through.
#include "platform/win32/win32_install_folder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/win32_file_system.h"
#include "tests/win32/temp_folder.h"

namespace {

using platform::EntryInfo;
using platform::EntryKind;
using platform::FileError;
using platform::FolderFile;
using platform::InstallFolder;
using platform::PathCodePage;

class Win32InstallFolderTest : public ::testing::TestWithParam<PathCodePage> {
 protected:
  // game<n> holds Data\old.txt, a read-only ro.txt and a plain file;
  // outside holds a sentinel that nothing may touch.
  void SetUp() override {
    ASSERT_FALSE(temp.Path().empty());
    ASSERT_TRUE(CreateDirectoryA((temp / "outside").c_str(), nullptr));
    ASSERT_TRUE(WriteWholeFile(temp / "outside\\sentinel.txt", "sentinel"));
    MakeGame();
  }
  // A fresh game folder (game0, game1, ...), held.
  void MakeGame() {
    folder.reset();
    ++games_;
    ASSERT_TRUE(CreateDirectoryA(Game().c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((Game() + "\\Data").c_str(), nullptr));
    ASSERT_TRUE(WriteWholeFile(Game() + "\\Data\\old.txt", "old"));
    ASSERT_TRUE(WriteWholeFile(Game() + "\\ro.txt", "kept"));
    ASSERT_TRUE(SetFileAttributesA((Game() + "\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(WriteWholeFile(Game() + "\\plain", "a file"));
    Hold(Game());
  }
  // The temporary folder's removal clears read-only attributes itself.
  void TearDown() override { folder.reset(); }

  std::string Game() const { return temp / ("game" + std::to_string(games_)); }

  void Hold(const std::string& path) {
    folder.reset();
    platform::FileFailure failure;
    folder.reset(files.HoldFolder(path.c_str(), &failure));
    ASSERT_NE(folder, nullptr) << failure.osCode;
  }

  bool CreateWith(const char* name, const std::string& text) {
    FolderFile* file = folder->CreateNew(name);
    if (file == nullptr) return false;
    bool written = folder->Write(file, text.data(), text.size());
    return folder->Close(file) && written;
  }

  void ExpectOutsideUntouched() const {
    EXPECT_EQ(ReadWholeFile(temp / "outside\\sentinel.txt"), "sentinel");
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((temp / "outside\\*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    int entries = 0;
    do {
      ++entries;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    EXPECT_EQ(entries, 3) << "., .. and the sentinel";
  }

  void ExpectFailure(FileError kind, DWORD osCode) const {
    EXPECT_EQ(folder->LastFailure().kind, kind);
    EXPECT_EQ(folder->LastFailure().osCode, osCode);
  }

  platform::Win32FileSystem files{GetParam()};
  TempFolder temp;
  int games_ = 0;
  std::unique_ptr<InstallFolder> folder;
};

struct Case {
  const char* title;
  bool (*run)(InstallFolder& folder);
  bool ok;
  FileError kind;
  DWORD osCode;
};

std::wstring Wide(const std::string& text) {
  std::wstring wide;
  for (char c : text) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return wide;
}

bool CreateAndClose(InstallFolder& folder, const char* name) {
  FolderFile* file = folder.CreateNew(name);
  return file != nullptr && folder.Close(file);
}

const Case kCases[] = {
    {"create a new file", [](InstallFolder& f) { return CreateAndClose(f, "Data\\new.txt"); },
     true, FileError::kNone, 0},
    {"create over an existing file",
     [](InstallFolder& f) { return CreateAndClose(f, "Data\\old.txt"); }, false,
     FileError::kExists, ERROR_FILE_EXISTS},
    {"create in a missing folder",
     [](InstallFolder& f) { return CreateAndClose(f, "Missing\\new.txt"); }, false,
     FileError::kNotFound, ERROR_FILE_NOT_FOUND},
    {"create below a file", [](InstallFolder& f) { return CreateAndClose(f, "plain\\new.txt"); },
     false, FileError::kNotFound, ERROR_DIRECTORY},
    {"create with forward slashes", [](InstallFolder& f) { return CreateAndClose(f, "Data/n.txt"); },
     true, FileError::kNone, 0},
    {"'..' component", [](InstallFolder& f) { return CreateAndClose(f, "Data\\..\\..\\x.txt"); },
     false, FileError::kOther, ERROR_INVALID_NAME},
    {"'.' component", [](InstallFolder& f) { return CreateAndClose(f, ".\\x.txt"); }, false,
     FileError::kOther, ERROR_INVALID_NAME},
    {"empty component", [](InstallFolder& f) { return CreateAndClose(f, "Data\\\\x.txt"); },
     false, FileError::kOther, ERROR_INVALID_NAME},
    {"a drive in the name", [](InstallFolder& f) { return CreateAndClose(f, "C:\\x.txt"); },
     false, FileError::kOther, ERROR_INVALID_NAME},
    {"a final full stop", [](InstallFolder& f) { return CreateAndClose(f, "Data."); }, false,
     FileError::kOther, ERROR_INVALID_NAME},
    {"a wildcard", [](InstallFolder& f) { return CreateAndClose(f, "Data\\*"); }, false,
     FileError::kOther, ERROR_INVALID_NAME},
    {"read a missing file", [](InstallFolder& f) { return f.OpenForRead("none.txt") != nullptr; },
     false, FileError::kNotFound, ERROR_FILE_NOT_FOUND},
    {"read a folder", [](InstallFolder& f) { return f.OpenForRead("Data") != nullptr; }, false,
     FileError::kOther, ERROR_DIRECTORY},
    {"make a folder", [](InstallFolder& f) { return f.MakeDir("Data\\Maps"); }, true,
     FileError::kNone, 0},
    {"make an existing folder", [](InstallFolder& f) { return f.MakeDir("Data"); }, false,
     FileError::kExists, ERROR_ALREADY_EXISTS},
    {"make a folder in a missing one", [](InstallFolder& f) { return f.MakeDir("A\\B"); }, false,
     FileError::kNotFound, ERROR_FILE_NOT_FOUND},
    {"remove a folder that is not empty", [](InstallFolder& f) { return f.RemoveDir("Data"); },
     false, FileError::kExists, ERROR_DIR_NOT_EMPTY},
    {"rename to a free name",
     [](InstallFolder& f) { return f.Rename("Data\\old.txt", "moved.txt"); }, true,
     FileError::kNone, 0},
    {"rename to a taken name", [](InstallFolder& f) { return f.Rename("Data\\old.txt", "plain"); },
     false, FileError::kExists, ERROR_ALREADY_EXISTS},
    {"rename a missing file", [](InstallFolder& f) { return f.Rename("none.txt", "x.txt"); },
     false, FileError::kNotFound, ERROR_FILE_NOT_FOUND},
    {"replace a file", [](InstallFolder& f) { return f.Replace("plain", "Data\\old.txt"); }, true,
     FileError::kNone, 0},
    {"replace a read-only file", [](InstallFolder& f) { return f.Replace("plain", "ro.txt"); },
     false, FileError::kReadOnly, ERROR_ACCESS_DENIED},
    {"replace from a missing file", [](InstallFolder& f) { return f.Replace("none", "plain"); },
     false, FileError::kNotFound, ERROR_FILE_NOT_FOUND},
    {"remove a file", [](InstallFolder& f) { return f.Remove("Data\\old.txt"); }, true,
     FileError::kNone, 0},
    {"remove a read-only file", [](InstallFolder& f) { return f.Remove("ro.txt"); }, false,
     FileError::kReadOnly, ERROR_ACCESS_DENIED},
    {"remove a missing file", [](InstallFolder& f) { return f.Remove("none.txt"); }, false,
     FileError::kNotFound, ERROR_FILE_NOT_FOUND},
};

TEST_P(Win32InstallFolderTest, EachOperationAnswersAsItShould) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.title);
    MakeGame();
    EXPECT_EQ(c.run(*folder), c.ok);
    if (!c.ok) ExpectFailure(c.kind, c.osCode);
    ExpectOutsideUntouched();
    EXPECT_EQ(ReadWholeFile(Game() + "\\ro.txt"), "kept");
  }
}

TEST_P(Win32InstallFolderTest, WrittenBytesLandUnderTheNameAndReadBack) {
  ASSERT_TRUE(folder->MakeDir("Data\\Maps"));
  ASSERT_TRUE(CreateWith("Data\\Maps\\Harbour.map", std::string(10241, 'h')));
  EXPECT_EQ(ReadWholeFile(Game() + "\\Data\\Maps\\Harbour.map"), std::string(10241, 'h'));
  FolderFile* file = folder->OpenForRead("data\\MAPS\\harbour.MAP");
  ASSERT_NE(file, nullptr);
  std::string back(20000, '\0');
  size_t got = 0, total = 0;
  while (folder->Read(file, &back[total], back.size() - total, &got) && got > 0) total += got;
  EXPECT_TRUE(folder->Close(file));
  EXPECT_EQ(back.substr(0, total), std::string(10241, 'h'));
}

// Files closed by CloseDurable, more than wait in the flushers' ring at
// once, are flushed and closed by the time WaitDurable returns: each has
// its bytes, and none is still open (a file open without delete sharing
// could be neither renamed nor removed). So are those handed when the
// folder is destroyed without a wait.
TEST_P(Win32InstallFolderTest, FilesClosedDurableAreClosedOnceWaitedFor) {
  auto hand = [this](const std::string& prefix, int count) {
    for (int i = 0; i < count; ++i) {
      std::string name = prefix + std::to_string(i) + ".dat";
      FolderFile* file = folder->CreateNew(name.c_str());
      ASSERT_NE(file, nullptr) << name;
      std::string text(100 + i, static_cast<char>('a' + i % 26));
      ASSERT_TRUE(folder->Write(file, text.data(), text.size()));
      ASSERT_TRUE(folder->CloseDurable(file)) << name;
    }
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::string prefix = "Data\\r" + std::to_string(round) + "_";
    hand(prefix, 150);
    size_t failed = 99;
    ASSERT_TRUE(folder->WaitDurable(&failed)) << folder->LastFailure().osCode;
    // The last handed first: it is flushed last.
    for (int i = 149; i >= 0; --i) {
      std::string name = prefix + std::to_string(i) + ".dat";
      EXPECT_TRUE(folder->Rename(name.c_str(), (name + ".moved").c_str())) << name;
      EXPECT_EQ(ReadWholeFile(Game() + "\\" + name + ".moved"),
                std::string(100 + i, static_cast<char>('a' + i % 26)));
    }
  }
  hand("Data\\last", 80);
  folder.reset();
  for (int i = 0; i < 80; ++i) {
    std::string path = Game() + "\\Data\\last" + std::to_string(i) + ".dat";
    EXPECT_TRUE(DeleteFileA(path.c_str())) << path << " " << GetLastError();
  }
}

TEST_P(Win32InstallFolderTest, LookTellsWhatIsThere) {
  struct Expected {
    const char* name;
    EntryKind kind;
    bool readOnly;
    uint64_t size;
  } const looks[] = {
      {"Data\\old.txt", EntryKind::kFile, false, 3}, {"ro.txt", EntryKind::kFile, true, 4},
      {"Data", EntryKind::kFolder, false, 0},         {"none.txt", EntryKind::kNone, false, 0},
      {"Missing\\none.txt", EntryKind::kNone, false, 0},
  };
  for (const Expected& e : looks) {
    SCOPED_TRACE(e.name);
    EntryInfo info;
    EXPECT_TRUE(folder->Look(e.name, &info));
    EXPECT_EQ(info.kind, e.kind);
    EXPECT_EQ(info.readOnly, e.readOnly);
    EXPECT_EQ(info.size, e.size);
  }
}

// While held, neither the game folder nor a folder reached below it can be
// renamed or removed by anyone; once the InstallFolder is gone, both can.
TEST_P(Win32InstallFolderTest, HeldFoldersCannotBeRenamedOrRemoved) {
  ASSERT_TRUE(CreateWith("Data\\new.txt", "x"));
  ASSERT_TRUE(CreateDirectoryA((Game() + "\\Empty").c_str(), nullptr));
  EntryInfo info;
  ASSERT_TRUE(folder->Look("Empty\\probe.txt", &info));  // reaches Empty and holds it
  EXPECT_FALSE(MoveFileA(Game().c_str(), (temp / "moved").c_str()));
  EXPECT_FALSE(MoveFileA((Game() + "\\Data").c_str(), (temp / "outside\\Data").c_str()));
  EXPECT_FALSE(MoveFileA((Game() + "\\Data").c_str(), (Game() + "\\Data2").c_str()));
  EXPECT_FALSE(RemoveDirectoryA((Game() + "\\Empty").c_str()));
  EXPECT_TRUE(FileExists(Game() + "\\Data\\new.txt"));
  ExpectOutsideUntouched();
  folder.reset();
  EXPECT_TRUE(RemoveDirectoryA((Game() + "\\Empty").c_str()));
  EXPECT_TRUE(MoveFileA(Game().c_str(), (temp / "moved").c_str()));
  MoveFileA((temp / "moved").c_str(), Game().c_str());
}

TEST_P(Win32InstallFolderTest, FoldersTheRunMadeCanBeRenamedAndRemovedThroughIt) {
  ASSERT_TRUE(folder->MakeDir("A"));
  ASSERT_TRUE(folder->MakeDir("A\\B"));
  ASSERT_TRUE(CreateWith("A\\B\\one.txt", "1"));
  ASSERT_TRUE(folder->Rename("A", "C")) << folder->LastFailure().osCode;
  ASSERT_TRUE(CreateWith("C\\B\\two.txt", "2"));
  EXPECT_FALSE(CreateWith("A\\B\\three.txt", "3"));
  EXPECT_EQ(folder->LastFailure().kind, FileError::kNotFound);
  EXPECT_EQ(ReadWholeFile(Game() + "\\C\\B\\one.txt"), "1");
  ASSERT_TRUE(folder->Remove("C\\B\\one.txt"));
  ASSERT_TRUE(folder->Remove("C\\B\\two.txt"));
  ASSERT_TRUE(folder->RemoveDir("C\\B")) << folder->LastFailure().osCode;
  ASSERT_TRUE(folder->MakeDir("c\\b"));
  ASSERT_TRUE(CreateWith("C\\B\\four.txt", "4"));
  EXPECT_EQ(ReadWholeFile(Game() + "\\C\\B\\four.txt"), "4");
}

TEST_P(Win32InstallFolderTest, HoldingAMissingFolderOrAFileTellsWhy) {
  platform::FileFailure failure;
  EXPECT_EQ(files.HoldFolder((Game() + "\\none").c_str(), &failure), nullptr);
  EXPECT_EQ(failure.kind, FileError::kNotFound);
  EXPECT_EQ(failure.osCode, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(files.HoldFolder((Game() + "\\plain").c_str(), &failure), nullptr);
  EXPECT_EQ(failure.kind, FileError::kNotFound);
  EXPECT_EQ(failure.osCode, static_cast<uint32_t>(ERROR_DIRECTORY));
}

// More folders than the table of held ones starts with, each reached again
// after others, in an order that is not the one they were made in.
TEST_P(Win32InstallFolderTest, ManyFoldersHeldAtOnceStillLandRight) {
  for (int i = 0; i < 40; ++i) {
    std::string name = "F" + std::to_string(i);
    ASSERT_TRUE(folder->MakeDir(name.c_str()));
    ASSERT_TRUE(folder->MakeDir((name + "\\Sub").c_str()));
  }
  for (int i = 0; i < 40; ++i) {
    std::string name = "F" + std::to_string((i * 7) % 40) + "\\Sub\\file.txt";
    ASSERT_TRUE(CreateWith(name.c_str(), name)) << name;
    std::string moved = "F" + std::to_string((i * 7 + 1) % 40) + "\\moved" + std::to_string(i);
    ASSERT_TRUE(folder->Rename(name.c_str(), moved.c_str())) << moved;
    EXPECT_EQ(ReadWholeFile(Game() + "\\" + moved), name);
  }
}

// The short name Windows (and Wine) gives a long one: abcdefghij.txt is also
// ABCDEF~1.TXT or the like. A name that is that alias must reach nothing.
TEST_P(Win32InstallFolderTest, AShortNameAliasIsNeverWrittenThrough) {
  const std::string longPath = Game() + "\\abcdefghij.txt";
  ASSERT_TRUE(WriteWholeFile(longPath, "the player's file"));
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(longPath.c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  FindClose(search);
  std::string alias = found.cAlternateFileName;
  if (alias.empty()) {
    char shortPath[MAX_PATH];
    DWORD length = GetShortPathNameA(longPath.c_str(), shortPath, MAX_PATH);
    std::string full(shortPath, length < MAX_PATH ? length : 0);
    alias = full.substr(full.find_last_of('\\') + 1);
  }
  if (alias.empty() || alias == "abcdefghij.txt") GTEST_SKIP() << "no short names here";
  ASSERT_TRUE(FileExists(Game() + "\\" + alias)) << alias << " reaches the long file";
  ASSERT_TRUE(WriteWholeFile(Game() + "\\entry.vhpart", "the archive's file"));

  const char* name = alias.c_str();
  EXPECT_FALSE(folder->Replace("entry.vhpart", name));
  ExpectFailure(FileError::kOtherName, 0);
  EXPECT_EQ(folder->CreateNew(name), nullptr);
  ExpectFailure(FileError::kOtherName, 0);
  EXPECT_FALSE(folder->Remove(name));
  ExpectFailure(FileError::kOtherName, 0);
  EXPECT_FALSE(folder->Rename(name, "elsewhere.txt"));
  ExpectFailure(FileError::kOtherName, 0);
  EXPECT_EQ(folder->OpenForRead(name), nullptr);
  ExpectFailure(FileError::kOtherName, 0);
  EntryInfo info;
  EXPECT_FALSE(folder->Look(name, &info));
  ExpectFailure(FileError::kOtherName, 0);
  EXPECT_EQ(ReadWholeFile(longPath), "the player's file");
  EXPECT_EQ(ReadWholeFile(Game() + "\\entry.vhpart"), "the archive's file");

  // The long name itself, in any case, is the file named.
  EXPECT_TRUE(folder->Replace("entry.vhpart", "ABCDEFGHIJ.TXT"));
  EXPECT_EQ(ReadWholeFile(longPath), "the archive's file");
}

// A link or junction on the way. Wine makes folder links with
// CreateSymbolicLinkW where the prefix allows it; the build also makes a
// host link that Wine shows as a reparse point (VH_LINK_FIXTURE: a folder
// with "target" and a link "link" to it).
TEST_P(Win32InstallFolderTest, AReparsePointOnTheWayIsRefused) {
  const std::wstring link = Wide(Game() + "\\Linked"), outside = Wide(temp / "outside");
  // Wine 8 answers success and makes nothing: the link is looked for.
  bool made = CreateSymbolicLinkW(link.c_str(), outside.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) != 0 &&
              GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
  if (made) {
    EXPECT_FALSE(CreateWith("Linked\\x.txt", "x"));
    ExpectFailure(FileError::kLink, 0);
    EXPECT_FALSE(folder->MakeDir("Linked\\Sub"));
    ExpectFailure(FileError::kLink, 0);
    EntryInfo info;
    ASSERT_TRUE(folder->Look("Linked", &info));
    EXPECT_EQ(info.kind, EntryKind::kLink);
    ExpectOutsideUntouched();
    RemoveDirectoryW(link.c_str());
  }
  const char* fixture = std::getenv("VH_LINK_FIXTURE");
  if (fixture == nullptr || !FileExists(fixture)) {
    if (!made) GTEST_SKIP() << "no link can be made here";
    return;
  }
  Hold(fixture);
  EXPECT_FALSE(CreateWith("link\\x.txt", "x"));
  ExpectFailure(FileError::kLink, 0);
  EXPECT_FALSE(FileExists(std::string(fixture) + "\\target\\x.txt"));
}


// A thread swaps Data for a link to outside\ and back in a tight loop while
// the install folder, held afresh each round, writes below Data: once Data
// is held the swap fails (a sharing violation); before that, a link found
// on the way is refused. The outside folder is never touched. It needs a
// system that makes folder links: Wine 8 answers CreateSymbolicLinkW with
// success and makes nothing (and moves a host link's target, not the link).
TEST_P(Win32InstallFolderTest, SwapsOfAFolderOnTheWayNeverRedirectAWrite) {
  const std::wstring data = Wide(Game() + "\\Data"), aside = data + L".aside";
  const std::wstring probe = data + L".probe", outside = Wide(temp / "outside");
  if (CreateSymbolicLinkW(probe.c_str(), outside.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) == 0 ||
      GetFileAttributesW(probe.c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "no folder link can be made here";
  }
  RemoveDirectoryW(probe.c_str());
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop.load()) {
      if (MoveFileExW(data.c_str(), aside.c_str(), 0) == 0) continue;
      if (CreateSymbolicLinkW(data.c_str(), outside.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) != 0) {
        RemoveDirectoryW(data.c_str());
      }
      MoveFileExW(aside.c_str(), data.c_str(), 0);
    }
  });
  std::vector<std::string> done;
  DWORD start = GetTickCount();
  for (int round = 0; GetTickCount() - start < 2000 && round < 2000; ++round) {
    Hold(Game());
    std::string name = "Data\\r" + std::to_string(round) + ".txt";
    if (CreateWith(name.c_str(), name)) done.push_back(name);
  }
  stop = true;
  swapper.join();
  folder.reset();
  ExpectOutsideUntouched();
  for (const std::string& name : done) EXPECT_EQ(ReadWholeFile(Game() + "\\" + name), name);
  EXPECT_GT(done.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(CodePages, Win32InstallFolderTest,
                         ::testing::Values(PathCodePage::kAnsi, PathCodePage::kUtf8),
                         [](const ::testing::TestParamInfo<PathCodePage>& info) {
                           return info.param == PathCodePage::kAnsi ? "Ansi" : "Utf8";
                         });

}  // namespace
