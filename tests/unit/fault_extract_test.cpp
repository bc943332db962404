// Faults injected at every step of an extraction: a full disk at every
// write, a file or folder that cannot be made at every entry, a cancel
// request at every entry boundary, and files that another program holds
// for a moment. Whatever fails, the files before it stay as installed, the
// failing one keeps its old contents, and nothing after it is touched.
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive_fixture.h"

namespace fs = std::filesystem;
using platform::FileOperation;

namespace {

constexpr char kIncomplete[] = "The update is not completely installed.";

class FaultExtractTest : public ExtractionTest {
 protected:
  // Empties the folder and starts a fresh job, for one more run in the same
  // test; the old versions in `old` are written first.
  void Reset(const std::vector<FixtureEntry>& old = {}) {
    for (const auto& item : fs::directory_iterator(root_)) fs::remove_all(item.path());
    job_ = std::make_unique<UpdateJob>();
    for (const FixtureEntry& e : old) WriteDest(e.name, e.contents);
  }
  void ExpectNoTemporaryFile() const {
    for (const std::string& name : DestTree()) {
      EXPECT_EQ(name.find(".vhpart"), std::string::npos) << "temporary file left: " << name;
    }
  }
  // What the folder must hold when the run stopped at entry `stop`: the
  // entries before it installed, the one at it and those after it as they
  // were before the run (`old`), and no temporary file.
  void ExpectStoppedAt(const std::vector<FixtureEntry>& entries, size_t stop,
                       const std::vector<FixtureEntry>& old) {
    ExpectNoTemporaryFile();
    for (size_t i = 0; i < entries.size(); ++i) {
      const FixtureEntry& e = entries[i];
      std::string previous;
      bool existed = false;
      for (const FixtureEntry& o : old) {
        if (o.name == e.name) previous = o.contents, existed = true;
      }
      if (i < stop) {
        if (e.isFolder) {
          EXPECT_TRUE(fs::is_directory(Dest(e.name))) << e.name;
        } else {
          EXPECT_TRUE(ReadDest(e.name) == e.contents) << e.name << " was installed";
        }
      } else if (!e.isFolder) {
        EXPECT_EQ(fs::exists(Dest(e.name)), existed) << e.name;
        if (existed) {
          EXPECT_TRUE(ReadDest(e.name) == previous) << e.name << " kept";
        }
      }
    }
  }
};

// Three files over five writes (the middle one in three pieces), a folder
// between them, and an older copy of two of them in place.
const std::vector<FixtureEntry> kEntries = {
    File("a.txt", "first file"), Folder("Data"), File("Data\\b.bin", NoiseBytes(25000, 11)),
    File("c.txt", "last file")};
const std::vector<FixtureEntry> kOld = {File("Data\\b.bin", "old b"), File("c.txt", "old c")};

// The entry that holds the nth write (from 1), files written in pieces of
// 10,240 bytes.
size_t EntryOfWrite(const std::vector<FixtureEntry>& entries, int nth) {
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].isFolder) continue;
    int pieces = static_cast<int>((entries[i].contents.size() + 10239) / 10240);
    if (nth <= pieces) return i;
    nth -= pieces;
  }
  return entries.size();
}

TEST_F(FaultExtractTest, FullDiskAtEveryWriteStopsAtThatFile) {
  std::vector<unsigned char> archive = BuildArchive(kEntries);
  Reset(kOld);
  Extract(archive);
  ASSERT_EQ(job_->outcome, ExtractOutcome::kComplete);
  const int writes = files_->Calls(FileOperation::kWrite);
  ASSERT_EQ(writes, 5);
  for (int nth = 1; nth <= writes; ++nth) {
    SCOPED_TRACE("write " + std::to_string(nth));
    Reset(kOld);
    files_->FailNth(FileOperation::kWrite, nth);
    Extract(archive);
    size_t stop = EntryOfWrite(kEntries, nth);
    EXPECT_EQ(job_->outcome, ExtractOutcome::kWriteFailed);
    EXPECT_EQ(Line1(), kIncomplete);
    EXPECT_EQ(Line2(), "Error writing file: " + kEntries[stop].name);
    ExpectStoppedAt(kEntries, stop, kOld);
  }
}

TEST_F(FaultExtractTest, FileThatCannotBeCreatedAtEveryEntryStopsThere) {
  std::vector<unsigned char> archive = BuildArchive(kEntries);
  for (size_t stop = 0; stop < kEntries.size(); ++stop) {
    if (kEntries[stop].isFolder) continue;
    for (FileOperation refused : {FileOperation::kOpenForWrite, FileOperation::kReplace}) {
      SCOPED_TRACE(kEntries[stop].name + (refused == FileOperation::kReplace ? " replace" : " open"));
      Reset(kOld);
      files_->FailPath(FileOperation::kOpenForWrite, "");
      files_->FailPath(FileOperation::kReplace, "");
      files_->FailPath(refused, kEntries[stop].name);
      Extract(archive);
      EXPECT_EQ(job_->outcome, ExtractOutcome::kCreateFailed);
      EXPECT_EQ(Line1(), kIncomplete);
      EXPECT_EQ(Line2(), "Error creating file: " + kEntries[stop].name);
      ExpectStoppedAt(kEntries, stop, kOld);
    }
  }
}

TEST_F(FaultExtractTest, FolderThatCannotBeCreatedStopsOnlyAtAFileInsideIt) {
  struct Case {
    const char* refused;  // every folder whose path holds this text
    ExtractOutcome outcome;
    const char* line2;
  } cases[] = {
      {"Empty", ExtractOutcome::kComplete, "0kB decompressed."},
      {"Data", ExtractOutcome::kCreateFailed, "Error creating file: Data\\Sub\\b.txt"},
      {"Sub", ExtractOutcome::kCreateFailed, "Error creating file: Data\\Sub\\b.txt"},
  };
  std::vector<FixtureEntry> entries = {File("a.txt", "a"), Folder("Empty"), Folder("Data\\Sub"),
                                       File("Data\\Sub\\b.txt", "b")};
  std::vector<unsigned char> archive = BuildArchive(entries);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused);
    Reset();
    files_->FailPath(FileOperation::kMakeDir, c.refused);
    Extract(archive);
    EXPECT_EQ(job_->outcome, c.outcome);
    EXPECT_EQ(Line2(), c.line2);
    EXPECT_EQ(ReadDest("a.txt"), "a");
    EXPECT_FALSE(fs::exists(Dest(c.refused)));
    ExpectNoDamagedFile(entries);
  }
}

TEST_F(FaultExtractTest, CancelAtEveryEntryBoundaryStopsBeforeThatEntry) {
  // A boundary is where the decoded count reaches the end of the file
  // before it (the table's end for the first entry); the last boundary that
  // matters lies before the entry after the last but one, the folder. The
  // bar moves in steps of 1/1024 of its range, so each file before a
  // boundary is at least a step long, or the bar would never show it.
  std::vector<FixtureEntry> entries = {File("a.txt", std::string(100, 'a')),
                                       File("b.bin", NoiseBytes(25000, 12)), Folder("Mid"),
                                       File("c.txt", "c")};
  std::vector<unsigned char> archive = BuildArchive(entries);
  const int32_t tableSize = static_cast<int32_t>(ReadLe32(archive.data() + 8));
  int32_t boundary = tableSize;
  for (size_t stop = 0; stop < 3; ++stop) {
    SCOPED_TRACE("before entry " + std::to_string(stop));
    if (stop > 0) boundary += static_cast<int32_t>(entries[stop - 1].contents.size());
    Reset();
    dialogs_.onProgress = [this, boundary](int32_t position) {
      if (position >= boundary) job_->cancelRequested = 1;
    };
    Extract(archive);
    EXPECT_EQ(job_->outcome, ExtractOutcome::kCancelled);
    EXPECT_EQ(Line1(), kIncomplete);
    EXPECT_EQ(Line2(), "Decompression incomplete");
    ExpectStoppedAt(entries, stop, {});
    EXPECT_FALSE(fs::exists(Dest("Mid")));
  }
  dialogs_.onProgress = nullptr;
}

TEST_F(FaultExtractTest, CancelAtAnyPointOfTheLastEntryIsNotSeen) {
  std::vector<FixtureEntry> entries = {File("a.txt", "abc"), File("last.bin", NoiseBytes(35000, 13))};
  std::vector<unsigned char> archive = BuildArchive(entries);
  const int32_t lastBegins = static_cast<int32_t>(DecodedStream(entries).size() - 35000);
  for (int32_t into : {1, 10240, 20481, 34999, 35000}) {
    SCOPED_TRACE(into);
    Reset();
    dialogs_.onProgress = [this, lastBegins, into](int32_t position) {
      if (position >= lastBegins + into) job_->cancelRequested = 1;
    };
    Extract(archive);
    EXPECT_EQ(job_->cancelRequested.load(), 1) << "the request was made";
    EXPECT_EQ(job_->outcome, ExtractOutcome::kComplete);
    EXPECT_TRUE(ReadDest("last.bin") == entries[1].contents);
  }
  dialogs_.onProgress = nullptr;
}

// Found by the extraction fuzzer's check of every reported success: an
// entry "x.vhpart" installed before an entry "x" was written over by x's
// temporary file and then moved away, and the run still reported success.
// Names that end in the temporary suffix are refused before anything is
// written.
TEST_F(FaultExtractTest, AnArchiveNamingATemporaryFileIsRefusedBeforeWriting) {
  const std::vector<std::vector<FixtureEntry>> archives = {
      {File("x.vhpart", "first"), File("x", "second")},
      {File("x", "second"), File("x.vhpart", "first")},
      {Folder("Data"), File("Data\\Map.VHPart", "m"), File("a.txt", "a")},
      {Folder("d.vhpart"), File("d", "d")},
  };
  for (const auto& entries : archives) {
    SCOPED_TRACE(entries[0].name + ", " + entries[1].name);
    Reset();
    Extract(BuildArchive(entries));
    EXPECT_EQ(job_->outcome, ExtractOutcome::kDamaged);
    EXPECT_EQ(Line1(), "Error Decompressing Files!");
    EXPECT_EQ(Line2(), "The update file is damaged.");
    EXPECT_TRUE(DestTree().empty());
  }
  Reset();
  Extract(BuildArchive({File("x.vhpart.txt", "kept"), File("vhpart", "v")}));
  EXPECT_EQ(job_->outcome, ExtractOutcome::kComplete) << "only the suffix is reserved";
}

// Windows drops a final full stop or space from a name, so "x.vhpart."
// would be written as "x.vhpart", the temporary file of a later entry "x",
// and x's contents would be lost under a report of success. Such names, and
// the other forms Windows reads otherwise than stored, are refused before
// anything is written, as is a file whose temporary name would not fit a
// 255-byte component.
TEST_F(FaultExtractTest, NamesWindowsReadsOtherwiseAreRefusedBeforeWriting) {
  for (const std::string name : {"x.vhpart.", "x.vhpart ", "x.VHPART..", "Data.\\x", "a\nb",
                                 "a<b", "a|b", "a?b", "a*b", "a\"b", "COM0", "Data\\com\xB2.x",
                                 "a\\\\b", "x.vhpart\\x"}) {
    SCOPED_TRACE(name);
    Reset();
    Extract(BuildArchive({File("a.txt", "a"), File(name, "odd"), File("x", "x")}));
    EXPECT_EQ(job_->outcome, ExtractOutcome::kDamaged);
    EXPECT_EQ(Line2(), "The update file is damaged.");
    EXPECT_TRUE(DestTree().empty());
  }
  // The boundary of the name length, both ways: 248 bytes and ".vhpart"
  // fill the 255-byte component limit.
  for (const std::string& name : {std::string(248, 'n'), "Data\\" + std::string(248, 'n')}) {
    Reset();
    Extract(BuildArchive({File(name, "longest")}));
    EXPECT_EQ(job_->outcome, ExtractOutcome::kComplete) << name.size();
    EXPECT_EQ(ReadDest(name), "longest");
    Reset();
    Extract(BuildArchive({File(name + "n", "too long")}));
    EXPECT_EQ(job_->outcome, ExtractOutcome::kDamaged) << name.size() + 1;
    EXPECT_TRUE(DestTree().empty());
  }
}

// Windows opens a device for names such as NUL or COM1.txt (Wine does as
// well: the updater's temporary file "COM1.vhpart" opened the serial port),
// so the bytes of such an entry would go to the device, outside the folder.
// Such names are refused before anything is written; names that only look
// alike install as usual.
TEST_F(FaultExtractTest, NamesThatWindowsTakesForDevicesAreRefused) {
  for (const char* name : {"NUL", "nul.txt", "Data\\CON", "COM1", "com9.log", "LPT1.dat",
                           "Aux .ini", "prn", "CONOUT$", "Data\\conin$.x", "lpt\xB9",
                           "Sub\\NUL\\file.txt"}) {
    SCOPED_TRACE(name);
    Reset();
    Extract(BuildArchive({File("a.txt", "a"), File(name, "device")}));
    EXPECT_EQ(job_->outcome, ExtractOutcome::kDamaged);
    EXPECT_EQ(Line2(), "The update file is damaged.");
    EXPECT_TRUE(DestTree().empty());
  }
  for (const char* name : {"console.txt", "com10", "nullify", "Data\\auxiliary", "lpt", "COMA",
                           "con_fig", "x.nul"}) {
    SCOPED_TRACE(name);
    Reset();
    Extract(BuildArchive({File(name, "file")}));
    EXPECT_EQ(job_->outcome, ExtractOutcome::kComplete);
  }
}

// A file that another program holds for a moment: the open or the replace
// is tried again after growing pauses, about a second in all, and only then
// does the extraction give up. Other failures are not tried again.
TEST_F(FaultExtractTest, BusyFilesAreTriedAgainForAboutASecond) {
  using Pauses = std::vector<unsigned>;
  const Pauses all = {100, 200, 300, 400};
  struct Case {
    const char* what;
    FileOperation operation;
    int busyTimes;  // from the second file's first try; 0: a plain refusal
    ExtractOutcome outcome;
    Pauses pauses;
    int opens;  // OpenForWrite calls in all
  } cases[] = {
      {"replace busy twice", FileOperation::kReplace, 2, ExtractOutcome::kComplete, {100, 200}, 3},
      {"replace busy four times", FileOperation::kReplace, 4, ExtractOutcome::kComplete, all, 3},
      {"replace busy for good", FileOperation::kReplace, 5, ExtractOutcome::kCreateFailed, all, 2},
      {"open busy once", FileOperation::kOpenForWrite, 1, ExtractOutcome::kComplete, {100}, 4},
      // No second round through the parent folders after a busy open.
      {"open busy for good", FileOperation::kOpenForWrite, 5, ExtractOutcome::kCreateFailed, all, 6},
      {"replace refused", FileOperation::kReplace, 0, ExtractOutcome::kCreateFailed, {}, 2},
  };
  std::vector<FixtureEntry> entries = {File("a.txt", "a"), File("b.txt", "new b"), File("c.txt", "c")};
  std::vector<unsigned char> archive = BuildArchive(entries);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset({File("b.txt", "old b")});
    platform::FaultyFileSystem faulty(*platform::NativePlatform().files);
    platform::Platform tables = platform::Os();
    tables.files = &faulty;
    platform::Platform previous = platform::Install(tables);
    if (c.busyTimes > 0) {
      faulty.FailBusy(c.operation, 2, c.busyTimes);
    } else {
      faulty.FailNth(c.operation, 2);
    }
    Extract(archive);
    platform::Install(previous);
    EXPECT_EQ(job_->outcome, c.outcome);
    EXPECT_EQ(faulty.Pauses(), c.pauses);
    EXPECT_EQ(faulty.Calls(FileOperation::kOpenForWrite), c.opens);
    if (c.outcome == ExtractOutcome::kComplete) {
      EXPECT_EQ(ReadDest("b.txt"), "new b");
      EXPECT_EQ(ReadDest("c.txt"), "c");
    } else {
      EXPECT_EQ(Line2(), "Error creating file: b.txt");
      EXPECT_EQ(ReadDest("b.txt"), "old b");
      EXPECT_FALSE(fs::exists(Dest("c.txt")));
    }
    ExpectNoTemporaryFile();
  }
}

}  // namespace
