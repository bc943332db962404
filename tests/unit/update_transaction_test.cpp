// The update as a transaction: the calls each file costs, a stop of the
// process or a failure at every call of a whole update (then recovery, as
// the next run does it), and the journal's own checks.
#include <string>
#include <vector>

#include "archive/update_journal.h"
#include "archive/update_transaction.h"
#include "archive_fixture.h"

namespace {

using platform::DescribeTree;
using platform::FileError;
using platform::FolderOperation;

class TransactionTest : public ExtractionTest {
 protected:
  void SetOld(const std::vector<FixtureEntry>& old) {
    tree_.clear();
    for (const FixtureEntry& e : old) {
      if (e.isFolder) {
        MakeDestFolder(e.name);
      } else {
        WriteDest(e.name, e.contents);
      }
    }
  }
  // Runs the update on a fresh folder double over `old`; the tree after.
  std::string RunOnce(const std::vector<unsigned char>& archive,
                      const std::vector<FixtureEntry>& old) {
    SetOld(old);
    NewProcess();
    job_ = std::make_unique<UpdateJob>();
    Extract(archive);
    return DescribeTree(tree_);
  }
  // What the next run does first, with a fresh double.
  RecoveryResult Recover() {
    NewProcess();
    return RecoverInterruptedUpdate(*folder_);
  }
};

// Old files in two folders, one of them read by the game; the update
// replaces some, adds others, a new folder with a file, and a file in a
// folder that has no entry of its own.
const std::vector<FixtureEntry> kOld = {
    File("Varnholt.exe", "old exe"), Folder("Data"), File("Data\\world.pak", "old world"),
    File("Data\\keep.txt", "untouched"), File("version.ini", "1.0")};
const std::vector<FixtureEntry> kUpdate = {
    File("Varnholt.exe", "new exe, longer than before"), Folder("Data"),
    File("Data\\world.pak", NoiseBytes(23000, 3)), Folder("Data\\Maps"),
    File("Data\\Maps\\Harbour.map", "harbour"), File("Music\\Theme.ogg", "theme"),
    File("version.ini", "1.1")};

// Per file: staging is CreateNew of the temporary, its writes and its
// close; the commit is a Look of the target (none in a folder the run made,
// which holds nothing else), and Rename of the staged file into its place;
// a replaced file adds the Rename of the old one to its backup and the
// backup's Remove at the end. Where the volume flushes whole, the staged
// file is closed plainly (one SyncAll makes them all durable); where it
// does not, it is closed by CloseDurable, and one WaitDurable takes them
// all. Nothing else: no parent check, no look at the temporary's name.
TEST_F(TransactionTest, EachFileCostsItsFewCallsAndNoMore) {
  struct Count {
    FolderOperation operation;
    int perNewFile;
    int perReplacedFile;
    int perFileInNewFolder;
  } kCounts[] = {
      {FolderOperation::kCreateNew, 1, 1, 1},   {FolderOperation::kWrite, 1, 1, 1},
      {FolderOperation::kSync, 0, 0, 0},        {FolderOperation::kClose, 1, 1, 1},
      {FolderOperation::kCloseDurable, 0, 0, 0}, {FolderOperation::kWaitDurable, 0, 0, 0},
      {FolderOperation::kSyncAll, 0, 0, 0},
      {FolderOperation::kLook, 1, 1, 0},        {FolderOperation::kRename, 1, 2, 1},
      {FolderOperation::kRemove, 0, 1, 0},      {FolderOperation::kMakeDir, 0, 0, 0},
      {FolderOperation::kReplace, 0, 0, 0},     {FolderOperation::kRemoveDir, 0, 0, 0},
      {FolderOperation::kSyncFolder, 0, 0, 0},  {FolderOperation::kOpenForRead, 0, 0, 0},
  };
  auto files = [](int count) {
    std::vector<FixtureEntry> entries = {Folder("Data")};
    for (int i = 0; i < count; ++i) {
      entries.push_back(File("Data\\f" + std::to_string(i) + ".dat", "x" + std::to_string(i)));
    }
    return entries;
  };
  enum Old { kDataOnly, kAllFiles, kNothing };
  for (bool volumeFlushes : {true, false}) {
    for (Old old : {kDataOnly, kAllFiles, kNothing}) {
      SCOPED_TRACE(std::string(volumeFlushes ? "one flush, " : "file by file, ") +
                   (old == kDataOnly    ? "new files"
                    : old == kAllFiles ? "replacing old files"
                                       : "new files in a new folder"));
      int calls[2][static_cast<int>(FolderOperation::kCount)] = {};
      for (int run = 0; run < 2; ++run) {
        std::vector<FixtureEntry> entries = files(10 + 10 * run);
        std::vector<FixtureEntry> before;
        if (old == kAllFiles) before = entries;
        if (old == kDataOnly) before = {Folder("Data")};
        SetOld(before);
        NewProcess();
        if (!volumeFlushes) folder_->FailEvery(FolderOperation::kSyncAll, FileError::kDenied);
        job_ = std::make_unique<UpdateJob>();
        Extract(BuildArchive(entries));
        ASSERT_EQ(Result(), ExtractResult::kComplete) << Line2();
        for (int op = 0; op < static_cast<int>(FolderOperation::kCount); ++op) {
          calls[run][op] = folder_->Calls(static_cast<FolderOperation>(op));
        }
      }
      // Ten files more cost ten times one file's calls.
      for (Count c : kCounts) {
        int per = old == kDataOnly ? c.perNewFile
                  : old == kAllFiles ? c.perReplacedFile
                                     : c.perFileInNewFolder;
        if (!volumeFlushes && c.operation == FolderOperation::kClose) per = 0;
        if (!volumeFlushes && c.operation == FolderOperation::kCloseDurable) per = 1;
        int op = static_cast<int>(c.operation);
        EXPECT_EQ(calls[1][op] - calls[0][op], 10 * per) << "operation " << op;
      }
    }
  }
}

// The process stops at its Nth call, for every N of a whole update, staging
// and commit: every later call fails and changes nothing. The next run's
// recovery then leaves the old tree or the new one, byte for byte, and an
// update run after it installs the new one.
TEST_F(TransactionTest, AStopAtEveryCallThenRecoveryLeavesOldOrNew) {
  const std::vector<unsigned char> archive = BuildArchive(kUpdate);
  const std::string oldTree = (SetOld(kOld), DescribeTree(tree_));
  const std::string newTree = RunOnce(archive, kOld);
  ASSERT_EQ(Result(), ExtractResult::kComplete);
  const int total = folder_->Calls();
  int old = 0, fresh = 0;
  for (int n = 1; n <= total; ++n) {
    SCOPED_TRACE("stopped at call " + std::to_string(n) + " of " + std::to_string(total));
    SetOld(kOld);
    NewProcess();
    folder_->StopAt(n);
    job_ = std::make_unique<UpdateJob>();
    Extract(archive);
    // Past the commit point the update is complete; only cleaning up is left.
    const bool complete = Result() == ExtractResult::kComplete;
    EXPECT_EQ(memory_->OpenFiles(), 0);
    RecoveryResult recovery = Recover();
    EXPECT_NE(recovery, RecoveryResult::kRefused);
    EXPECT_NE(recovery, RecoveryResult::kFailed);
    std::string tree = DescribeTree(tree_);
    if (tree == newTree) {
      ++fresh;
    } else {
      EXPECT_FALSE(complete);
      EXPECT_EQ(tree, oldTree);
      ++old;
    }
    job_ = std::make_unique<UpdateJob>();
    Extract(archive);
    EXPECT_EQ(Result(), ExtractResult::kComplete) << Line2();
    EXPECT_EQ(DescribeTree(tree_), newTree);
  }
  // Both sides of the commit point were reached.
  EXPECT_GT(old, 0);
  EXPECT_GT(fresh, 0);
}

// The power fails at every call of a whole update, with the volume flushed
// whole and, where it cannot be, file by file through their handles: what
// was not made durable loses its contents. Recovery then leaves the old tree or the new one, so
// every staged file was durable before the commit point.
TEST_F(TransactionTest, APowerLossAtEveryCallThenRecoveryLeavesOldOrNew) {
  const std::vector<unsigned char> archive = BuildArchive(kUpdate);
  const std::string oldTree = (SetOld(kOld), DescribeTree(tree_));
  const std::string newTree = RunOnce(archive, kOld);
  for (bool volumeFlushes : {true, false}) {
    SCOPED_TRACE(volumeFlushes ? "one flush" : "file by file");
    auto refuse = [&] {
      if (!volumeFlushes) folder_->FailEvery(FolderOperation::kSyncAll, FileError::kDenied);
    };
    SetOld(kOld);
    NewProcess();
    refuse();
    job_ = std::make_unique<UpdateJob>();
    Extract(archive);
    ASSERT_EQ(Result(), ExtractResult::kComplete) << Line2();
    const int total = folder_->Calls();
    int old = 0, fresh = 0;
    for (int n = 1; n <= total; ++n) {
      SCOPED_TRACE("power lost at call " + std::to_string(n) + " of " + std::to_string(total));
      SetOld(kOld);
      NewProcess();
      refuse();
      folder_->StopAt(n);
      job_ = std::make_unique<UpdateJob>();
      Extract(archive);
      platform::LosePower(tree_);
      RecoveryResult recovery = Recover();
      EXPECT_TRUE(recovery == RecoveryResult::kRolledBack ||
                  recovery == RecoveryResult::kNothingLeft);
      std::string tree = DescribeTree(tree_);
      EXPECT_TRUE(tree == oldTree || tree == newTree) << tree;
      old += tree == oldTree;
      fresh += tree == newTree;
    }
    EXPECT_GT(old, 0);
    EXPECT_GT(fresh, 0);
  }
}

// Where the volume cannot be flushed whole when the run begins, each
// staged file is flushed through its own handle as it is closed, and the
// commit waits for them. A flush that fails stops the update before any
// target is touched, naming its file; so does a volume whose flush is
// refused at the commit alone (its disk failing), naming the run's folder.
TEST_F(TransactionTest, StagedFilesAreFlushedOneByOneWhenTheVolumeIsNot) {
  const std::vector<unsigned char> archive = BuildArchive(kUpdate);
  const std::string oldTree = (SetOld(kOld), DescribeTree(tree_));
  const std::string newTree = RunOnce(archive, kOld);
  int files = 0;
  for (const FixtureEntry& e : kUpdate) files += !e.isFolder;
  struct {
    const char* title;
    bool refusedAtBegin;  // else the commit's SyncAll alone is refused
    bool secondFails;     // the second file's flush
    ExtractResult result;
    const char* entry;    // named by the failure
    int handed, waits;
  } const kCases[] = {
      {"each through its handle", true, false, ExtractResult::kComplete, "", files, 1},
      // Waited for by the commit, then by the roll-back.
      {"the second's flush fails", true, true, ExtractResult::kWriteFailed, "Data\\world.pak",
       files, 2},
      {"the volume's refused at the commit", false, false, ExtractResult::kWriteFailed,
       "VHUpdate..vhpart", 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.title);
    SetOld(kOld);
    NewProcess();
    if (c.refusedAtBegin) {
      folder_->FailEvery(FolderOperation::kSyncAll, FileError::kDenied);
    } else {
      folder_->FailNth(FolderOperation::kSyncAll, 2, FileError::kDenied);
    }
    if (c.secondFails) folder_->FailNth(FolderOperation::kCloseDurable, 2, FileError::kNoSpace);
    job_ = std::make_unique<UpdateJob>();
    Extract(archive);
    EXPECT_EQ(Result(), c.result) << Line2();
    EXPECT_EQ(folder_->Calls(FolderOperation::kCloseDurable), c.handed);
    EXPECT_EQ(folder_->Calls(FolderOperation::kWaitDurable), c.waits);
    EXPECT_EQ(folder_->Calls(FolderOperation::kSyncAll), c.refusedAtBegin ? 1 : 2);
    EXPECT_EQ(DescribeTree(tree_), c.result == ExtractResult::kComplete ? newTree : oldTree);
    if (c.result != ExtractResult::kComplete) {
      EXPECT_EQ(report_->entry, c.entry);
      EXPECT_EQ(folder_->Calls(FolderOperation::kRename), 1);  // the journal's first alone
    }
  }
}

// A platform that knows whether its volume can be flushed whole is not made
// to flush it before anything is staged (a flush of all that other programs
// left to write): only the commit flushes, or each file is flushed as it
// closes.
TEST_F(TransactionTest, TheVolumeIsFlushedOnlyAtTheCommitWhereThePlatformKnowsItCan) {
  const std::vector<unsigned char> archive = BuildArchive(kUpdate);
  const std::string newTree = (SetOld(kOld), RunOnce(archive, kOld));
  int files = 0;
  for (const FixtureEntry& e : kUpdate) files += !e.isFolder;
  for (bool works : {true, false}) {
    SCOPED_TRACE(works ? "it can" : "it cannot");
    SetOld(kOld);
    NewProcess();
    folder_->KnowWhetherSyncAllWorks(works);
    job_ = std::make_unique<UpdateJob>();
    Extract(archive);
    EXPECT_EQ(Result(), ExtractResult::kComplete) << Line2();
    EXPECT_EQ(folder_->Calls(FolderOperation::kSyncAll), works ? 1 : 0);
    EXPECT_EQ(folder_->Calls(FolderOperation::kCloseDurable), works ? 0 : files);
    EXPECT_EQ(DescribeTree(tree_), newTree);
  }
}

// A file that cannot be staged while those before it are still being
// flushed: the run waits for their flushes (their files are open until
// then) and removes everything it made itself, leaving no journal behind.
TEST_F(TransactionTest, AFailedStagingWaitsForTheFlushesAndCleansUp) {
  const std::string oldTree = (SetOld(kOld), DescribeTree(tree_));
  NewProcess();
  folder_->FailEvery(FolderOperation::kSyncAll, FileError::kDenied);
  folder_->FailNth(FolderOperation::kCreateNew, 3, FileError::kNoSpace);  // the second file
  job_ = std::make_unique<UpdateJob>();
  Extract(BuildArchive(kUpdate));
  EXPECT_EQ(Result(), ExtractResult::kCreateFailed) << Line2();
  EXPECT_EQ(folder_->Calls(FolderOperation::kCloseDurable), 1);
  EXPECT_EQ(folder_->Calls(FolderOperation::kWaitDurable), 1);
  EXPECT_FALSE(RunFolderLeft(*memory_));
  EXPECT_EQ(DescribeTree(tree_), oldTree);
}

// One call fails, for every call of a whole update, with the volume
// flushed whole and file by file: the run reports a failure and leaves the
// old tree, or completes; what it could not clean up is finished by the
// next run's recovery.
TEST_F(TransactionTest, AFailureAtEveryCallLeavesOldOrNew) {
  const std::vector<unsigned char> archive = BuildArchive(kUpdate);
  const std::string oldTree = (SetOld(kOld), DescribeTree(tree_));
  const std::string newTree = RunOnce(archive, kOld);
  for (bool volumeFlushes : {true, false}) {
    SetOld(kOld);
    NewProcess();
    if (!volumeFlushes) folder_->FailEvery(FolderOperation::kSyncAll, FileError::kDenied);
    job_ = std::make_unique<UpdateJob>();
    Extract(archive);
    const int total = folder_->Calls();
    for (FileError kind : {FileError::kNoSpace, FileError::kBusy}) {
      for (int n = 1; n <= total; ++n) {
        SCOPED_TRACE(std::string(volumeFlushes ? "one flush: " : "file by file: ") + "call " +
                     std::to_string(n) + " failed with " + std::to_string(static_cast<int>(kind)));
        SetOld(kOld);
        NewProcess();
        if (!volumeFlushes) folder_->FailEvery(FolderOperation::kSyncAll, FileError::kDenied);
        folder_->FailAt(n, kind);
        job_ = std::make_unique<UpdateJob>();
        Extract(archive);
        ExtractResult result = Result();
        if (RunFolderLeft(*folder_)) {
          EXPECT_EQ(Recover(), RecoveryResult::kRolledBack);
        }
        std::string tree = DescribeTree(tree_);
        if (result == ExtractResult::kComplete) {
          EXPECT_EQ(tree, newTree);
        } else {
          EXPECT_EQ(tree, oldTree) << Line2();
          EXPECT_EQ(Line1(), "The update is not completely installed.");
        }
      }
    }
  }
}

// A journal found before anything is staged is rolled back: the old files
// come back from their backups, and the update then installs.
TEST_F(TransactionTest, TheNextUpdateRollsBackAnInterruptedOneFirst) {
  const std::vector<unsigned char> archive = BuildArchive(kUpdate);
  const std::string newTree = RunOnce(archive, kOld);
  SetOld(kOld);
  NewProcess();
  // Stopped during the commit: after the first old file went to its backup.
  folder_->FailEvery(FolderOperation::kRemove, FileError::kOther);
  int renames = 0;
  for (int n = 1; renames < 2; ++n) {
    NewProcess();
    SetOld(kOld);
    folder_->StopAt(n);
    job_ = std::make_unique<UpdateJob>();
    Extract(archive);
    renames = folder_->Calls(FolderOperation::kRename) - 2;  // the journal's two
    if (n > 1000) break;
  }
  ASSERT_TRUE(RunFolderLeft(*memory_));
  EXPECT_TRUE(ExistsDest("VHUpdate..vhpart\\0"));  // Varnholt.exe's backup
  NewProcess();
  job_ = std::make_unique<UpdateJob>();
  Extract(archive);
  EXPECT_EQ(Result(), ExtractResult::kComplete) << Line2();
  EXPECT_EQ(DescribeTree(tree_), newTree);
}

// A file whose temporary name is the run's own folder's name but for the
// full stop, new or replacing an old one, installs like any other and
// leaves nothing of the run's behind.
TEST_F(TransactionTest, AFileNamedLikeTheRunsFolderInstalls) {
  const std::vector<FixtureEntry> update = {File("VHUpdate", "new"), File("VHUpdate.", "x")};
  for (const std::vector<FixtureEntry>& old :
       {std::vector<FixtureEntry>{}, std::vector<FixtureEntry>{File("VHUpdate", "old")}}) {
    SCOPED_TRACE(old.size());
    std::string tree = RunOnce(BuildArchive({update[0]}), old);
    EXPECT_EQ(Result(), ExtractResult::kComplete) << Line2();
    EXPECT_EQ(tree, (SetOld({update[0]}), DescribeTree(tree_)));
    EXPECT_FALSE(RunFolderLeft(*memory_));
  }
  // The one name that could stage into the run's folder is refused.
  RunOnce(BuildArchive({update[1]}), {});
  EXPECT_NE(Result(), ExtractResult::kComplete);
  EXPECT_FALSE(RunFolderLeft(*memory_));
}

// A file held for a moment (a virus scanner looking at a file just
// written) is tried again after a pause, while staging and at the commit.
TEST_F(TransactionTest, AFileBusyForAMomentIsTriedAgain) {
  for (FolderOperation operation : {FolderOperation::kCreateNew, FolderOperation::kRename}) {
    SCOPED_TRACE(static_cast<int>(operation));
    SetOld(kOld);
    NewProcess();
    // The journal takes the first of each; the next is a file's.
    folder_->FailNth(operation, 2, FileError::kBusy);
    size_t pauses = files_->Pauses().size();
    job_ = std::make_unique<UpdateJob>();
    Extract(BuildArchive(kUpdate));
    EXPECT_EQ(Result(), ExtractResult::kComplete) << Line2();
    EXPECT_EQ(files_->Pauses().size() - pauses, 1u);
    EXPECT_EQ(files_->Pauses().back(), 100u);
    EXPECT_TRUE(dialogs_.Prompts().empty());
  }
}

// vhpack extract leaves a journal to the updater, and changes nothing.
TEST_F(TransactionTest, WithoutRecoveryAJournalRefusesTheUpdate) {
  SetOld(kOld);
  MakeDestFolder("VHUpdate..vhpart");
  const std::string before = DescribeTree(tree_);
  options_.recover = false;
  Extract(BuildArchive(kUpdate));
  EXPECT_EQ(Result(), ExtractResult::kJournalLeft);
  EXPECT_EQ(DescribeTree(tree_), before);
}

UpdatePlan SamplePlan(PlanFile* files, const char** folders) {
  UpdatePlan plan;
  plan.state = PlanState::kCommitting;
  folders[0] = "Music";
  plan.folders = folders;
  plan.folderCount = 1;
  files[0] = PlanFile{"Varnholt.exe", true};
  files[1] = PlanFile{"Music\\Theme.ogg", false};
  plan.files = files;
  plan.fileCount = 2;
  return plan;
}

std::vector<unsigned char> Encode(const UpdatePlan& plan) {
  size_t size = 0;
  unsigned char* bytes = EncodeJournal(plan, &size);
  std::vector<unsigned char> journal(bytes, bytes + size);
  delete[] bytes;
  return journal;
}

// The journal read back is the plan written; a damaged one, or one naming
// what no update may name, is refused. Each case is re-sealed with a
// correct checksum, so that only its names are at fault.
TEST(UpdateJournalTest, ReadsBackWhatWasWrittenAndRefusesTheRest) {
  PlanFile files[2];
  const char* folders[1];
  std::vector<unsigned char> journal = Encode(SamplePlan(files, folders));
  UpdatePlan read;
  ASSERT_TRUE(DecodeJournal(journal.data(), journal.size(), &read));
  EXPECT_EQ(read.state, PlanState::kCommitting);
  ASSERT_EQ(read.folderCount, 1);
  EXPECT_STREQ(read.folders[0], "Music");
  ASSERT_EQ(read.fileCount, 2);
  EXPECT_STREQ(read.files[1].name, "Music\\Theme.ogg");
  EXPECT_TRUE(read.files[0].hadOld);
  EXPECT_FALSE(read.files[1].hadOld);
  delete[] read.folders;
  delete[] read.files;

  for (size_t at = 0; at < journal.size(); ++at) {
    std::vector<unsigned char> damaged = journal;
    damaged[at] ^= 0x04;
    EXPECT_FALSE(DecodeJournal(damaged.data(), damaged.size(), &read)) << "byte " << at;
  }
  for (size_t cut = 0; cut < journal.size(); ++cut) {
    EXPECT_FALSE(DecodeJournal(journal.data(), cut, &read)) << "cut at " << cut;
  }
  for (const char* name : {"..\\outside.txt", "\\rooted.txt", "C:\\Windows\\x.dll",
                           "Data\\..\\..\\x", "CON", "Data\\x.vhpart", ""}) {
    PlanFile bad[2];
    const char* badFolders[1];
    UpdatePlan plan = SamplePlan(bad, badFolders);
    bad[1].name = name;
    std::vector<unsigned char> refused = Encode(plan);
    EXPECT_FALSE(DecodeJournal(refused.data(), refused.size(), &read)) << name;
  }
}

// A journal that names a link, or a file below one, is refused and nothing
// is done through it; so is a damaged one.
TEST_F(TransactionTest, RecoveryRefusesAJournalThroughALinkOrDamaged) {
  PlanFile files[2];
  const char* folders[1];
  std::vector<unsigned char> journal = Encode(SamplePlan(files, folders));
  struct Case {
    const char* what;
    std::string link;  // made a link in the tree
    bool damage;
  } cases[] = {
      {"a folder on the way is a link", "Music", false},
      {"the file is a link", "Varnholt.exe", false},
      {"the journal is damaged", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetOld({File("Varnholt.exe", "new exe"), File("VHUpdate..vhpart\\0", "old exe")});
    if (!c.link.empty()) tree_[c.link].kind = platform::EntryKind::kLink;
    std::vector<unsigned char> bytes = journal;
    if (c.damage) bytes[bytes.size() / 2] ^= 1;
    WriteDest("VHUpdate..vhpart\\journal", std::string(bytes.begin(), bytes.end()));
    const std::string before = DescribeTree(tree_);
    EXPECT_EQ(Recover(), RecoveryResult::kRefused);
    EXPECT_EQ(DescribeTree(tree_), before);
    // The updater then says so, and installs nothing.
    Extract(BuildArchive(kUpdate));
    EXPECT_EQ(Result(), ExtractResult::kJournalRefused);
    EXPECT_EQ(Line2(),
              "An earlier update left a damaged record (VHUpdate..vhpart); nothing was changed.");
    EXPECT_EQ(DescribeTree(tree_), before);
  }
}

}  // namespace

// A run stopped while staging an update whose entries lie below a link in
// the game folder, or are one, is rolled back: only the staged files go,
// and the links stay as they were.
TEST_F(TransactionTest, RecoveryBeforeTheCommitPassesOverLinksItNeverReached) {
  PlanFile files[3] = {{"Varnholt.exe", false}, {"Linked\\Theme.ogg", false}, {"Link.ini", false}};
  UpdatePlan plan;
  plan.state = PlanState::kStaging;
  plan.files = files;
  plan.fileCount = 3;
  std::vector<unsigned char> journal = Encode(plan);
  SetOld({File("Varnholt.exe", "old exe"), File("Varnholt.exe.vhpart", "half")});
  tree_["Linked"].kind = platform::EntryKind::kLink;
  tree_["Link.ini"].kind = platform::EntryKind::kLink;
  const std::string old = DescribeTree(tree_);
  tree_.erase("Varnholt.exe.vhpart");
  const std::string without = DescribeTree(tree_);
  tree_["Varnholt.exe.vhpart"].bytes = "half";
  MakeDestFolder("VHUpdate..vhpart");
  WriteDest("VHUpdate..vhpart\\journal", std::string(journal.begin(), journal.end()));
  ASSERT_NE(DescribeTree(tree_), old);
  EXPECT_EQ(Recover(), RecoveryResult::kRolledBack);
  EXPECT_EQ(DescribeTree(tree_), without);
}

// An archive that names one file twice (vhpack never makes one) stops with
// "Error creating file: " and the name, whichever way the staged files are
// made durable, and changes nothing.
TEST_F(TransactionTest, AFileNamedTwiceChangesNothing) {
  const std::vector<FixtureEntry> old = {File("a.txt", "old"), File("b.txt", "old b")};
  for (bool volumeFlushes : {true, false}) {
    SCOPED_TRACE(volumeFlushes ? "the volume flushed whole" : "each file flushed");
    const std::string before = (SetOld(old), DescribeTree(tree_));
    NewProcess();
    if (!volumeFlushes) folder_->FailEvery(FolderOperation::kSyncAll, FileError::kDenied);
    job_ = std::make_unique<UpdateJob>();
    Extract(BuildArchive({File("a.txt", "first"), File("b.txt", "b"), File("a.txt", "second")}));
    EXPECT_EQ(Result(), ExtractResult::kCreateFailed);
    EXPECT_EQ(Line2(), "Error creating file: a.txt");
    EXPECT_EQ(DescribeTree(tree_), before);
  }
}
