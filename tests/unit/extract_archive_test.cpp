// The extraction's outcomes, texts, progress and the files it leaves.
#include <algorithm>

#include "archive/archive_format.h"
#include "archive/update_crc.h"
#include "archive_fixture.h"

namespace {

constexpr char kIncomplete[] = "The update is not completely installed.";

// The running checksum starts from 0 and the length is passed as a signed 32-bit number, so this
// suits only contents below 2 GiB.
uint32_t Crc(const std::string& bytes) {
  return UpdateCrc(0, bytes.data(), static_cast<int32_t>(bytes.size()));
}

using ExtractArchiveTest = ExtractionTest;

TEST_F(ExtractArchiveTest, ThirtyByteTableExampleInstallsFolderAndFile) {
  std::vector<FixtureEntry> entries = {Folder("X\\Y"), File("X\\Y\\Z.TXT", "abc")};
  const unsigned char expectedTable[] = {
      0x58, 0x5C, 0x59, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
      0x58, 0x5C, 0x59, 0x5C, 0x5A, 0x2E, 0x54, 0x58, 0x54, 0x00, 0x03, 0x00,
      0x00, 0x00, 0x8C, 0x39, 0x17, 0x2C};
  std::string decoded = DecodedStream(entries);
  EXPECT_EQ(decoded, std::string(reinterpret_cast<const char*>(expectedTable), 30) + "abc");
  std::vector<unsigned char> archive = BuildArchive(entries);
  EXPECT_EQ(ReadLe32(archive.data() + 4), 2u);
  EXPECT_EQ(ReadLe32(archive.data() + 8), 30u);

  Extract(archive);
  EXPECT_EQ(Result(), ExtractResult::kComplete);
  EXPECT_EQ(Line1(), "Decompression Complete");
  EXPECT_EQ(Line2(), "0kB decompressed.");
  EXPECT_EQ(ReadDest("X\\Y\\Z.TXT"), "abc");
  EXPECT_EQ(DestTree(), (std::vector<std::string>{"X", "X\\Y", "X\\Y\\Z.TXT"}));
  EXPECT_EQ(dialogs_.RangeUpper(), 33);
  EXPECT_EQ(dialogs_.Positions().front(), 0);
  EXPECT_EQ(dialogs_.Positions().back(), 33);
}

TEST_F(ExtractArchiveTest, RoundTripOfChunkBoundarySizesAndNesting) {
  // A file before its folder, folders out of order, sizes around the chunk.
  std::vector<FixtureEntry> entries = {
      File("B\\C\\deep.bin", NoiseBytes(10241, 1)), Folder("B"),
      File("empty.dat", ""),  File("one.txt", "1"),
      Folder("A\\Nested\\Leaf"), File("A\\chunk.bin", NoiseBytes(10240, 2)),
      File("B\\C\\large.bin", NoiseBytes(3 * 1024 * 1024 + 17, 3))};
  Extract(BuildArchive(entries));
  ASSERT_EQ(Result(), ExtractResult::kComplete) << Line1() << " / " << Line2();
  uint64_t total = DecodedStream(entries).size();
  EXPECT_EQ(Line2(), std::to_string(total >> 10) + "kB decompressed.");
  for (const FixtureEntry& e : entries) {
    if (e.isFolder) {
      EXPECT_TRUE(IsFolderDest(e.name)) << e.name;
    } else {
      EXPECT_TRUE(ReadDest(e.name) == e.contents) << e.name;
    }
  }
  EXPECT_EQ(dialogs_.RangeUpper(), static_cast<int32_t>(total));
  std::vector<int32_t> positions = dialogs_.Positions();
  EXPECT_EQ(positions.back(), static_cast<int32_t>(total));
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
}

// 12 MiB of zeros decode in over a thousand decoder calls, more than the
// bar has steps.
std::vector<FixtureEntry> ManyPieces() {
  // The zeros take 1,229 pieces of 10,240 bytes, so a bar that moved at each piece would exceed
  // the limit on positions that the progress test sets.
  return {File("a.txt", "a"), File("zeros.bin", std::string(12 << 20, '\0')),
          File("noise.bin", NoiseBytes(200000, 7))};
}

// The clock moves 1 ms per reading: the bar and the names are shown at
// most once every 200 ms of it, the first at once, and the final position
// always, waited for.
TEST_F(ExtractArchiveTest, ProgressIsShownAtTheDisplaysPaceWithoutWaiting) {
  threads_.tick = 1;
  std::vector<FixtureEntry> entries = ManyPieces();
  std::vector<unsigned char> archive = BuildArchive(entries);
  Extract(archive);
  ASSERT_EQ(Result(), ExtractResult::kComplete) << Line1() << " / " << Line2();
  const int32_t total = static_cast<int32_t>(DecodedStream(entries).size());
  const int32_t tableSize = static_cast<int32_t>(ReadLe32(archive.data() + 8));
  std::vector<int32_t> positions = dialogs_.Positions();
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  // Over a thousand decoder calls, each reading the clock once.
  EXPECT_GT(threads_.now, 1000u);
  EXPECT_LE(positions.size(), 2 + threads_.now / 200 + 2);
  EXPECT_GE(positions.size(), 4u);
  EXPECT_EQ(positions[1], tableSize);  // the first position at once
  EXPECT_EQ(dialogs_.WaitedPositions(), (std::vector<int32_t>{0, total}));
  // a.txt is shown at once; zeros.bin begins a reading later and is passed
  // over; noise.bin begins over a thousand readings later and is shown.
  EXPECT_EQ(dialogs_.PostedTexts(), 2);
  EXPECT_EQ(Line2(), std::to_string(total >> 10) + "kB decompressed.");
}

TEST_F(ExtractArchiveTest, AWayOutShowsTheNewestPositionBeforeItsTexts) {
  std::vector<FixtureEntry> entries = ManyPieces();
  std::vector<unsigned char> archive = BuildArchive(entries);
  const int32_t tableSize = static_cast<int32_t>(ReadLe32(archive.data() + 8));
  // The journal's write, the first file's one, then 101 pieces of the zeros.
  folder_->FailNth(platform::FolderOperation::kWrite, 103, platform::FileError::kNoSpace);
  std::string line1AtLastPosition;
  dialogs_.onProgress = [&](int32_t) { line1AtLastPosition = Line1(); };
  Extract(archive);
  EXPECT_EQ(Result(), ExtractResult::kWriteFailed);
  EXPECT_EQ(Line2(), "Error writing file: zeros.bin");
  EXPECT_EQ(dialogs_.WaitedPositions().back(), tableSize + 1 + 101 * 10240);
  EXPECT_EQ(report_->failure.kind, platform::FileError::kNoSpace);
  EXPECT_TRUE(DestTree().empty());
  EXPECT_EQ(dialogs_.Positions().back(), tableSize + 1 + 101 * 10240);
  EXPECT_EQ(line1AtLastPosition, "Decompressing Files");
}

TEST_F(ExtractArchiveTest, ReplacesExistingFileAndKeepsExistingFolder) {
  WriteDest("Data\\config.ini", std::string(5000, 'x'));
  Extract(BuildArchive({Folder("Data"), File("Data\\config.ini", "new")}));
  EXPECT_EQ(Result(), ExtractResult::kComplete);
  EXPECT_EQ(ReadDest("Data\\config.ini"), "new");
}

// An archive holds at least one entry: one without any is damaged, as the
// tool never writes one.
TEST_F(ExtractArchiveTest, ArchiveWithoutEntriesIsDamaged) {
  Extract(BuildRawArchive(kArchiveMagic, 0, 0, 0, ""));
  EXPECT_EQ(Result(), ExtractResult::kDamaged);
  EXPECT_EQ(Line2(), "The update file is damaged.");
  EXPECT_TRUE(DestTree().empty());
}

TEST_F(ExtractArchiveTest, KilobyteFigureCoversTableAndContents) {
  // 2,048,000 decoded bytes give 2000kB.
  std::string table = DecodedStream({File("f.bin", "")});
  // A record's length depends only on its name, so the table measured with an empty file is as
  // long as the final one. It takes 14 bytes, leaving 2,047,986 for the contents; those alone
  // would give 1999kB, so the test notices if the table is not counted.
  std::string contents = NoiseBytes(2048000 - table.size(), 9);
  Extract(BuildArchive({File("f.bin", contents)}));
  EXPECT_EQ(Line2(), "2000kB decompressed.");
}

TEST_F(ExtractArchiveTest, MissingDecoderShowsOnlyTheFirstLine) {
  // A job whose stream record could not be allocated cannot decode; the
  // record is put back afterwards so that the job releases it.
  DecoderStream* stream = job_->stream;
  job_->stream = nullptr;
  Extract(BuildArchive({File("a.txt", "a")}));
  job_->stream = stream;
  EXPECT_EQ(Result(), ExtractResult::kDecoderUnavailable);
  EXPECT_EQ(Line1(), "Error Decompressing Files!");
  EXPECT_EQ(Line2(), "");
  EXPECT_TRUE(DestTree().empty());
}

TEST_F(ExtractArchiveTest, CancelBeforeFirstEntryWritesNothing) {
  cancel_ = 1;
  Extract(BuildArchive({Folder("A"), File("A\\b.txt", "b")}));
  EXPECT_EQ(Result(), ExtractResult::kCancelled);
  EXPECT_EQ(Line1(), kIncomplete);
  EXPECT_EQ(Line2(), "Decompression incomplete");
  EXPECT_TRUE(DestTree().empty());
}

// The file being staged is finished, the request seen before the next, and
// every staged file removed: the folder is as it was.
TEST_F(ExtractArchiveTest, CancelDuringFileStopsBeforeNextAndChangesNothing) {
  WriteDest("first.bin", "old first");
  std::vector<FixtureEntry> entries = {File("first.bin", NoiseBytes(50000, 4)),
                                       File("second.bin", NoiseBytes(50000, 5))};
  uint32_t tableSize = static_cast<uint32_t>(DecodedStream({entries[0], entries[1]}).size() - 100000);
  dialogs_.onProgress = [this, tableSize](int32_t position) {
    if (position > static_cast<int32_t>(tableSize) + 10240) cancel_ = 1;
  };
  Extract(BuildArchive(entries));
  EXPECT_EQ(Result(), ExtractResult::kCancelled);
  EXPECT_EQ(Line2(), "Decompression incomplete");
  EXPECT_EQ(ReadDest("first.bin"), "old first");
  EXPECT_EQ(DestTree(), (std::vector<std::string>{"first.bin"}));
  EXPECT_EQ(folder_->Calls(platform::FolderOperation::kRename), 1);  // the journal's: no target touched
}

TEST_F(ExtractArchiveTest, CancelAfterLastEntryBeganIsNotSeen) {
  std::vector<FixtureEntry> entries = {File("a.bin", "a"), File("last.bin", NoiseBytes(30000, 6))};
  int32_t lastBegins = static_cast<int32_t>(DecodedStream(entries).size() - 30000);
  dialogs_.onProgress = [this, lastBegins](int32_t position) {
    if (position > lastBegins) cancel_ = 1;
  };
  Extract(BuildArchive(entries));
  EXPECT_EQ(Result(), ExtractResult::kComplete);
  EXPECT_TRUE(ReadDest("last.bin") == entries[1].contents);
}

// A read-only target is found before the first replacement; the player is
// asked, and Cancel leaves the whole folder as it was.
TEST_F(ExtractArchiveTest, ReadOnlyTargetIsAskedThenCreateFailureAndNothingChanges) {
  WriteDest("Game\\first.dat", "old first");
  WriteDest("Game\\locked.dat", "old");
  tree_["Game\\locked.dat"].readOnly = true;
  std::vector<std::string> before = DestTree();
  Extract(BuildArchive({Folder("Game"), File("Game\\first.dat", "new first"),
                        File("Game\\locked.dat", "new"), File("Game\\after.dat", "z")}));
  EXPECT_EQ(Result(), ExtractResult::kCreateFailed);
  EXPECT_EQ(Line1(), kIncomplete);
  EXPECT_EQ(Line2(), "Error creating file: Game\\locked.dat");
  ASSERT_EQ(dialogs_.Prompts().size(), 1u);
  EXPECT_EQ(dialogs_.Prompts()[0].text,
            "The file Game\\locked.dat is read-only.\n\n"
            "Make it writable, then press Retry. Cancel installs nothing.");
  EXPECT_EQ(dialogs_.Prompts()[0].prompt, platform::Prompt::kRetryCancel);
  EXPECT_EQ(ReadDest("Game\\first.dat"), "old first");
  EXPECT_EQ(ReadDest("Game\\locked.dat"), "old");
  EXPECT_TRUE(tree_["Game\\locked.dat"].readOnly);  // the attribute is never cleared
  EXPECT_EQ(DestTree(), before);
}

// Retry after the player made the file writable installs the update.
TEST_F(ExtractArchiveTest, ReadOnlyTargetMadeWritableThenRetryInstalls) {
  WriteDest("locked.dat", "old");
  tree_["locked.dat"].readOnly = true;
  dialogs_.promptAnswers = {true};
  dialogs_.onPrompt = [this](const platform::PromptRecord&) { tree_["locked.dat"].readOnly = false; };
  Extract(BuildArchive({File("locked.dat", "new")}));
  EXPECT_EQ(Result(), ExtractResult::kComplete);
  EXPECT_EQ(ReadDest("locked.dat"), "new");
  EXPECT_EQ(DestTree(), (std::vector<std::string>{"locked.dat"}));
}

// Held by another program at the commit: tried again after pauses, then
// asked; Cancel puts back every file already replaced.
TEST_F(ExtractArchiveTest, HeldTargetAtTheCommitIsAskedAndCancelPutsAllBack) {
  WriteDest("a.dat", "old a");
  WriteDest("b.dat", "old b");
  tree_["b.dat"].held = true;
  Extract(BuildArchive({File("a.dat", "new a"), File("b.dat", "new b"), File("c.dat", "new c")}));
  EXPECT_EQ(Result(), ExtractResult::kCreateFailed);
  EXPECT_EQ(Line2(), "Error creating file: b.dat");
  ASSERT_EQ(dialogs_.Prompts().size(), 1u);
  EXPECT_EQ(dialogs_.Prompts()[0].text,
            "The file b.dat is in use by another program.\n\n"
            "Close it, then press Retry. Cancel installs nothing.");
  EXPECT_EQ(files_->Pauses().size(), 4u);
  EXPECT_EQ(ReadDest("a.dat"), "old a");
  EXPECT_EQ(ReadDest("b.dat"), "old b");
  EXPECT_EQ(DestTree(), (std::vector<std::string>{"a.dat", "b.dat"}));
}

TEST_F(ExtractArchiveTest, FileThatCannotBeStagedIsCreateFailureWithItsReason) {
  WriteDest("a.txt", "old a");
  folder_->FailNth(platform::FolderOperation::kCreateNew, 3, platform::FileError::kDenied);
  Extract(BuildArchive({File("a.txt", "a"), File("sub\\b.txt", "b"), File("c.txt", "c")}));
  EXPECT_EQ(Result(), ExtractResult::kCreateFailed);
  EXPECT_EQ(Line2(), "Error creating file: sub\\b.txt");
  EXPECT_EQ(report_->failure.kind, platform::FileError::kDenied);
  EXPECT_EQ(folder_->Calls(platform::FolderOperation::kCreateNew), 3);  // journal, a, b
  EXPECT_EQ(DestTree(), (std::vector<std::string>{"a.txt"}));  // sub made, then removed
  EXPECT_EQ(ReadDest("a.txt"), "old a");
}

TEST_F(ExtractArchiveTest, ChecksumMismatchKeepsTheOldFile) {
  WriteDest("game.exe", "good old copy");
  std::string contents = "new contents";
  Extract(BuildArchiveWithTable(
      {{"game.exe", static_cast<int32_t>(contents.size()), Crc(contents) ^ 1}}, contents));
  EXPECT_EQ(Result(), ExtractResult::kDecodeFailed);
  EXPECT_EQ(Line1(), kIncomplete);
  EXPECT_EQ(Line2(), "Error decompressing file: game.exe");
  EXPECT_EQ(report_->cause, DecodeCause::kChecksumMismatch);
  EXPECT_EQ(ReadDest("game.exe"), "good old copy");
  EXPECT_EQ(DestTree(), (std::vector<std::string>{"game.exe"}));
}

TEST_F(ExtractArchiveTest, EmptyFileMustCarryChecksumZero) {
  // There is nothing to decode for an empty file, yet its checksum is still compared, and 7 stops
  // the run before a.txt is reached.
  Extract(BuildArchiveWithTable({{"empty.txt", 0, 7}, {"a.txt", 1, Crc("a")}}, "a"));
  EXPECT_EQ(Line2(), "Error decompressing file: empty.txt");
  EXPECT_TRUE(DestTree().empty());
}

TEST_F(ExtractArchiveTest, StreamGoingOnAfterTheLastEntryIsDecodeFailureOfIt) {
  WriteDest("b.txt", "old b");
  Extract(BuildArchiveWithTable({{"a.txt", 1, Crc("a")}, {"b.txt", 1, Crc("b")}}, "abextra"));
  EXPECT_EQ(Result(), ExtractResult::kDecodeFailed);
  EXPECT_EQ(report_->cause, DecodeCause::kStreamTooLong);
  EXPECT_EQ(Line2(), "Error decompressing file: b.txt");
  EXPECT_EQ(DestTree(), (std::vector<std::string>{"b.txt"}));
  EXPECT_EQ(ReadDest("b.txt"), "old b");
}

TEST_F(ExtractArchiveTest, StreamCutShortInsideAFileIsDecodeFailure) {
  std::vector<FixtureEntry> entries = {File("a.bin", NoiseBytes(40000, 7)), File("b.txt", "b")};
  // The stream ends 100 bytes into the first file.
  Extract(BuildArchiveWithTable({{"a.bin", 40000, Crc(entries[0].contents)}, {"b.txt", 1, Crc("b")}},
                                entries[0].contents.substr(0, 100)));
  EXPECT_EQ(Result(), ExtractResult::kDecodeFailed);
  EXPECT_EQ(Line1(), kIncomplete);
  EXPECT_EQ(Line2(), "Error decompressing file: a.bin");
  EXPECT_EQ(report_->cause, DecodeCause::kStreamCutShort);
  EXPECT_TRUE(DestTree().empty());
}

// Every file's bytes come out whole, but the stream's own end marker and
// combined checksum are missing: the update is not installed.
TEST_F(ExtractArchiveTest, StreamWithoutItsEndAndChecksumIsCutShort) {
  WriteDest("a.txt", "old a");
  std::vector<unsigned char> archive = BuildArchive({File("a.txt", "new a")});
  archive.resize(archive.size() - 4);
  Extract(archive);
  EXPECT_EQ(Result(), ExtractResult::kDecodeFailed);
  EXPECT_EQ(report_->cause, DecodeCause::kStreamCutShort);
  EXPECT_EQ(Line2(), "Error decompressing file: a.txt");
  EXPECT_EQ(DestTree(), (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(ReadDest("a.txt"), "old a");
}

TEST_F(ExtractArchiveTest, FullDiskIsWriteFailureAndOldFileStays) {
  WriteDest("big.bin", "previous");
  folder_->FailNth(platform::FolderOperation::kWrite, 3, platform::FileError::kNoSpace);
  Extract(BuildArchive({File("big.bin", NoiseBytes(30000, 8)), File("next.txt", "n")}));
  EXPECT_EQ(Result(), ExtractResult::kWriteFailed);
  EXPECT_EQ(Line1(), kIncomplete);
  EXPECT_EQ(Line2(), "Error writing file: big.bin");
  EXPECT_EQ(ReadDest("big.bin"), "previous");
  EXPECT_EQ(DestTree(), (std::vector<std::string>{"big.bin"}));
}

TEST_F(ExtractArchiveTest, FailedCloseIsWriteFailure) {
  folder_->FailNth(platform::FolderOperation::kClose, 2, platform::FileError::kOther);  // after the journal's
  Extract(BuildArchive({File("a.txt", "a")}));
  EXPECT_EQ(Line2(), "Error writing file: a.txt");
  EXPECT_TRUE(DestTree().empty());
}

TEST_F(ExtractArchiveTest, FolderThatCannotBeMadeIsPassedOver) {
  folder_->FailNth(platform::FolderOperation::kMakeDir, 2, platform::FileError::kDenied);  // after the run's own
  Extract(BuildArchive({Folder("Skipped"), Folder("Kept"), File("Kept\\a.txt", "a")}));
  EXPECT_EQ(Result(), ExtractResult::kComplete);
  EXPECT_FALSE(ExistsDest("Skipped"));
  EXPECT_EQ(ReadDest("Kept\\a.txt"), "a");
}

TEST_F(ExtractArchiveTest, ProgressRangeBeyondSigned32BitsIsScaled) {
  // Two files of 2 GiB - 1 each; the run is cancelled before any of them.
  const std::vector<WriterEntry> table = {{"a.bin", 0x7FFFFFFF, 0}, {"b.bin", 0x7FFFFFFF, 0}};
  const std::vector<unsigned char> tableBytes = EncodeEntryTable(table);
  cancel_ = 1;
  Extract(BuildArchiveWithTable(table, "more bytes follow"));
  uint64_t total = tableBytes.size() + 2ull * 0x7FFFFFFF;  // just above 2^32
  EXPECT_EQ(Result(), ExtractResult::kCancelled);
  // Two bits of shift are the fewest that bring the total into range.
  EXPECT_EQ(dialogs_.RangeUpper(), static_cast<int32_t>(total >> 2));
  EXPECT_GT(dialogs_.RangeUpper(), 0x3FFFFFFF);
  EXPECT_EQ(dialogs_.Positions().back(), static_cast<int32_t>(tableBytes.size() >> 2));
}

}  // namespace
