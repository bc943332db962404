// The checks made before an update writes anything: the room it needs on
// the game's drive (its temporary copies included), a running game, and
// how the player's Retry and Cancel end them. Run over a real temporary
// folder through the fault double, which tells the free space and the
// files in use as each test says.
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive/install_space.h"
#include "archive_fixture.h"
#include "platform/doubles/fake_registry.h"
#include "platform/doubles/scoped_platform.h"
#include "shell/install_checks.h"
#include "shell/run_update.h"
#include "shell/size_text.h"

namespace {

using platform::Prompt;

constexpr char kCaption[] = "\"Varnholt\" Updater";
constexpr char kGameRunning[] =
    "Varnholt.exe is in use: the game seems to be running.\n\n"
    "Close the game, then press Retry. Cancel installs nothing.";

// Both figures come in already formatted with their unit, such as "12 kB", so a comparison with
// this text checks the rounding as well as the wording.
std::string NoRoomText(const std::string& needed, const std::string& free) {
  return "There is not enough free space for the update on the game's "
         "drive.\n\nNeeded: " + needed + "\nFree: " + free +
         "\n\nMake room, then press Retry. Cancel installs nothing.";
}

class InstallChecksTest : public ExtractionTest {
 protected:
  // The game folder that the location finds: a real, empty one.
  void SetUp() override {
    ExtractionTest::SetUp();
    root_ = std::filesystem::temp_directory_path() /
            ("vh-checks-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(root_);
    previousFolder_ = std::filesystem::current_path();
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::current_path(previousFolder_, ignored);
    std::filesystem::remove_all(root_, ignored);
    ExtractionTest::TearDown();
  }
  std::filesystem::path root_;
  std::filesystem::path previousFolder_;
  // Makes `archive` the update that the checks read.
  void UseArchive(const std::vector<unsigned char>& archive) {
    archive_ = archive;
    resources_.SetArchive(archive_.data(), static_cast<uint32_t>(archive_.size()));
  }
  // Empties the folder, for one more case in the same test.
  void Reset() {
    tree_.clear();
  }
  std::vector<unsigned char> archive_;
};

struct Sized {
  const char* name;
  int32_t size;  // negative for a folder
};

// The room needed while the files are staged: every new file beside every
// old one until the commit; sizes in 4 KiB units.
TEST_F(InstallChecksTest, TheRoomNeededIsTheFullestTheDriveGets) {
  struct Case {
    const char* name;
    std::vector<Sized> entries;
    std::vector<Sized> old;  // already in the folder
    uint64_t needed;
  } cases[] = {
      {"new files, each in whole units", {{"a", 5000}, {"b", 100}, {"c", 0}}, {}, 12288},
      {"a folder counts nothing", {{"Data", -1}, {"Data\\a", 4096}}, {}, 4096},
      {"a smaller copy still needs its temporary copy", {{"a", 5000}}, {{"a", 20000}}, 8192},
      {"growth of the files before adds to each temporary copy",
       {{"a", 40960}, {"c", 4096}}, {{"c", 40960}}, 45056},
      {"an old copy's room is not given back before the commit",
       {{"a", 4096}, {"b", 40000}}, {{"a", 40960}}, 45056},
      {"a file grown in place", {{"a", 9000}}, {{"a", 5000}}, 12288},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    for (const Sized& o : c.old) WriteDest(o.name, std::string(o.size, 'o'));
    std::vector<ArchiveEntry> entries(c.entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      entries[i].SetName(c.entries[i].name);
      entries[i].size = c.entries[i].size;
    }
    EXPECT_EQ(InstallSpaceNeeded(entries.data(), static_cast<int32_t>(entries.size())),
              c.needed);
  }
}

// An update of 12 kB (three 4 KiB units) into an empty folder.
const std::vector<FixtureEntry> kUpdate = {
    File("a.txt", std::string(5000, 'a')), Folder("Data"),
    File("Data\\b.bin", NoiseBytes(3000, 5))};
// 5000 bytes take two units (8192), 3000 take one (4096) and the folder takes none.
constexpr uint64_t kUpdateNeeds = 12288;

TEST_F(InstallChecksTest, EnoughRoomAndNoGameRunningAskNothing) {
  UseArchive(BuildArchive(kUpdate));
  // Free space exactly equal to the need is enough; one byte less, in the next test, brings the
  // prompt.
  files_->SetFreeSpace({kUpdateNeeds});
  EXPECT_TRUE(CheckBeforeInstall());
  EXPECT_TRUE(dialogs_.Prompts().empty());
  EXPECT_EQ(files_->Calls(platform::FileOperation::kFreeSpace), 1);
}

TEST_F(InstallChecksTest, TooLittleRoomIsToldWithRetryAndCancel) {
  struct Case {
    const char* name;
    // Free space told at successive checks. A single value also serves a repeated check: with 5000
    // the check after Retry is short again and asks a second time.
    std::vector<uint64_t> free;
    std::vector<bool> answers;  // true: Retry
    bool goesOn;
    size_t asked;
  } cases[] = {
      {"Cancel", {kUpdateNeeds - 1}, {false}, false, 1},
      {"Retry, room made", {kUpdateNeeds - 1, kUpdateNeeds}, {true}, true, 1},
      {"Retry, still short, Cancel", {5000}, {true, false}, false, 2},
  };
  UseArchive(BuildArchive(kUpdate));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs_.promptAnswers = c.answers;
    files_->SetFreeSpace(c.free);
    // The dialog double keeps its records across the cases, so each case counts from where the
    // last one ended.
    size_t before = dialogs_.Prompts().size();
    EXPECT_EQ(CheckBeforeInstall(), c.goesOn);
    std::vector<platform::PromptRecord> asked = dialogs_.Prompts();
    ASSERT_EQ(asked.size() - before, c.asked);
    // The count asserted above makes this index valid. One byte short of 12288 is 12287, shown as
    // 11 kB free against 12 kB needed, so the two figures differ even for the smallest shortage.
    const platform::PromptRecord& first = asked[before];
    EXPECT_EQ(first.prompt, Prompt::kRetryCancel);
    EXPECT_EQ(first.owner, nullptr);
    EXPECT_EQ(first.caption, kCaption);
    // Needed rounded up, free rounded down.
    EXPECT_EQ(first.text, NoRoomText("12 kB", c.free[0] == 5000 ? "4 kB" : "11 kB"));
    EXPECT_EQ(DestTree(), std::vector<std::string>{}) << "nothing written";
  }
}

TEST_F(InstallChecksTest, ARunningGameIsToldWithRetryAndCancelBeforeTheRoom) {
  struct Case {
    const char* name;
    // Held for 1, the game is found once and the check after Retry passes, going on to the room.
    // Held for 3, it is still found after Retry, so Cancel comes at the second prompt and the free
    // space is never asked for.
    int heldFor;  // checks that find the game running
    std::vector<bool> answers;
    bool goesOn;
    size_t asked;
    int roomChecks;
  } cases[] = {
      {"Cancel", 1, {false}, false, 1, 0},
      {"Retry once the game is closed", 1, {true}, true, 1, 1},
      {"Retry while it runs, then Cancel", 3, {true, false}, false, 2, 0},
  };
  UseArchive(BuildArchive(kUpdate));
  // 1 GiB is ample for the update, so any prompt here comes from the running game.
  files_->SetFreeSpace({1u << 30});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = dialogs_.Prompts().size();
    dialogs_.promptAnswers = c.answers;
    files_->HoldInUse("Varnholt.exe", c.heldFor);
    int roomBefore = files_->Calls(platform::FileOperation::kFreeSpace);
    EXPECT_EQ(CheckBeforeInstall(), c.goesOn);
    std::vector<platform::PromptRecord> asked = dialogs_.Prompts();
    asked.erase(asked.begin(), asked.begin() + static_cast<long>(before));
    ASSERT_EQ(asked.size(), c.asked);
    for (const platform::PromptRecord& p : asked) {
      EXPECT_EQ(p.prompt, Prompt::kRetryCancel);
      EXPECT_EQ(p.text, kGameRunning);
      EXPECT_EQ(p.caption, kCaption);
    }
    EXPECT_EQ(files_->Calls(platform::FileOperation::kFreeSpace) - roomBefore,
              c.roomChecks);
    files_->HoldInUse("", 0);
  }
}

TEST_F(InstallChecksTest, ChecksThatCannotBeMadeLetTheUpdateGoOn) {
  struct Case {
    const char* name;
    std::vector<unsigned char> archive;
    bool freeSpaceFails;
  } cases[] = {
      {"no archive", {}, false},
      {"a damaged archive", BuildRawArchive(0x0CDB2A4C, 1, 10, 0, "garbage..."), false},
      {"a drive that does not tell its free space", BuildArchive(kUpdate), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.archive.empty()) {
      resources_.SetArchive(nullptr, 0);
    } else {
      UseArchive(c.archive);
    }
    // One byte is far too little for the 12288 that the intact archive needs, so a prompt would
    // appear if the failed query were treated as a real answer.
    files_->SetFreeSpace({1});
    if (c.freeSpaceFails) files_->FailNth(platform::FileOperation::kFreeSpace, 1);
    EXPECT_TRUE(CheckBeforeInstall());
    EXPECT_TRUE(dialogs_.Prompts().empty());
  }
}

// The whole run: the game found and confirmed, then Cancel on the running
// game ends the run with no progress dialog and nothing written.
TEST_F(InstallChecksTest, CancelEndsTheRunBeforeTheProgressDialog) {
  platform::FakeRegistry registry;
  std::string folder = root_.string();
  registry.SetString("SOFTWARE\\Orvessa\\Varnholt", "DisplayDevice", folder);
  platform::Platform tables = platform::Os();
  tables.registry = &registry;
  platform::ScopedPlatform scoped(tables);
  UseArchive(BuildArchive(kUpdate));
  std::vector<int> opened;
  dialogs_.onRunModal = [&](int id, platform::Window, platform::DialogProc, void*) {
    opened.push_back(id);
    return intptr_t{-1};
  };
  dialogs_.answers = {true, true};  // "Is the game installed here: " Yes
  for (bool gameRunning : {true, false}) {
    SCOPED_TRACE(gameRunning ? "game running, Cancel" : "too little room, Cancel");
    dialogs_.promptAnswers = {false};
    files_->HoldInUse("Varnholt.exe", gameRunning ? 1 : 0);
    files_->SetFreeSpace({gameRunning ? uint64_t{1} << 30 : 0});
    size_t before = dialogs_.Prompts().size();
    RunUpdate(nullptr);
    EXPECT_EQ(dialogs_.Prompts().size() - before, 1u);
    EXPECT_EQ(opened, std::vector<int>{}) << "no dialog opened";
    EXPECT_TRUE(std::filesystem::is_empty(root_)) << "nothing written";
  }
}

// The unit is chosen from the byte count before rounding, so 1048575 rounds up to "1024 kB" and
// not to "1.0 MB". 12.4 MB is 13002342.4 bytes, so 13002343 lies just above it and rounds up to
// 12.5. From 4 TiB on, both figures are those of one byte less than 4 TiB.
TEST(SizeTextTest, SizesReadInKilobytesOrTenthsOfMegabytes) {
  struct Case {
    uint64_t bytes;
    const char* down;
    const char* up;
  } cases[] = {
      {0, "0 kB", "0 kB"},
      {1, "0 kB", "1 kB"},
      {1024, "1 kB", "1 kB"},
      {1048575, "1023 kB", "1024 kB"},
      {1048576, "1.0 MB", "1.0 MB"},
      {1048577, "1.0 MB", "1.1 MB"},
      {13002343, "12.4 MB", "12.5 MB"},
      {uint64_t{3} << 40, "3145728.0 MB", "3145728.0 MB"},
      // From 4 TiB on the figures stay where they are.
      {uint64_t{4} << 40, "4194303.9 MB", "4194304.0 MB"},
      {UINT64_MAX, "4194303.9 MB", "4194304.0 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    char text[40] = "x";
    // Appending at index 1 must keep the "x", and the result is the new total length, not the
    // number of characters added.
    EXPECT_EQ(AppendSize(text, 1, sizeof text, c.bytes, Rounding::kDown),
              1 + std::string(c.down).size());
    EXPECT_EQ(std::string(text), std::string("x") + c.down);
    // Writing again from index 0 over the longer text also shows that the end is terminated anew.
    AppendSize(text, 0, sizeof text, c.bytes, Rounding::kUp);
    EXPECT_EQ(std::string(text), c.up);
  }
  // Six bytes hold five characters and the terminator, so "12.5 MB" loses its last two and the
  // length returned is the one actually stored.
  char small[6];
  EXPECT_EQ(AppendSize(small, 0, sizeof small, 13002343, Rounding::kUp), 5u);
  EXPECT_STREQ(small, "12.5 ") << "cut to the buffer";
}

}  // namespace
