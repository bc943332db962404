// The progress dialog's answers to its messages, its lifecycle with the
// extraction thread, and the thread's last steps.
#include <gtest/gtest.h>

#include <string>

#include "archive/update_job.h"
#include "archive_fixture.h"
#include "platform/doubles/faulty_file_system.h"
#include "platform/doubles/manual_threads.h"
#include "platform/doubles/memory_folder.h"
#include "platform/doubles/recording_dialogs.h"
#include "platform/doubles/scoped_platform.h"
#include "platform/memory_resources.h"
#include "platform/platform.h"
#include "shell/progress_dialog.h"

namespace {

using platform::kIdCancel;
using platform::kMsgClose;
using platform::kMsgCommand;
using platform::kMsgInitDialog;

// An arbitrary non-null value that no window system handed out. The tests compare it and pass it
// along, and the dialog calls made with it reach a recording double.
platform::Window const kDialog = reinterpret_cast<platform::Window>(0x1040);

// Packs a command's first parameter as Win32 does: id in the low 16 bits, notification above it.
// Command(1000, 5) gives 0x503E8. An id over 0xFFFF would spill into the notification.
uintptr_t Command(unsigned id, unsigned notification) {
  return (static_cast<uintptr_t>(notification) << 16) | id;
}

// Calls the procedure directly, with no message loop, so its effects are complete on return. The
// tests expect 1 for a message it handled, and 0 for opening and for messages it leaves alone.
intptr_t Send(unsigned message, uintptr_t first = 0, intptr_t second = 0) {
  return ProgressDialogProc(kDialog, message, first, second);
}
// The job travels in the second parameter, as the creation argument of a Win32 modal dialog does.
// Null opens a dialog without a job.
intptr_t Open(ProgressJob* job) {
  return Send(kMsgInitDialog, 0, reinterpret_cast<intptr_t>(job));
}
// Several tests end with this press after the work is over: it ends the dialog and makes the
// procedure let go of the job, which is a local about to be destroyed.
intptr_t PressCancel() { return Send(kMsgCommand, Command(kIdCancel, 0)); }

// Counts the dialog's endings, and notes at each relabelling of the button
// whether the job was already marked finished.
class WatchingDialogs : public platform::RecordingDialogs {
 public:
  // Not owned. While it is null, a relabelling is counted but finishedAtRelabel stays false.
  ProgressJob* job = nullptr;
  int relabels = 0;
  // Holds the state at the latest relabelling, as each one overwrites it.
  bool finishedAtRelabel = false;
  int endings = 0;
  // Starts at -1 so that a dialog never ended cannot pass for one ended with 0.
  intptr_t lastResult = -1;

  void SetItemText(platform::Window dialog, int id, const char* text) override {
    if (id == kIdCancel) {
      ++relabels;
      // Sampled inside the call, because once the thread procedure has returned the flag reads 1
      // whichever of the two steps came first.
      finishedAtRelabel = job != nullptr && job->finished.load() == 1;
    }
    // Passed on so that Text() still returns the label just set.
    RecordingDialogs::SetItemText(dialog, id, text);
  }
  void EndDialog(platform::Window dialog, intptr_t result) override {
    // Counted rather than flagged, so that a second ending shows.
    ++endings;
    lastResult = result;
    RecordingDialogs::EndDialog(dialog, result);
  }
};

// One dialog's world: recorded dialogs, threads that run when the test says,
// an empty folder in memory, no archive (so an extraction ends at once), and
// the job.
struct Harness {
  WatchingDialogs dialogs;
  platform::ManualThreads threads;
  platform::MemoryResources resources;
  platform::MemoryTree tree;
  platform::FaultyFileSystem files{*platform::NativePlatform().files};
  // Must stay below the doubles: Tables() runs during this initialization and takes their
  // addresses. Members are destroyed in reverse, so the scope also ends while the doubles still
  // exist.
  platform::ScopedPlatform scoped{Tables()};
  ProgressJob job;

  Harness() {
    dialogs.job = &job;
    // Each hold gets a new folder object over the same tree. The lambda captures this, so a
    // Harness must stay where it was built.
    files.onHoldFolder = [this] { return new platform::MemoryFolder(tree); };
  }
  // Starts from the native tables and replaces four; the others stay native. It runs before job is
  // constructed, so it must not touch it.
  platform::Platform Tables() {
    platform::Platform tables = platform::NativePlatform();
    tables.files = &files;
    tables.dialogs = &dialogs;
    tables.threads = &threads;
    tables.resources = &resources;
    return tables;
  }
  // Both parts count: a dialog ended twice with 0 fails as well.
  bool EndedWithZero() const { return dialogs.endings == 1 && dialogs.lastResult == 0; }
};

// The two ways of asking to leave: the Cancel button and a close request.
struct Leave {
  const char* name;
  unsigned message;
  uintptr_t first;
};
const Leave kLeaves[] = {{"Cancel", kMsgCommand, Command(kIdCancel, 0)},
                         {"close", kMsgClose, 0}};

// The manual threads only queue the procedure, so the state between opening and the thread's first
// step can be checked at leisure.
TEST(ProgressDialogTest, OpeningPlacesDialogLinksJobAndStartsThread) {
  Harness h;
  EXPECT_EQ(Open(&h.job), 0);
  EXPECT_EQ(h.dialogs.Placements(), 1);
  EXPECT_EQ(h.dialogs.Icons(), 1);
  EXPECT_EQ(h.job.dialog, kDialog);
  // Fatal on failure, since the next line reads the first queued entry.
  ASSERT_EQ(h.threads.Pending(), 1);
  EXPECT_EQ(h.threads.Argument(0), &h.job);
  EXPECT_EQ(h.job.finished.load(), 0);
  EXPECT_EQ(h.job.cancelRequested.load(), 0);
  EXPECT_EQ(h.dialogs.endings, 0);
  h.threads.RunPending();
  PressCancel();
}

TEST(ProgressDialogTest, LeavingWhileRunningOnlyAsksToStop) {
  for (const Leave& leave : kLeaves) {
    // Three presses must leave the same state as one: the request is a flag that stays 1, not a
    // count, and repeating it does not force the dialog shut.
    for (int presses : {1, 3}) {
      SCOPED_TRACE(std::string(leave.name) + " x" + std::to_string(presses));
      Harness h;
      Open(&h.job);
      for (int i = 0; i < presses; ++i) {
        EXPECT_EQ(Send(leave.message, leave.first), 1);
      }
      EXPECT_EQ(h.job.cancelRequested.load(), 1);
      EXPECT_EQ(h.job.finished.load(), 0);
      EXPECT_EQ(h.dialogs.endings, 0);
      EXPECT_EQ(h.dialogs.relabels, 0);
      h.threads.RunPending();  // the work stops; one more press ends it
      // The earlier request is still set here, yet this press ends the dialog, so finished takes
      // precedence over cancelRequested.
      EXPECT_EQ(Send(leave.message, leave.first), 1);
      EXPECT_TRUE(h.EndedWithZero());
    }
  }
}

TEST(ProgressDialogTest, LeavingAfterFinishEndsDialogAndForgetsJob) {
  for (const Leave& leave : kLeaves) {
    SCOPED_TRACE(leave.name);
    Harness h;
    Open(&h.job);
    h.threads.RunPending();
    ASSERT_EQ(h.job.finished.load(), 1);
    EXPECT_EQ(Send(leave.message, leave.first), 1);
    EXPECT_TRUE(h.EndedWithZero());
    EXPECT_EQ(h.job.cancelRequested.load(), 0);
    // Were the ended dialog still holding the job, this press would now ask
    // it to stop instead of ending again.
    h.job.finished.store(0);
    EXPECT_EQ(PressCancel(), 1);
    EXPECT_EQ(h.dialogs.endings, 2);
    EXPECT_EQ(h.job.cancelRequested.load(), 0);
  }
}

// With no job there is no work to wait for, so the first press ends the dialog, and no thread
// comes to relabel the button.
TEST(ProgressDialogTest, WithoutJobNothingStartsAndOnePressEnds) {
  for (const Leave& leave : kLeaves) {
    SCOPED_TRACE(leave.name);
    Harness h;
    EXPECT_EQ(Open(nullptr), 0);
    EXPECT_EQ(h.dialogs.Placements(), 1);
    EXPECT_EQ(h.threads.Pending(), 0);
    EXPECT_EQ(h.dialogs.endings, 0);
    EXPECT_EQ(Send(leave.message, leave.first), 1);
    EXPECT_TRUE(h.EndedWithZero());
    EXPECT_EQ(h.dialogs.relabels, 0);
  }
}

TEST(ProgressDialogTest, OtherCommandsAndMessagesAreNotHandled) {
  const struct {
    const char* name;
    unsigned message;
    uintptr_t first;
  } cases[] = {
      {"OK with another notification", kMsgCommand, Command(platform::kIdOk, 5)},
      {"Cancel with another notification", kMsgCommand, Command(kIdCancel, 5)},
      {"status line", kMsgCommand, Command(1000, 0)},
      {"notify", platform::kMsgNotify, 0},
      {"timer", 0x0113, 0},
  };
  // Both states are needed because a message wrongly taken for Cancel shows differently in each:
  // as a stop request while running, as an ending after the finish.
  for (bool finish : {false, true}) {
    Harness h;
    Open(&h.job);
    if (finish) h.threads.RunPending();
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (finish ? " after finish" : " while running"));
      EXPECT_EQ(Send(c.message, c.first), 0);
      EXPECT_EQ(h.job.cancelRequested.load(), 0);
      EXPECT_EQ(h.dialogs.endings, 0);
    }
    // Runs the thread in the round that has not finished it; in the other round nothing is queued.
    // Either way the press that follows finds the work over and ends the dialog.
    h.threads.RunPending();
    PressCancel();
  }
}

// Enter: the dialog manager sends IDOK, there being no button of that id.
TEST(ProgressDialogTest, EnterEndsOnlyADialogWhoseWorkIsOver) {
  const uintptr_t enter = Command(platform::kIdOk, 0);
  {
    SCOPED_TRACE("while running");
    Harness h;
    Open(&h.job);
    // Enter is answered with 1 but changes nothing while the work runs. Unlike Cancel, it does not
    // even ask the work to stop.
    EXPECT_EQ(Send(kMsgCommand, enter), 1);
    EXPECT_EQ(h.job.cancelRequested.load(), 0);
    EXPECT_EQ(h.dialogs.endings, 0);
    h.threads.RunPending();
    EXPECT_EQ(Send(kMsgCommand, enter), 1);
    EXPECT_TRUE(h.EndedWithZero());
    EXPECT_EQ(h.job.cancelRequested.load(), 0);
  }
  // In neither case is a thread running: a refused start marks the job finished during opening,
  // and a null job has nothing to finish. Enter therefore ends the dialog at once.
  for (bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "thread refused" : "no job");
    Harness h;
    h.threads.refuse = refuse;
    Open(refuse ? &h.job : nullptr);
    EXPECT_EQ(Send(kMsgCommand, enter), 1);
    EXPECT_TRUE(h.EndedWithZero());
  }
}

TEST(ProgressDialogTest, ThreadRunsExtractionThenFinishesThenRelabels) {
  Harness h;
  Open(&h.job);
  // Runs the queued procedure to its end on the test's own thread, so the checks below need no
  // waiting.
  ASSERT_EQ(h.threads.RunPending(), 1);
  // The extraction ran: with no archive it reports a damaged update.
  EXPECT_EQ(h.dialogs.Text(kStatusLine1Id), "Error Decompressing Files!");
  EXPECT_EQ(h.dialogs.Text(kStatusLine2Id), "The update file is damaged.");
  EXPECT_EQ(h.job.finished.load(), 1);
  EXPECT_EQ(h.dialogs.relabels, 1);
  EXPECT_TRUE(h.dialogs.finishedAtRelabel);
  EXPECT_EQ(h.dialogs.Text(kIdCancel), "OK");
  EXPECT_EQ(h.dialogs.endings, 0);
  PressCancel();
}

// A folder that cannot be held for writing is told once the archive is
// found sound, and nothing is written.
TEST(ProgressDialogTest, FolderThatCannotBeHeldIsTold) {
  Harness h;
  // A sound archive is needed to get as far as the folder; without one the run would stop at the
  // damaged update message.
  std::vector<unsigned char> archive = BuildArchive({File("a.txt", "a")});
  h.resources.SetArchive(archive.data(), static_cast<uint32_t>(archive.size()));
  // Takes away the memory folder that the constructor supplied. Doing it before RunPending is
  // early enough, as the extraction runs there.
  h.files.onHoldFolder = nullptr;
  Open(&h.job);
  h.threads.RunPending();
  EXPECT_EQ(h.dialogs.Text(kStatusLine1Id), "The update is not completely installed.");
  EXPECT_EQ(h.dialogs.Text(kStatusLine2Id), "The game folder cannot be opened for writing.");
  EXPECT_EQ(h.dialogs.Text(kIdCancel), "OK");
  PressCancel();
}

TEST(ProgressDialogTest, ThreadWithoutJobDoesNothing) {
  Harness h;
  // Called directly, as no dialog was opened to start it. The empty status line below shows that
  // no extraction reported anything.
  ExtractionThreadProc(nullptr);
  EXPECT_EQ(h.dialogs.relabels, 0);
  EXPECT_EQ(h.dialogs.Text(kStatusLine1Id), "");
}

TEST(ProgressDialogTest, ThreadThatCannotStartLeavesWayOut) {
  Harness h;
  // Set before Open, because the thread is started while the opening message is handled.
  h.threads.refuse = true;
  Open(&h.job);
  // No thread will ever set this flag, so the opening itself must; otherwise each press would
  // merely ask absent work to stop and the dialog could not be left.
  EXPECT_EQ(h.job.finished.load(), 1);
  EXPECT_EQ(h.dialogs.Text(kIdCancel), "OK");
  EXPECT_EQ(h.dialogs.Text(kStatusLine1Id), "The update is not completely installed.");
  EXPECT_EQ(h.dialogs.Text(kStatusLine2Id), "The installation could not be started.");
  EXPECT_EQ(h.threads.Pending(), 0);  // nothing runs
  EXPECT_EQ(h.dialogs.endings, 0);
  EXPECT_EQ(PressCancel(), 1);
  EXPECT_TRUE(h.EndedWithZero());
  EXPECT_EQ(h.job.cancelRequested.load(), 0);
}

// A press before the thread reaches the first entry: nothing is installed,
// the lines tell of an incomplete update, the button offers "OK".
using ProgressDialogCancelTest = ExtractionTest;

TEST_F(ProgressDialogCancelTest, CancelBeforeFirstEntryStopsExtraction) {
  std::vector<unsigned char> archive =
      BuildArchive({Folder("Data"), File("Data\\a.txt", "contents")});
  resources_.SetArchive(archive.data(), static_cast<uint32_t>(archive.size()));
  platform::ManualThreads threads;
  // Builds on the tables in force rather than the native ones, so the fixture's dialogs, files and
  // resources stay in use and just the threads are replaced.
  platform::Platform tables = platform::Os();
  tables.threads = &threads;
  platform::ScopedPlatform scoped(tables);
  files_->onHoldFolder = [this] { return new platform::FaultyInstallFolder(*memory_); };

  ProgressJob job;
  Open(&job);
  // Pressed while the thread is still queued, so the request is already set when the extraction
  // first looks for it.
  EXPECT_EQ(PressCancel(), 1);
  threads.RunPending();
  EXPECT_EQ(Line1(), "The update is not completely installed.");
  EXPECT_EQ(Line2(), "Decompression incomplete");
  EXPECT_EQ(dialogs_.Text(kIdCancel), "OK");
  EXPECT_TRUE(DestTree().empty());
  // The first press asked for a stop and the thread merely relabelled the button; ending the
  // dialog takes the second press below.
  EXPECT_FALSE(dialogs_.Ended(nullptr));
  EXPECT_EQ(PressCancel(), 1);
  EXPECT_TRUE(dialogs_.Ended(nullptr));
}

}  // namespace
