// The top-level run: the progress dialog opens only for a located game, from
// template 104 with the owner given and a fresh job, and its extraction
// thread is done with the job before the run returns, having decoded on
// the processors it found, at most 8.
#include <gtest/gtest.h>

#include <vector>

#include "archive/update_job.h"
#include "archive_fixture.h"
#include "platform/doubles/fake_registry.h"
#include "platform/doubles/manual_threads.h"
#include "platform/doubles/memory_folder.h"
#include "platform/doubles/recording_dialogs.h"
#include "platform/doubles/scoped_platform.h"
#include "platform/doubles/temp_drives.h"
#include "platform/memory_resources.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "shell/progress_dialog.h"
#include "shell/run_update.h"

namespace {

platform::Window const kOwner = reinterpret_cast<platform::Window>(0x0A0A);
platform::Window const kDialog = reinterpret_cast<platform::Window>(0x1040);
constexpr int kProgressTemplate = 104;
constexpr uintptr_t kCancelClick = platform::kIdCancel;  // BN_CLICKED is 0

struct Opened {
  int templateId;
  platform::Window owner;
  bool progressProc;
  bool freshJob;
};

class RunUpdateTest : public ::testing::Test {
 protected:
  RunUpdateTest() {
    drives.AddDrive('c');
    dialogs.onRunModal = [this](int id, platform::Window owner,
                                platform::DialogProc proc, void* param) {
      return RunDialog(id, owner, proc, param);
    };
  }

  platform::Platform Tables() {
    platform::Platform tables = platform::NativePlatform();
    tables.files = &drives;
    tables.dialogs = &dialogs;
    tables.threads = &threads;
    tables.registry = &registry;
    tables.resources = &resources;
    return tables;
  }

  // Plays the player's part in the progress dialog: it opens, the thread
  // runs to its end, and the player presses OK. Other dialogs fail to open.
  intptr_t RunDialog(int id, platform::Window owner, platform::DialogProc proc,
                     void* param) {
    // Only the progress dialog's parameter is a ProgressJob (the search
    // dialog's is a SearchJob).
    const ProgressJob* job =
        id == kProgressTemplate ? static_cast<const ProgressJob*>(param) : nullptr;
    opened.push_back({id, owner, proc == ProgressDialogProc,
                      job != nullptr && job->dialog == nullptr &&
                          job->finished.load() == 0 &&
                          job->cancelRequested.load() == 0 &&
                          job->update.entryCount == 0});
    if (id != kProgressTemplate) return -1;
    proc(kDialog, platform::kMsgInitDialog, 0, reinterpret_cast<intptr_t>(param));
    threadsRun += threads.RunPending();
    finishedAtEnd = job != nullptr && job->finished.load() == 1;
    proc(kDialog, platform::kMsgCommand, kCancelClick, 0);
    return 0;
  }

  platform::TempDrives drives;
  platform::RecordingDialogs dialogs;
  platform::ManualThreads threads;
  platform::FakeRegistry registry;
  platform::MemoryResources resources;
  platform::ScopedPlatform scoped{Tables()};
  std::vector<Opened> opened;
  int threadsRun = 0;
  bool finishedAtEnd = false;
};

TEST_F(RunUpdateTest, AcceptedGameFolderGetsProgressDialogWithFreshJob) {
  ASSERT_TRUE(drives.MakeFolder("C:\\Games\\Varnholt"));
  registry.SetString("SOFTWARE\\Orvessa\\Varnholt", "DisplayDevice",
                     "C:\\Games\\Varnholt");
  dialogs.answers = {true};
  RunUpdate(kOwner);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].templateId, kProgressTemplate);
  EXPECT_EQ(opened[0].owner, kOwner);
  EXPECT_TRUE(opened[0].progressProc);
  EXPECT_TRUE(opened[0].freshJob);
  EXPECT_EQ(threadsRun, 1);
  EXPECT_TRUE(finishedAtEnd);
  EXPECT_TRUE(drives.IsCurrent("C:\\Games\\Varnholt"));
  intptr_t result = -1;
  EXPECT_TRUE(dialogs.Ended(&result));
  EXPECT_EQ(result, 0);
}

TEST_F(RunUpdateTest, GameNotLocatedOpensNoProgressDialog) {
  // No registry entry, no default folder, the search and the browser do not
  // open: nothing is accepted.
  RunUpdate(nullptr);
  for (const Opened& dialog : opened) {
    EXPECT_NE(dialog.templateId, kProgressTemplate);
  }
  EXPECT_EQ(threadsRun, 0);
  EXPECT_FALSE(dialogs.Ended(nullptr));
}

TEST_F(RunUpdateTest, ProgressDialogGetsNewJobEachRun) {
  RunProgressDialog(nullptr);
  RunProgressDialog(nullptr);
  ASSERT_EQ(opened.size(), 2u);
  for (const Opened& dialog : opened) {
    EXPECT_EQ(dialog.templateId, kProgressTemplate);
    EXPECT_EQ(dialog.owner, nullptr);
    EXPECT_TRUE(dialog.freshJob);
  }
  EXPECT_EQ(threadsRun, 2);
}

// The update is decoded with a worker thread per processor, at most 8, and
// installed into the held folder.
TEST_F(RunUpdateTest, ExtractionDecodesOnTheProcessorsAtMostEight) {
  std::vector<unsigned char> archive =
      BuildArchive({File("big.bin", NoiseBytes(2500000, 7)), File("small.txt", "small")});
  resources.SetArchive(archive.data(), static_cast<uint32_t>(archive.size()));
  ASSERT_TRUE(drives.MakeFolder("C:\\Games\\Varnholt"));
  ASSERT_TRUE(drives.ChangeDir("C:\\Games\\Varnholt"));
  platform::MemoryTree tree;
  drives.onHoldFolder = [&tree] { return new platform::MemoryFolder(tree); };
  const struct {
    int processors;
    int workers;
  } kCases[] = {{1, 0}, {2, 2}, {5, 5}, {8, 8}, {16, 8}};
  for (const auto& c : kCases) {
    threads.processors = c.processors;
    int before = threads.joinableStarted;
    RunProgressDialog(nullptr);
    EXPECT_EQ(threads.joinableStarted - before, c.workers) << c.processors << " processors";
    EXPECT_EQ(dialogs.Text(VH_PROGRESS_STATUS_LINE1), "Decompression Complete")
        << c.processors << " processors";
    EXPECT_EQ(tree["big.bin"].bytes.size(), 2500000u);
    EXPECT_TRUE(finishedAtEnd);
  }
  EXPECT_EQ(threads.joined, threads.joinableStarted);
}

}  // namespace
