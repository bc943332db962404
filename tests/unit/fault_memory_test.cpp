// Memory that runs out at every allocation in turn: of the extraction (its
// decoder record, its run with the piece buffer, temporary names, folder
// paths, the entry table), of the table's growing buffer, and of the
// search job (the search thread's start, the copy of its find). Each run
// has one failing allocation; each must end with a clear outcome, nothing
// half-written in place and, under the sanitizers, nothing leaked.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "allocation_countdown.h"
#include "archive/bzip2/decoder.h"
#include "archive/table_reader.h"
#include "archive_fixture.h"
#include "locate/locate_game.h"
#include "locate/search_dialog.h"
#include "platform/doubles/fake_registry.h"
#include "platform/doubles/made_up_handles.h"
#include "platform/doubles/recording_dialogs.h"
#include "platform/doubles/scoped_platform.h"
#include "platform/doubles/temp_drives.h"

namespace fs = std::filesystem;

namespace {

// No path here allocates anywhere near this often.
constexpr int kMaxRuns = 5000;

#define SKIP_WITHOUT_COUNTDOWN()                                             \
  if (!AllocationCountdown::InEffect())                                      \
  GTEST_SKIP() << "the nothrow operator new is not the test binary's own " \
                  "(Valgrind replaces it)"

class MemoryExtractTest : public ExtractionTest {
 protected:
  void Reset(const std::vector<FixtureEntry>& old) {
    tree_.clear();
    for (const FixtureEntry& e : old) WriteDest(e.name, e.contents);
  }
};

// A file in three pieces, a folder, a file whose folder has no entry of its
// own (made on the way), and older copies of two of them. Whichever
// allocation fails, the folder afterwards holds the whole new tree (the run
// completed) or exactly the old one.
TEST_F(MemoryExtractTest, EveryAllocationOfAnExtractionFailingInTurn) {
  SKIP_WITHOUT_COUNTDOWN();
  const std::vector<FixtureEntry> entries = {
      File("a.txt", "first file"), Folder("Data"), File("Data\\b.bin", NoiseBytes(25000, 5)),
      File("Loose\\c.txt", "its folder comes with it"), File("d.txt", "last file")};
  const std::vector<FixtureEntry> old = {File("Data\\b.bin", "old b"), File("d.txt", "old d")};
  const std::vector<unsigned char> archive = BuildArchive(entries);
  Reset(old);
  const std::string oldTree = platform::DescribeTree(tree_);
  Extract(archive);
  ASSERT_EQ(Result(), ExtractResult::kComplete);
  const std::string newTree = platform::DescribeTree(tree_);

  int outOfMemory = 0, beforeTable = 0;
  int run = 1;
  for (; run < kMaxRuns; ++run) {
    Reset(old);
    NewProcess();
    bool fired;
    {
      AllocationCountdown countdown(run);
      // The job's decoder record is one of the allocations.
      job_ = std::make_unique<UpdateJob>();
      Extract(archive);
      fired = countdown.Fired();
    }
    SCOPED_TRACE("failing allocation " + std::to_string(run) + ", line 2: " + Line2());
    std::string tree = platform::DescribeTree(tree_);
    if (Result() == ExtractResult::kComplete) {
      EXPECT_EQ(tree, newTree);
    } else {
      EXPECT_EQ(tree, oldTree);
    }
    if (Result() == ExtractResult::kNoMemory) {
      ++outOfMemory;
      EXPECT_EQ(Line2(), "Not enough memory to install the update.");
    }
    if (Result() == ExtractResult::kDecoderUnavailable) ++beforeTable;
    if (!fired) {
      EXPECT_EQ(Result(), ExtractResult::kComplete) << "with no allocation failing";
      break;
    }
    job_.reset();
  }
  ASSERT_LT(run, kMaxRuns);
  EXPECT_GT(beforeTable, 0);
  EXPECT_GT(outOfMemory, 0);
}

TEST(MemoryTableTest, EveryAllocationOfTheTableFailingInTurn) {
  SKIP_WITHOUT_COUNTDOWN();
  std::vector<FixtureEntry> entries;
  for (int i = 0; i < 300; ++i) {
    std::string name = "Folder" + std::to_string(i) + "\\" + std::string(230, 'n');
    entries.push_back(File(name, std::to_string(i)));
  }
  const std::vector<unsigned char> archive = BuildArchive(entries);
  const int32_t count = static_cast<int32_t>(entries.size());

  int run = 1;
  for (; run < kMaxRuns; ++run) {
    SCOPED_TRACE("failing allocation " + std::to_string(run));
    UpdateJob job;
    ASSERT_NE(job.stream, nullptr);
    uint32_t tableSize = 0;
    TableResult result;
    bool fired;
    int calls;
    {
      AllocationCountdown countdown(run);
      result = OpenArchive(job, archive.data(), static_cast<uint32_t>(archive.size()),
                           &tableSize);
      fired = countdown.Fired();
      calls = countdown.Calls();
    }
    if (result == TableResult::kLoaded) CloseArchive(job);
    if (!fired) {
      ASSERT_EQ(result, TableResult::kLoaded);
      ASSERT_EQ(job.entryCount, count);
      EXPECT_STREQ(job.entries[count - 1].name, entries.back().name.c_str());
      EXPECT_GT(tableSize, 65536u);
      // The first buffer, at least one larger one, the entries, their names.
      EXPECT_GE(calls, count + 3);
      break;
    }
    EXPECT_EQ(result, TableResult::kNoMemory);
    EXPECT_EQ(job.entryCount, 0);
    EXPECT_EQ(job.entries, nullptr);
  }
  ASSERT_LT(run, kMaxRuns);
}

// The search as LocateGame runs it, with its real dialog procedure and a
// real thread: the search finds the game, or, when memory runs out, the
// player is offered the folder browser; never another folder.
bool browserOffered = false;
bool CancelledBrowse(const char*, char*, const char*) {
  browserOffered = true;
  return false;
}

TEST(MemorySearchTest, EveryAllocationOfTheSearchFailingInTurn) {
  SKIP_WITHOUT_COUNTDOWN();
  int run = 1;
  int offered = 0;
  for (; run < kMaxRuns; ++run) {
    SCOPED_TRACE("failing allocation " + std::to_string(run));
    platform::TempDrives files;
    files.AddDrive('C');
    files.AddDrive('D');
    ASSERT_TRUE(files.MakeFolder("C:\\Stuff"));
    ASSERT_TRUE(files.MakeFolder("D:\\Games\\VH"));
    ASSERT_TRUE(files.MakeFile("D:\\Games\\VH\\Varnholt.exe"));
    ASSERT_TRUE(files.MakeFile("D:\\Games\\VH\\VHUpdater.exe"));
    platform::RecordingDialogs dialogs;
    platform::FakeRegistry registry;
    platform::ScopedPlatform scope{platform::Platform{
        &files, &dialogs, platform::Os().resources, platform::NativePlatform().threads,
        &registry}};
    int windowTag = 0;
    dialogs.onRunModal = [&](int, platform::Window, platform::DialogProc proc,
                             void* param) -> intptr_t {
      proc(platform::MadeUpWindow(&windowTag), platform::kMsgInitDialog, 0, reinterpret_cast<intptr_t>(param));
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!dialogs.Enabled(platform::kIdOk) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      proc(platform::MadeUpWindow(&windowTag), platform::kMsgCommand, platform::kIdOk, 0);
      intptr_t result = -1;
      dialogs.Ended(&result);
      return result;
    };
    browserOffered = false;
    bool located;
    bool fired;
    {
      AllocationCountdown countdown(run);
      located = LocateGameWith(CancelledBrowse);
      fired = countdown.Fired();
    }
    if (!fired) {
      EXPECT_TRUE(located);
      EXPECT_TRUE(files.IsCurrent("D:\\Games\\VH"));
      EXPECT_FALSE(browserOffered);
      break;
    }
    if (located) {
      EXPECT_TRUE(files.IsCurrent("D:\\Games\\VH"));
    } else {
      EXPECT_TRUE(browserOffered);
      EXPECT_EQ(dialogs.Text(kSearchStatusLineId), "Unable to find: \"Varnholt\".");
      ++offered;
    }
  }
  ASSERT_LT(run, kMaxRuns);
  EXPECT_GT(offered, 0) << "no failing allocation kept the search from its find";
}

}  // namespace
