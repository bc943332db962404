// The extraction's outcomes, texts, progress and files on disk.
#include <filesystem>

#include "archive/archive_format.h"
#include "archive/update_crc.h"
#include "archive_fixture.h"

namespace fs = std::filesystem;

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
  // The length 30 is given explicitly because the table holds zero bytes, at which a plain C
  // string would end.
  EXPECT_EQ(decoded, std::string(reinterpret_cast<const char*>(expectedTable), 30) + "abc");
  std::vector<unsigned char> archive = BuildArchive(entries);
  EXPECT_EQ(ReadLe32(archive.data() + 4), 2u);
  EXPECT_EQ(ReadLe32(archive.data() + 8), 30u);

  Extract(archive);
  EXPECT_EQ(job_->outcome, ExtractOutcome::kComplete);
  EXPECT_EQ(Line1(), "Decompression Complete");
  // The figure is rounded down: 30 table bytes and 3 of contents make 33, and 33 >> 10 is 0.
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
  ASSERT_EQ(job_->outcome, ExtractOutcome::kComplete) << Line1() << " / " << Line2();
  uint64_t total = DecodedStream(entries).size();
  EXPECT_EQ(Line2(), std::to_string(total >> 10) + "kB decompressed.");
  for (const FixtureEntry& e : entries) {
    if (e.isFolder) {
      EXPECT_TRUE(fs::is_directory(Dest(e.name))) << e.name;
    } else {
      EXPECT_TRUE(ReadDest(e.name) == e.contents) << e.name;
    }
  }
  // The total is far below 2^31, so the bar's range is the plain byte count, without the scaling
  // that larger archives need.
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

TEST_F(ExtractArchiveTest, ProgressMovesInStepsOfTheRangeWithoutWaiting) {
  std::vector<FixtureEntry> entries = ManyPieces();
  std::vector<unsigned char> archive = BuildArchive(entries);
  Extract(archive);
  ASSERT_EQ(job_->outcome, ExtractOutcome::kComplete) << Line1() << " / " << Line2();
  const int32_t total = static_cast<int32_t>(DecodedStream(entries).size());
  const int32_t tableSize = static_cast<int32_t>(ReadLe32(archive.data() + 8));
  // The table takes 50 bytes and the contents 12,782,913, so a step is 12,782,963 / 1024 = 12,483
  // bytes. That is more than one piece of 10,240, so a single piece is not enough to move the bar
  // by a step.
  const int32_t step = total / 1024;
  std::vector<int32_t> positions = dialogs_.Positions();
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_LE(positions.size(), 1024u + 3u);
  // Between two positions shown, never more than a step and one piece.
  for (size_t i = 2; i < positions.size(); ++i) {
    // A position can be shown only after a whole piece, so the step may be overshot by up to one
    // piece: here at most 12,483 + 10,240 = 22,723 bytes.
    EXPECT_LE(positions[i] - positions[i - 1], step + 10240) << "position " << i;
  }
  // The worker waits for the bar only at the start, once the range is set,
  // and for the final position; each file's name is posted.
  EXPECT_EQ(dialogs_.WaitedPositions(), (std::vector<int32_t>{0, tableSize, total}));
  EXPECT_EQ(dialogs_.PostedTexts(), 3);
}

TEST_F(ExtractArchiveTest, AWayOutShowsTheNewestPositionBeforeItsTexts) {
  std::vector<FixtureEntry> entries = ManyPieces();
  std::vector<unsigned char> archive = BuildArchive(entries);
  const int32_t tableSize = static_cast<int32_t>(ReadLe32(archive.data() + 8));
  // The first file's one write, then 101 pieces of the zeros.
  files_->FailNth(platform::FileOperation::kWrite, 102);
  std::string line1AtLastPosition;
  // Each shown position records the first line as it stands at that moment, so after the run the
  // variable tells which text was up when the last position arrived.
  dialogs_.onProgress = [&](int32_t) { line1AtLastPosition = Line1(); };
  Extract(archive);
  EXPECT_EQ(job_->outcome, ExtractOutcome::kWriteFailed);
  EXPECT_EQ(Line2(), "Error writing file: zeros.bin");
  // The piece whose write failed still counts as decoded: with a table of 50 bytes the bar ends at
  // 50 + 1 + 1,034,240 = 1,034,291.
  EXPECT_EQ(dialogs_.WaitedPositions().back(), tableSize + 1 + 101 * 10240);
  EXPECT_EQ(dialogs_.Positions().back(), tableSize + 1 + 101 * 10240);
  // Had the error text been set before the last position was sent, the recorded line would be the
  // failure message instead.
  EXPECT_EQ(line1AtLastPosition, "Decompressing Files");
}

TEST_F(ExtractArchiveTest, ReplacesExistingFileAndKeepsExistingFolder) {
  // The old file is longer than the new one, so bytes left over from it would show up in the
  // comparison below.
  WriteDest("Data\\config.ini", std::string(5000, 'x'));
  Extract(BuildArchive({Folder("Data"), File("Data\\config.ini", "new")}));
  EXPECT_EQ(job_->outcome, ExtractOutcome::kComplete);
  EXPECT_EQ(ReadDest("Data\\config.ini"), "new");
}

// An archive holds at least one entry: one without any is damaged, as the
// tool never writes one.
TEST_F(ExtractArchiveTest, ArchiveWithoutEntriesIsDamaged) {
  Extract(BuildRawArchive(kArchiveMagic, 0, 0, 0, ""));
  EXPECT_EQ(job_->outcome, ExtractOutcome::kDamaged);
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
  EXPECT_EQ(job_->outcome, ExtractOutcome::kDecoderUnavailable);
  EXPECT_EQ(Line1(), "Error Decompressing Files!");
  EXPECT_EQ(Line2(), "");
  EXPECT_TRUE(DestTree().empty());
}

TEST_F(ExtractArchiveTest, CancelBeforeFirstEntryWritesNothing) {
  // The request is made before the run starts, so it must survive the start of the extraction; not
  // even the folder entry may be made.
  job_->cancelRequested = 1;
  Extract(BuildArchive({Folder("A"), File("A\\b.txt", "b")}));
  EXPECT_EQ(job_->outcome, ExtractOutcome::kCancelled);
  EXPECT_EQ(Line1(), kIncomplete);
  EXPECT_EQ(Line2(), "Decompression incomplete");
  EXPECT_TRUE(DestTree().empty());
}

TEST_F(ExtractArchiveTest, CancelDuringFileFinishesItAndStopsBeforeNext) {
  std::vector<FixtureEntry> entries = {File("first.bin", NoiseBytes(50000, 4)),
                                       File("second.bin", NoiseBytes(50000, 5))};
  // Both files hold 50,000 bytes, so taking 100,000 from the decoded length leaves the table's
  // size, which is the position where first.bin begins.
  uint32_t tableSize = static_cast<uint32_t>(DecodedStream({entries[0], entries[1]}).size() - 100000);
  dialogs_.onProgress = [this, tableSize](int32_t position) {
    // The request comes once more than one piece of first.bin is decoded, well before its fifth
    // and last. The file must still be finished, as a request is acted on only between entries.
    if (position > static_cast<int32_t>(tableSize) + 10240) job_->cancelRequested = 1;
  };
  Extract(BuildArchive(entries));
  EXPECT_EQ(job_->outcome, ExtractOutcome::kCancelled);
  EXPECT_EQ(Line2(), "Decompression incomplete");
  EXPECT_TRUE(ReadDest("first.bin") == entries[0].contents);
  EXPECT_FALSE(fs::exists(Dest("second.bin")));
}

TEST_F(ExtractArchiveTest, CancelAfterLastEntryBeganIsNotSeen) {
  std::vector<FixtureEntry> entries = {File("a.bin", "a"), File("last.bin", NoiseBytes(30000, 6))};
  // This is the position at which last.bin begins: the table and the one byte of a.bin lie before
  // it.
  int32_t lastBegins = static_cast<int32_t>(DecodedStream(entries).size() - 30000);
  dialogs_.onProgress = [this, lastBegins](int32_t position) {
    // The comparison is strict because at lastBegins itself the last entry may not have begun, and
    // a request made then could still stop the run.
    if (position > lastBegins) job_->cancelRequested = 1;
  };
  Extract(BuildArchive(entries));
  EXPECT_EQ(job_->outcome, ExtractOutcome::kComplete);
  EXPECT_TRUE(ReadDest("last.bin") == entries[1].contents);
}

TEST_F(ExtractArchiveTest, ReadOnlyTargetIsCreateFailureAndStaysUntouched) {
  WriteDest("Game\\locked.dat", "old");
  fs::permissions(Dest("Game\\locked.dat"), fs::perms::owner_read | fs::perms::group_read);
  Extract(BuildArchive({Folder("Game"), File("Game\\locked.dat", "new"), File("Game\\after.dat", "z")}));
  EXPECT_EQ(job_->outcome, ExtractOutcome::kCreateFailed);
  EXPECT_EQ(Line1(), kIncomplete);
  EXPECT_EQ(Line2(), "Error creating file: Game\\locked.dat");
  EXPECT_EQ(ReadDest("Game\\locked.dat"), "old");
  EXPECT_FALSE(fs::exists(Dest("Game\\after.dat")));
  // The exact listing also shows that no temporary file stays behind after the refusal.
  EXPECT_EQ(DestTree(), (std::vector<std::string>{"Game", "Game\\locked.dat"}));
}

TEST_F(ExtractArchiveTest, FileThatCannotBeOpenedEvenAfterParentsIsCreateFailure) {
  // The refusal goes by path and not by call number, so it also meets the second try made after
  // the parent folders exist.
  files_->FailPath(platform::FileOperation::kOpenForWrite, "b.txt");
  Extract(BuildArchive({File("a.txt", "a"), File("sub\\b.txt", "b"), File("c.txt", "c")}));
  EXPECT_EQ(Line2(), "Error creating file: sub\\b.txt");
  EXPECT_EQ(files_->Calls(platform::FileOperation::kOpenForWrite), 3);  // a, then b twice
  EXPECT_TRUE(fs::is_directory(Dest("sub")));  // the parents were made for the retry
  EXPECT_FALSE(fs::exists(Dest("c.txt")));
}

TEST_F(ExtractArchiveTest, ChecksumMismatchKeepsTheOldFile) {
  WriteDest("game.exe", "good old copy");
  std::string contents = "new contents";
  // The table is written by hand so that only the lowest checksum bit is wrong. Size and data
  // agree, so the mismatch can show only once the whole file is decoded, and the old copy survives
  // only if nothing was written over it before then.
  Extract(BuildArchiveWithTable(
      {{"game.exe", static_cast<int32_t>(contents.size()), Crc(contents) ^ 1}}, contents));
  EXPECT_EQ(job_->outcome, ExtractOutcome::kDecodeFailed);
  EXPECT_EQ(Line1(), kIncomplete);
  EXPECT_EQ(Line2(), "Error decompressing file: game.exe");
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

TEST_F(ExtractArchiveTest, StreamCutShortInsideAFileIsDecodeFailure) {
  std::vector<FixtureEntry> entries = {File("a.bin", NoiseBytes(40000, 7)), File("b.txt", "b")};
  // The stream ends 100 bytes into the first file.
  Extract(BuildArchiveWithTable({{"a.bin", 40000, Crc(entries[0].contents)}, {"b.txt", 1, Crc("b")}},
                                entries[0].contents.substr(0, 100)));
  EXPECT_EQ(job_->outcome, ExtractOutcome::kDecodeFailed);
  EXPECT_EQ(Line1(), kIncomplete);
  EXPECT_EQ(Line2(), "Error decompressing file: a.bin");
  EXPECT_TRUE(DestTree().empty());
}

TEST_F(ExtractArchiveTest, FullDiskIsWriteFailureAndOldFileStays) {
  WriteDest("big.bin", "previous");
  // The 30,000 bytes go out in three writes, so failing the second leaves a partly written new
  // file, which must be removed without touching the old one.
  files_->FailNth(platform::FileOperation::kWrite, 2);
  Extract(BuildArchive({File("big.bin", NoiseBytes(30000, 8)), File("next.txt", "n")}));
  EXPECT_EQ(job_->outcome, ExtractOutcome::kWriteFailed);
  EXPECT_EQ(Line1(), kIncomplete);
  EXPECT_EQ(Line2(), "Error writing file: big.bin");
  EXPECT_EQ(ReadDest("big.bin"), "previous");
  EXPECT_EQ(DestTree(), (std::vector<std::string>{"big.bin"}));
}

TEST_F(ExtractArchiveTest, FailedCloseIsWriteFailure) {
  // Every write has succeeded by then, but the system may report lost data only at the close, so
  // the file must not be put in place before the close succeeds.
  files_->FailNth(platform::FileOperation::kClose, 1);
  Extract(BuildArchive({File("a.txt", "a")}));
  EXPECT_EQ(Line2(), "Error writing file: a.txt");
  EXPECT_TRUE(DestTree().empty());
}

// A folder entry that fails is not an error in itself; it would matter only to a file that has to
// go inside it.
TEST_F(ExtractArchiveTest, FolderThatCannotBeMadeIsPassedOver) {
  files_->FailPath(platform::FileOperation::kMakeDir, "Skipped");
  Extract(BuildArchive({Folder("Skipped"), Folder("Kept"), File("Kept\\a.txt", "a")}));
  EXPECT_EQ(job_->outcome, ExtractOutcome::kComplete);
  EXPECT_FALSE(fs::exists(Dest("Skipped")));
  EXPECT_EQ(ReadDest("Kept\\a.txt"), "a");
}

TEST_F(ExtractArchiveTest, ProgressRangeBeyondSigned32BitsIsScaled) {
  // Two files of 2 GiB - 1 each; the run is cancelled before any of them.
  const std::vector<WriterEntry> table = {{"a.bin", 0x7FFFFFFF, 0}, {"b.bin", 0x7FFFFFFF, 0}};
  const std::vector<unsigned char> tableBytes = EncodeEntryTable(table);
  // The table promises about 4 GiB while the stream holds only a few bytes after it, so the run
  // has to stop before the first file is decoded. The range is set by then.
  job_->cancelRequested = 1;
  Extract(BuildArchiveWithTable(table, "more bytes follow"));
  // The 2ull makes the sum 64 bits wide. The table takes 28 bytes, so the total is 28 +
  // 4,294,967,294 = 4,294,967,322.
  uint64_t total = tableBytes.size() + 2ull * 0x7FFFFFFF;  // just above 2^32
  EXPECT_EQ(job_->outcome, ExtractOutcome::kCancelled);
  // Two bits of shift are the fewest that bring the total into range.
  EXPECT_EQ(dialogs_.RangeUpper(), static_cast<int32_t>(total >> 2));
  EXPECT_GT(dialogs_.RangeUpper(), 0x3FFFFFFF);
  // Positions are shifted like the range, or the bar would run ahead of it: the end of the 28-byte
  // table is shown as 7.
  EXPECT_EQ(dialogs_.Positions().back(), static_cast<int32_t>(tableBytes.size() >> 2));
}

}  // namespace
