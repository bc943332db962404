// The search dialog's procedure, run message by message, and its thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "locate/search_dialog.h"
#include "locate/search_job.h"
#include "platform/doubles/made_up_handles.h"
#include "platform/doubles/manual_threads.h"
#include "platform/doubles/recording_dialogs.h"
#include "platform/doubles/scoped_platform.h"
#include "platform/doubles/temp_drives.h"

namespace {

// Shown both when the search ends without a find and when it could not start.
const char* const kNotFound = "Unable to find: \"Varnholt\".";

// Packs a command the way window messages do, with the notification code in the upper 16 bits and
// the control's id in the lower ones. Id 1 with code 5 gives 5 * 65536 + 1 = 327681.
uintptr_t Command(int id, unsigned code) {
  return (static_cast<uintptr_t>(code) << 16) | static_cast<uintptr_t>(id);
}

// Calls the dialog procedure directly, without a real window. The manual threads hold the search
// back until RunPending, so a test can act while the search counts as running and then let it
// finish at a chosen moment.
class SearchDialogTest : public ::testing::Test {
 protected:
  SearchDialogTest() {
    files.AddDrive('C');
    // Entry 2 is drive C, the only one the job may search unless a test adds more.
    job.fixedDrive[2] = true;
  }

  intptr_t Send(unsigned message, uintptr_t first = 0, intptr_t second = 0) {
    return SearchDialogProc(window, message, first, second);
  }
  intptr_t Open(SearchJob* opened) {
    // The job travels as the second message argument, where the procedure expects it on opening.
    return Send(platform::kMsgInitDialog, 0, reinterpret_cast<intptr_t>(opened));
  }
  intptr_t Ok(unsigned code = platform::kButtonClicked) {
    return Send(platform::kMsgCommand, Command(platform::kIdOk, code));
  }
  intptr_t Cancel(unsigned code = platform::kButtonClicked) {
    return Send(platform::kMsgCommand, Command(platform::kIdCancel, code));
  }
  intptr_t Close() { return Send(platform::kMsgClose); }
  bool Ended(intptr_t* result = nullptr) const { return dialogs.Ended(result); }

  int windowTag = 0;
  platform::Window window = platform::MadeUpWindow(&windowTag);
  platform::TempDrives files;
  platform::RecordingDialogs dialogs;
  platform::ManualThreads threads;
  platform::ScopedPlatform scope{platform::Platform{
      &files, &dialogs, platform::Os().resources, &threads,
      platform::Os().registry}};
  SearchJob job;
};

TEST_F(SearchDialogTest, OpeningPlacesLabelsAndStartsTheSearchWithTheJob) {
  EXPECT_EQ(Open(&job), 0) << "no focus is set";
  EXPECT_EQ(dialogs.Placements(), 1);
  EXPECT_EQ(dialogs.Icons(), 1);
  EXPECT_EQ(dialogs.Caption(), "Looking for: Varnholt");
  EXPECT_EQ(dialogs.Text(kSearchStatusLineId), "Looking in:");
  EXPECT_EQ(dialogs.Text(kSearchFolderLineId), "");
  EXPECT_FALSE(dialogs.Enabled(platform::kIdOk));
  EXPECT_EQ(job.dialog, window);
  ASSERT_EQ(threads.Pending(), 1);
  // The thread gets the caller's job itself, not a copy, so dialog, thread and test all see the
  // same flags and found folder.
  EXPECT_EQ(threads.Argument(0), &job);
  // The thread has been started but has not run, so the job is not finished and OK stays disabled.
  EXPECT_EQ(job.finished.load(), 0);
}

TEST_F(SearchDialogTest, WhileSearchingOkIsIgnoredAndCancelOrCloseOnlyAskToStop) {
  Open(&job);
  EXPECT_EQ(Ok(), 1);
  EXPECT_EQ(job.cancelRequested.load(), 0) << "OK asks nothing of the search";
  EXPECT_FALSE(Ended());
  EXPECT_EQ(Cancel(), 1);
  // Cancel only raises the flag. Ending the dialog at once would let its owner go on while the
  // thread still uses the job.
  EXPECT_EQ(job.cancelRequested.load(), 1);
  EXPECT_FALSE(Ended());
  EXPECT_EQ(Close(), 1);
  EXPECT_EQ(Cancel(), 1);
  // Asking again changes nothing: only the finished search lets the dialog end.
  EXPECT_FALSE(Ended()) << "the dialog stays open until the search is over";
}

TEST_F(SearchDialogTest, CloseWhileSearchingActsAsCancel) {
  Open(&job);
  EXPECT_EQ(Close(), 1);
  EXPECT_EQ(job.cancelRequested.load(), 1);
  EXPECT_FALSE(Ended());
}

TEST_F(SearchDialogTest, CommandsTheDialogDoesNotAnswer) {
  Open(&job);
  // Cancel reacts to a click alone, whereas OK is accepted with any notification code.
  EXPECT_EQ(Cancel(1), 0) << "Cancel with a notification other than a click";
  EXPECT_EQ(Send(platform::kMsgCommand, Command(kSearchFolderLineId, 0)), 0);
  EXPECT_EQ(Send(0x0200), 0);
  EXPECT_EQ(job.cancelRequested.load(), 0);
  EXPECT_FALSE(Ended());
}

TEST_F(SearchDialogTest, TheEndedSearchShowsItsOutcomeAndOffersOk) {
  struct Case {
    const char* name;
    const char* game;  // the folder that holds both executables, or null
    const char* status;
    const char* folderLine;
  } cases[] = {
      {"found", "C:\\Game", "Found at:", "C:\\Game"},
      {"not found", nullptr, kNotFound, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::TempDrives drives;
    drives.AddDrive('C');
    platform::RecordingDialogs seen;
    platform::ScopedPlatform local{platform::Platform{
        &drives, &seen, platform::Os().resources, &threads,
        platform::Os().registry}};
    if (c.game != nullptr) {
      ASSERT_TRUE(drives.MakeFolder(c.game));
      ASSERT_TRUE(drives.MakeFile(std::string(c.game) + "\\Varnholt.exe"));
      ASSERT_TRUE(drives.MakeFile(std::string(c.game) + "\\VHUpdater.exe"));
    }
    // The job comes after the local platform, so its dialog and its search both work on this
    // case's own doubles.
    SearchJob fresh;
    fresh.fixedDrive[2] = true;
    Open(&fresh);
    // Runs the waiting search to its end on the test's own thread, so its outcome can be checked
    // right after.
    EXPECT_EQ(threads.RunPending(), 1);
    EXPECT_EQ(seen.Text(kSearchStatusLineId), c.status);
    EXPECT_EQ(seen.Text(kSearchFolderLineId), c.folderLine);
    EXPECT_EQ(fresh.finished.load(), 1);
    EXPECT_TRUE(seen.Enabled(platform::kIdOk));
    EXPECT_EQ(Ok(), 1);
    intptr_t result = -1;
    EXPECT_TRUE(seen.Ended(&result));
    EXPECT_EQ(result, 1);
  }
}

// The three results differ, so the caller can tell OK (1), Cancel (2) and closing (0) apart;
// LocateGame accepts a find only with 1.
TEST_F(SearchDialogTest, OnceFinishedEachWayOutEndsWithItsResult) {
  struct Way {
    const char* name;
    unsigned message;
    uintptr_t first;
    intptr_t result;
  } ways[] = {
      {"OK clicked", platform::kMsgCommand, Command(platform::kIdOk, 0), 1},
      {"OK, any notification", platform::kMsgCommand,
       Command(platform::kIdOk, 5), 1},
      {"Cancel", platform::kMsgCommand, Command(platform::kIdCancel, 0), 2},
      {"close", platform::kMsgClose, 0, 0},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    platform::RecordingDialogs seen;
    platform::ScopedPlatform local{platform::Platform{
        &files, &seen, platform::Os().resources, &threads,
        platform::Os().registry}};
    // No drive is marked in this job, so the search has nothing to visit and finishes without a
    // find.
    SearchJob fresh;
    Open(&fresh);
    threads.RunPending();
    EXPECT_EQ(Send(way.message, way.first), 1);
    intptr_t result = -1;
    EXPECT_TRUE(seen.Ended(&result));
    EXPECT_EQ(result, way.result);
    // Once the search is over, Cancel and close end the dialog and no longer raise the stop flag.
    EXPECT_EQ(fresh.cancelRequested.load(), 0);
  }
}

TEST_F(SearchDialogTest, CancelledSearchEndsFoundWithWhatItHadAndOkEndsWith1) {
  ASSERT_TRUE(files.MakeFolder("C:\\A\\Deeper"));
  ASSERT_TRUE(files.MakeFolder("C:\\B"));
  // C:\A holds only one of the two executables. That is enough to be remembered as a find, though
  // the same folder with both is what the other tests look for.
  ASSERT_TRUE(files.MakeFile("C:\\A\\Varnholt.exe"));
  ASSERT_TRUE(files.MakeFile("C:\\B\\Varnholt.exe"));
  Open(&job);
  // The flag is up before the search runs at all. It still records C:\A, but B does not replace
  // it.
  Cancel();
  threads.RunPending();
  EXPECT_STREQ(job.foundFolder, "C:\\A");
  EXPECT_EQ(dialogs.Text(kSearchStatusLineId), "Found at:");
  EXPECT_EQ(dialogs.Text(kSearchFolderLineId), "C:\\A");
  EXPECT_TRUE(dialogs.Enabled(platform::kIdOk));
  // A cancelled search can still be accepted: with OK the result is 1 and the partial find counts.
  EXPECT_EQ(Ok(), 1);
  intptr_t result = -1;
  EXPECT_TRUE(Ended(&result));
  EXPECT_EQ(result, 1);
}

TEST_F(SearchDialogTest, ASearchThatCannotStartIsOverAtOnceWithoutAFind) {
  // With no thread to finish the job, opening the dialog must itself mark it finished, show the
  // outcome and enable OK. Otherwise there would be no way out of the dialog.
  threads.refuse = true;
  Open(&job);
  EXPECT_EQ(job.finished.load(), 1);
  EXPECT_EQ(dialogs.Text(kSearchStatusLineId), kNotFound);
  EXPECT_EQ(dialogs.Text(kSearchFolderLineId), "");
  EXPECT_TRUE(dialogs.Enabled(platform::kIdOk));
  EXPECT_EQ(Cancel(), 1);
  intptr_t result = -1;
  EXPECT_TRUE(Ended(&result));
  EXPECT_EQ(result, 2);
  // The search already counts as over, so Cancel ended the dialog directly and asked nothing to
  // stop.
  EXPECT_EQ(job.cancelRequested.load(), 0);
}

TEST_F(SearchDialogTest, WithoutAJobNothingStartsAndOkEndsAtOnce) {
  EXPECT_EQ(Open(nullptr), 0);
  EXPECT_EQ(threads.Pending(), 0);
  EXPECT_EQ(dialogs.Caption(), "Looking for: Varnholt");
  // Without a job there is no search to wait for, so OK is not held back. The labels are set all
  // the same.
  EXPECT_EQ(Ok(), 1);
  intptr_t result = -1;
  EXPECT_TRUE(Ended(&result));
  EXPECT_EQ(result, 1);
}

TEST_F(SearchDialogTest, TheThreadGivenNoJobEndsAtOnce) {
  SearchThreadProc(nullptr);
  // An empty log shows that no drive was touched, and the untouched status line that no outcome
  // was reported.
  EXPECT_EQ(files.log, std::vector<std::string>{});
  EXPECT_EQ(dialogs.Text(kSearchStatusLineId), "");
}

// The search on a thread of its own, as the dialog runs it.
class SearchThreadTest : public SearchDialogTest {
 protected:
  // The base fixture is complete before this runs, so its files and dialogs can be passed on and
  // only the threads are exchanged. The scope is removed before the base's own one.
  SearchThreadTest()
      : realThreads{platform::Platform{&files, &dialogs,
                                       platform::Os().resources,
                                       platform::NativePlatform().threads,
                                       platform::Os().registry}} {}

  // Waits until the thread has enabled OK, its last act.
  bool WaitForOk() {
    // The limit turns a search that never ends into a failed assertion. A steady clock is used so
    // that a change of the system time cannot shorten or stretch the wait.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!dialogs.Enabled(platform::kIdOk)) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  platform::ScopedPlatform realThreads;
};

TEST_F(SearchThreadTest, FindsOnARealThreadAndOkEndsTheDialog) {
  files.AddDrive('D');
  // C is searched first and holds no game, so the find on D also proves that the search moves on
  // to the next drive.
  job.fixedDrive[3] = true;
  ASSERT_TRUE(files.MakeFolder("C:\\A\\B"));
  ASSERT_TRUE(files.MakeFolder("D:\\Games\\Varnholt"));
  ASSERT_TRUE(files.MakeFile("D:\\Games\\Varnholt\\Varnholt.exe"));
  ASSERT_TRUE(files.MakeFile("D:\\Games\\Varnholt\\VHUpdater.exe"));
  Open(&job);
  ASSERT_TRUE(WaitForOk());
  EXPECT_EQ(job.finished.load(), 1);
  // Read only after OK was enabled, as the search thread has written its last result by then.
  EXPECT_STREQ(job.foundFolder, "D:\\Games\\Varnholt");
  EXPECT_EQ(dialogs.Text(kSearchStatusLineId), "Found at:");
  EXPECT_EQ(dialogs.Text(kSearchFolderLineId), "D:\\Games\\Varnholt");
  EXPECT_EQ(Ok(), 1);
  intptr_t result = -1;
  EXPECT_TRUE(Ended(&result));
  EXPECT_EQ(result, 1);
}

TEST_F(SearchThreadTest, CancelFromTheDialogStopsTheRunningSearch) {
  files.AddDrive('D');
  job.fixedDrive[3] = true;
  ASSERT_TRUE(files.MakeFolder("C:\\A"));
  // D holds both executables, so a search that went on after Cancel would find them and fail the
  // test.
  ASSERT_TRUE(files.MakeFile("D:\\Varnholt.exe"));
  ASSERT_TRUE(files.MakeFile("D:\\VHUpdater.exe"));
  // Set on the search thread and read on the test's thread, so it has to be atomic.
  std::atomic<int> inside{0};
  // The search holds in C:\A until the dialog has asked it to stop.
  files.onList = [&](const char* folder) {
    if (std::string(folder) != "C:\\A") return;
    // Tells the test that the search is now under way. Cancel is sent only after this, so it
    // reaches a running search and not one about to start.
    inside.store(1);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The hold ends with the stop request, or after the limit if that never arrives, so the thread
    // cannot be stuck here.
    while (job.cancelRequested.load() == 0 &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  Open(&job);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (inside.load() == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(inside.load(), 1);
  EXPECT_EQ(Cancel(), 1);
  // The search thread may still be on its way out at this point, so the dialog must not have ended
  // yet.
  EXPECT_FALSE(Ended());
  ASSERT_TRUE(WaitForOk());
  EXPECT_EQ(job.foundFolder, nullptr) << "drive D was not searched";
  EXPECT_EQ(dialogs.Text(kSearchStatusLineId), kNotFound);
  // The first Cancel asked the search to stop; this second one ends the dialog with 2, as the
  // search is now over.
  EXPECT_EQ(Cancel(), 1);
  intptr_t result = -1;
  EXPECT_TRUE(Ended(&result));
  EXPECT_EQ(result, 2);
}

}  // namespace
