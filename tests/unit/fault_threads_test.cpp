// The extraction and the search on real worker threads, against dialog
// doubles, with Cancel pressed from the test's thread at varying moments
// while the worker runs, the last entry included. Whatever the moment, the
// run ends in a state the dialog can report and leave, and the two flags
// are all that the threads share while the worker runs (the ThreadSanitizer
// build, preset "tsan", runs these).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "archive_fixture.h"
#include "locate/search_dialog.h"
#include "locate/search_job.h"
#include "platform/doubles/made_up_handles.h"
#include "platform/doubles/manual_threads.h"
#include "platform/doubles/scoped_platform.h"
#include "platform/doubles/temp_drives.h"
#include "shell/progress_dialog.h"

namespace {

constexpr int kTrials = 12;

uintptr_t CancelClick() { return static_cast<uintptr_t>(platform::kIdCancel); }

// Polls until `done` holds, for at most 20 seconds.
template <typename Done>
bool WaitFor(Done done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// The host's threads, with a clock that moves a second per reading, so that
// every progress position is shown.
class TickingThreads : public platform::Threads {
 public:
  explicit TickingThreads(platform::Threads& real) : real_(real) {}
  bool Start(platform::ThreadProc proc, void* argument) override {
    return real_.Start(proc, argument);
  }
  platform::Thread* StartJoinable(platform::ThreadProc proc, void* argument) override {
    return real_.StartJoinable(proc, argument);
  }
  platform::Mutex* NewMutex() override { return real_.NewMutex(); }
  platform::Semaphore* NewSemaphore() override { return real_.NewSemaphore(); }
  int ProcessorCount() override { return real_.ProcessorCount(); }
  uint32_t NowMilliseconds() override { return now_ += 1000; }

 private:
  platform::Threads& real_;
  std::atomic<uint32_t> now_{0};
};

// The progress dialog starts a real extraction thread, which holds the
// fixture's folder.
class ExtractionThreadTest : public ExtractionTest {
 protected:
  void SetUp() override {
    ExtractionTest::SetUp();
    platform::Os().threads = &ticking_;
    files_->onHoldFolder = [this] { return new platform::FaultyInstallFolder(*memory_); };
  }

  platform::Window dialog = platform::MadeUpWindow(&dialogTag_);
  intptr_t Send(unsigned message, uintptr_t first = 0, intptr_t second = 0) {
    return ProgressDialogProc(dialog, message, first, second);
  }
  // The thread's last act is relabelling the button.
  bool WaitForOk() {
    return WaitFor([this] { return dialogs_.Text(platform::kIdCancel) == "OK"; });
  }
  void Reset() {
    tree_.clear();
    job_ = std::make_unique<ProgressJob>();
    dialogs_.SetItemText(dialog, platform::kIdCancel, "Cancel");
  }
  ExtractResult Outcome() const {
    return Line1() == "Decompression Complete" ? ExtractResult::kComplete
           : Line2() == "Decompression incomplete" ? ExtractResult::kCancelled
                                                  : ExtractResult::kDamaged;
  }

  std::unique_ptr<ProgressJob> job_;

 private:
  TickingThreads ticking_{*platform::NativePlatform().threads};
  int dialogTag_ = 0;
};

TEST_F(ExtractionThreadTest, ExtractsOnItsThreadAndOkEndsTheDialog) {
  std::vector<FixtureEntry> entries = {Folder("Data"), File("Data\\a.bin", NoiseBytes(30000, 21)),
                                       File("b.txt", "b")};
  std::vector<unsigned char> archive = BuildArchive(entries);
  resources_.SetArchive(archive.data(), static_cast<uint32_t>(archive.size()));
  Reset();
  Send(platform::kMsgInitDialog, 0, reinterpret_cast<intptr_t>(job_.get()));
  ASSERT_TRUE(WaitForOk());
  EXPECT_EQ(job_->finished.load(), 1);
  EXPECT_EQ(Outcome(), ExtractResult::kComplete);
  EXPECT_TRUE(ReadDest("Data\\a.bin") == entries[1].contents);
  EXPECT_EQ(Send(platform::kMsgCommand, CancelClick()), 1);
  EXPECT_TRUE(dialogs_.Ended(nullptr));
}

TEST_F(ExtractionThreadTest, CancelAtAnyMomentLeavesAReportableState) {
  std::vector<FixtureEntry> entries = {File("a.txt", "a"), File("b.bin", NoiseBytes(60000, 22)),
                                       File("last.bin", NoiseBytes(60000, 23))};
  std::vector<unsigned char> archive = BuildArchive(entries);
  resources_.SetArchive(archive.data(), static_cast<uint32_t>(archive.size()));
  int cancelled = 0, complete = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    Reset();
    Send(platform::kMsgInitDialog, 0, reinterpret_cast<intptr_t>(job_.get()));
    std::this_thread::sleep_for(std::chrono::microseconds(trial * trial * 150));
    EXPECT_EQ(Send(platform::kMsgCommand, CancelClick()), 1);
    ASSERT_TRUE(WaitForOk());
    ExtractResult outcome = Outcome();
    if (job_->cancelRequested.load() == 0) {
      // The run was over before the press, which ended the dialog.
      EXPECT_EQ(outcome, ExtractResult::kComplete);
      EXPECT_TRUE(dialogs_.Ended(nullptr));
      ++complete;
      continue;
    }
    if (outcome == ExtractResult::kComplete) {
      ++complete;
      // Seen only once the last entry had begun.
      EXPECT_TRUE(ReadDest("last.bin") == entries[2].contents);
    } else {
      ++cancelled;
      EXPECT_EQ(outcome, ExtractResult::kCancelled);
      EXPECT_EQ(Line1(), "The update is not completely installed.");
      EXPECT_EQ(Line2(), "Decompression incomplete");
      EXPECT_TRUE(DestTree().empty());  // nothing of the run left
    }
    ExpectNoDamagedFile(entries);
    EXPECT_EQ(Send(platform::kMsgCommand, CancelClick()), 1);
    EXPECT_TRUE(dialogs_.Ended(nullptr));
  }
  std::printf("cancelled %d, complete %d of %d\n", cancelled, complete, kTrials);
}

TEST_F(ExtractionThreadTest, CancelRacingTheLastEntryIsNeverSeen) {
  std::vector<FixtureEntry> entries = {File("a.txt", "a"), File("last.bin", NoiseBytes(80000, 24))};
  std::vector<unsigned char> archive = BuildArchive(entries);
  resources_.SetArchive(archive.data(), static_cast<uint32_t>(archive.size()));
  const int32_t lastBegins = static_cast<int32_t>(DecodedStream(entries).size() - 80000);
  for (int trial = 0; trial < kTrials; ++trial) {
    const int32_t press = lastBegins + 1 + trial * 6000;
    SCOPED_TRACE("press at " + std::to_string(press));
    Reset();
    const size_t before = dialogs_.Positions().size();
    Send(platform::kMsgInitDialog, 0, reinterpret_cast<intptr_t>(job_.get()));
    // Pressed as soon as the bar shows the last entry under way.
    ASSERT_TRUE(WaitFor([&] {
      std::vector<int32_t> positions = dialogs_.Positions();
      return positions.size() > before && positions.back() >= press;
    }));
    Send(platform::kMsgCommand, CancelClick());
    ASSERT_TRUE(WaitForOk());
    EXPECT_EQ(Outcome(), ExtractResult::kComplete);
    EXPECT_TRUE(ReadDest("last.bin") == entries[1].contents);
    Send(platform::kMsgCommand, CancelClick());
    EXPECT_TRUE(dialogs_.Ended(nullptr));
  }
}

// The search dialog with its real thread, cancelled at varying moments.
TEST(SearchThreadRaceTest, CancelAtAnyMomentEndsInAFinishedState) {
  platform::TempDrives files;
  files.AddDrive('C');
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(files.MakeFolder("C:\\F" + std::to_string(i) + "\\Sub\\Deeper"));
  }
  ASSERT_TRUE(files.MakeFolder("C:\\Zed\\Game"));
  ASSERT_TRUE(files.MakeFile("C:\\Zed\\Game\\Varnholt.exe"));
  ASSERT_TRUE(files.MakeFile("C:\\Zed\\Game\\VHUpdater.exe"));
  int windowTag = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    SearchJob job;
    job.fixedDrive[2] = true;
    platform::RecordingDialogs fresh;  // a fresh record per trial
    platform::ScopedPlatform perTrial{platform::Platform{
        &files, &fresh, platform::Os().resources, platform::NativePlatform().threads,
        platform::Os().registry}};
    SearchDialogProc(platform::MadeUpWindow(&windowTag), platform::kMsgInitDialog, 0, reinterpret_cast<intptr_t>(&job));
    std::this_thread::sleep_for(std::chrono::microseconds(trial * trial * 30));
    EXPECT_EQ(SearchDialogProc(platform::MadeUpWindow(&windowTag), platform::kMsgCommand, CancelClick(), 0), 1);
    ASSERT_TRUE(WaitFor([&] { return fresh.Enabled(platform::kIdOk); }));
    EXPECT_EQ(job.finished.load(), 1);
    if (job.foundFolder != nullptr) {
      EXPECT_STREQ(job.foundFolder, "C:\\Zed\\Game");
      EXPECT_EQ(fresh.Text(1008), "Found at:");
    } else {
      EXPECT_EQ(fresh.Text(1008), "Unable to find: \"Varnholt\".");
    }
    EXPECT_EQ(SearchDialogProc(platform::MadeUpWindow(&windowTag), platform::kMsgCommand, CancelClick(), 0), 1);
    intptr_t result = -1;
    EXPECT_TRUE(fresh.Ended(&result));
    EXPECT_EQ(result, platform::kIdCancel);
  }
}

}  // namespace
