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
#include "archive/archive_format.h"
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
    // The decoder's start (libbzip2's state) counts too.
    EXPECT_TRUE(result == TableResult::kNoMemory ||
                result == TableResult::kDecoderUnavailable)
        << static_cast<int>(result);
    EXPECT_EQ(job.entryCount, 0);
    EXPECT_EQ(job.entries, nullptr);
  }
  ASSERT_LT(run, kMaxRuns);
}

// libbzip2's own allocations count: its state at the decoder's start, its
// block-sized table at the first block. Running out in either is no
// damage.
TEST(MemoryDecodeTest, LibraryAllocationsAreCounted) {
  SKIP_WITHOUT_COUNTDOWN();
  const std::vector<unsigned char> archive = BuildArchive({File("a.txt", "contents")});
  const unsigned char* stream = archive.data() + kArchiveHeaderSize;
  const uint32_t size = static_cast<uint32_t>(archive.size() - kArchiveHeaderSize);
  unsigned char out[8];
  DecoderStream* s = NewDecoderStream();
  ASSERT_NE(s, nullptr);
  {
    AllocationCountdown countdown(1);
    EXPECT_FALSE(InitDecoder(s));
    EXPECT_TRUE(countdown.Fired());
  }
  PieceResult result;
  {
    AllocationCountdown countdown(2);
    ASSERT_TRUE(InitDecoder(s));
    SetDecoderInput(s, stream, size);
    result = DecodePiece(s, out, sizeof out, nullptr, nullptr);
    EXPECT_TRUE(countdown.Fired());
  }
  EXPECT_EQ(result, PieceResult::kNoMemory);
  EndDecoder(s);
  DeleteDecoderStream(s);
}

struct DecodeWay {
  int workers;
  bool memoryOnly;  // the updater's decoder of a stream in memory
};

class MemoryDecodeWaysTest : public ::testing::TestWithParam<DecodeWay> {};

// What one decode of an archive came to: the table's result, and the
// result of the last piece decoded with the bytes of every file.
struct WholeDecode {
  TableResult table = TableResult::kDamaged;
  PieceResult last = PieceResult::kFull;
  std::string contents;
};

// Opens the archive through the table reader and decodes every file's
// contents in the extraction's pieces, stopping at the first piece that
// fails.
WholeDecode DecodeArchive(const std::vector<unsigned char>& archive, const DecodeWay& way) {
  WholeDecode got;
  UpdateJob job;
  if (job.stream != nullptr && way.memoryOnly) {
    SetMemoryDecoderWorkers(job.stream, way.workers);
  } else if (job.stream != nullptr) {
    SetDecoderWorkers(job.stream, way.workers);
  }
  uint32_t tableSize = 0;
  got.table = OpenArchive(job, archive.data(), static_cast<uint32_t>(archive.size()), &tableSize);
  if (got.table != TableResult::kLoaded) return got;
  unsigned char piece[10240];
  for (int32_t i = 0; i < job.entryCount && got.last == PieceResult::kFull; ++i) {
    uint32_t left = job.entries[i].IsFolder() ? 0 : static_cast<uint32_t>(job.entries[i].size);
    while (left > 0 && got.last == PieceResult::kFull) {
      uint32_t count = left < sizeof piece ? left : sizeof piece;
      got.last = DecodePiece(job.stream, piece, count, nullptr, nullptr);
      if (got.last == PieceResult::kFull || got.last == PieceResult::kStreamEnd) {
        got.contents.append(reinterpret_cast<const char*>(piece), count);
      }
      left -= count;
    }
  }
  CloseArchive(job);
  return got;
}

// An archive of several blocks, one of which decodes to more than a
// worker's output holds (its decoder is lent on). Memory running out
// anywhere, the library's included, ends the decode with the right bytes
// or a no-memory result: never damage.
TEST_P(MemoryDecodeWaysTest, EveryAllocationOfAWholeDecodeFailingInTurn) {
  SKIP_WITHOUT_COUNTDOWN();
  const std::string noise = NoiseBytes(260000, 11);
  const std::string zeros(1500000, '\0');
  const std::vector<unsigned char> archive =
      BuildArchive({File("a.bin", noise), Folder("Data"), File("Data\\z.bin", zeros),
                    File("b.txt", "the last file")});
  const std::string want = noise + zeros + "the last file";

  int run = 1, tableShort = 0, recovered = 0;
  for (; run < kMaxRuns; ++run) {
    SCOPED_TRACE("failing allocation " + std::to_string(run));
    WholeDecode got;
    bool fired;
    {
      AllocationCountdown countdown(run);
      got = DecodeArchive(archive, GetParam());
      fired = countdown.Fired();
    }
    if (got.table != TableResult::kLoaded) {
      // The decoder's start (kDecoderUnavailable) or the table.
      EXPECT_TRUE(got.table == TableResult::kNoMemory ||
                  got.table == TableResult::kDecoderUnavailable)
          << "table result " << static_cast<int>(got.table);
      EXPECT_TRUE(fired);
      ++tableShort;
      continue;
    }
    if (got.last != PieceResult::kStreamEnd) {
      EXPECT_EQ(got.last, PieceResult::kNoMemory);
      EXPECT_TRUE(fired);
      EXPECT_EQ(got.contents, want.substr(0, got.contents.size()));
      continue;
    }
    EXPECT_TRUE(got.contents == want) << "wrong bytes";
    if (!fired) break;
    ++recovered;
  }
  ASSERT_LT(run, kMaxRuns);
  EXPECT_GT(tableShort, 0);
  // With workers, memory that runs out for a worker or its block leaves
  // the stream to the serial decoder, which decodes it whole.
  if (GetParam().workers > 1) {
    EXPECT_GT(recovered, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, MemoryDecodeWaysTest,
                         ::testing::Values(DecodeWay{1, false}, DecodeWay{4, false},
                                           DecodeWay{4, true}),
                         [](const ::testing::TestParamInfo<DecodeWay>& info) {
                           return std::string(info.param.memoryOnly ? "InMemory" : "Full") +
                                  std::to_string(info.param.workers);
                         });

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
