/*
 * Turns lists of named entries into archive bytes, and runs the extraction with an in-memory
 * folder as its target. The builders share one path: entries become a table of sizes and
 * checksums, and an ArchiveWriter sends table and contents to a VectorSink; the raw builder takes
 * header and decoded stream as given, so a test can make them disagree. The fixture installs its
 * doubles before it makes the job and puts the previous platform back once the job is gone. tree_
 * outlives the folder objects built on it, so a later run can meet what an earlier one left.
 */
#include "archive_fixture.h"

#include <algorithm>
#include <iterator>

#include "archive/archive_format.h"
#include "archive/update_crc.h"
#include "tests/unit/same_bytes.h"

FixtureEntry Folder(const std::string& name) { return FixtureEntry{name, true, ""}; }

FixtureEntry File(const std::string& name, const std::string& contents) {
  return FixtureEntry{name, false, contents};
}

namespace {

std::vector<WriterEntry> WriterEntries(const std::vector<FixtureEntry>& entries) {
  std::vector<WriterEntry> result;
  for (const FixtureEntry& e : entries) {
    // Size -1 with checksum 0 marks a folder and keeps it apart from an empty file, whose size is
    // 0.
    result.push_back(WriterEntry{
        e.name, e.isFolder ? -1 : static_cast<int32_t>(e.contents.size()),
        e.isFolder ? 0 : UpdateCrc(0, e.contents.data(), static_cast<int32_t>(e.contents.size()))});
  }
  return result;
}

}  // namespace

std::vector<unsigned char> BuildArchive(const std::vector<FixtureEntry>& entries,
                                        int level) {
  VectorSink sink;
  ArchiveWriter writer;
  // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void.
  EXPECT_TRUE(writer.Start(WriterEntries(entries), level, &sink));
  for (const FixtureEntry& e : entries) {
    if (!e.isFolder) writer.AddContents(e.contents.data(), e.contents.size());
  }
  EXPECT_TRUE(writer.Finish());
  return sink.Bytes();
}

std::vector<unsigned char> BuildArchiveWithTable(const std::vector<WriterEntry>& table,
                                                 const std::string& contents) {
  // Count, size and checksum are taken from the encoded table, so the header agrees with it even
  // when the entries are false about their contents.
  std::vector<unsigned char> bytes = EncodeEntryTable(table);
  std::string decoded(bytes.begin(), bytes.end());
  return BuildRawArchive(kArchiveMagic, static_cast<int32_t>(table.size()),
                         static_cast<uint32_t>(bytes.size()),
                         UpdateCrc(0, bytes.data(), static_cast<int32_t>(bytes.size())),
                         decoded + contents);
}

std::string DecodedStream(const std::vector<FixtureEntry>& entries) {
  std::vector<unsigned char> table = EncodeEntryTable(WriterEntries(entries));
  std::string decoded(table.begin(), table.end());
  // No test for folders is needed here: Folder() gives them empty contents.
  for (const FixtureEntry& e : entries) decoded += e.contents;
  return decoded;
}

std::vector<unsigned char> BuildRawArchive(uint32_t magic, int32_t count,
                                           uint32_t tableSize, uint32_t tableChecksum,
                                           const std::string& decoded) {
  unsigned char header[kArchiveHeaderSize];
  WriteArchiveHeader(ArchiveHeader{magic, count, tableSize, tableChecksum}, header);
  VectorSink sink;
  ArchiveWriter writer;
  EXPECT_TRUE(writer.StartRaw(header, 1, &sink));
  writer.AddContents(decoded.data(), decoded.size());
  writer.Finish();  // no table was announced, so only the stream's end matters
  return sink.Bytes();
}

std::string NoiseBytes(size_t count, uint32_t seed) {
  std::string bytes(count, '\0');
  // The 1 starts seed 0 at state 1, since a xorshift state of 0 would stay 0 for ever. From state
  // 1 the three steps give 0x2001, 0x2001 and 0x42021, so the first byte is 0x21.
  uint32_t state = seed * 2654435761u + 1;
  for (char& c : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state);
  }
  return bytes;
}

void RecordingReport::End(const ExtractOutcome& outcome) {
  shown_.End(outcome);
  ended = true;
  result = outcome.result;
  cause = outcome.cause;
  failure = outcome.failure;
  // Copied into a string, so the name does not depend on the outcome's pointer later; null becomes
  // the empty string.
  entry = outcome.entry != nullptr ? outcome.entry : "";
}

void ExtractionTest::SetUp() {
  platform::Platform native = platform::NativePlatform();
  files_ = std::make_unique<platform::FaultyFileSystem>(*native.files);
  // Starts as a copy of the native table, so whatever is not replaced below stays native.
  platform::Platform tables = native;
  tables.files = files_.get();
  tables.dialogs = &dialogs_;
  tables.resources = &resources_;
  tables.threads = &threads_;
  // A second per reading of the clock: every position and name is shown,
  // unless a test paces them.
  threads_.tick = 1000;
  previous_ = platform::Install(tables);
  job_ = std::make_unique<UpdateJob>();
  NewProcess();
}

void ExtractionTest::TearDown() {
  // folder_ was built on *memory_, so it goes first. files_ is not reset here: the installed table
  // points to it until Install below.
  folder_.reset();
  memory_.reset();
  job_.reset();
  platform::Install(previous_);
}

void ExtractionTest::NewProcess() {
  // tree_ and job_ are kept; what the earlier folder wrote is still there for the new one.
  folder_.reset();
  memory_ = std::make_unique<platform::MemoryFolder>(tree_);
  folder_ = std::make_unique<platform::FaultyInstallFolder>(*memory_);
}

void ExtractionTest::Extract(const std::vector<unsigned char>& archive) {
  resources_.SetArchive(archive.data(), static_cast<uint32_t>(archive.size()));
  // The report is new for each run, while job_, options_ and cancel_ carry over from the run
  // before.
  report_ = std::make_unique<RecordingReport>(cancel_);
  ExtractArchive(*job_, *folder_, *report_, options_);
}

void ExtractionTest::ExtractFromResources() {
  report_ = std::make_unique<RecordingReport>(cancel_);
  ExtractArchive(*job_, *folder_, *report_, options_);
}

void ExtractionTest::ExtractWithoutArchive() {
  resources_.SetArchive(nullptr, 0);
  report_ = std::make_unique<RecordingReport>(cancel_);
  ExtractArchive(*job_, *folder_, *report_, options_);
}

ExtractResult ExtractionTest::Result() const {
  return report_ != nullptr && report_->ended ? report_->result : ExtractResult::kComplete;
}

bool ExtractionTest::ExistsDest(const std::string& stored) const {
  return tree_.count(stored) != 0;
}

bool ExtractionTest::IsFolderDest(const std::string& stored) const {
  auto found = tree_.find(stored);
  return found != tree_.end() && found->second.kind == platform::EntryKind::kFolder;
}

std::string ExtractionTest::ReadDest(const std::string& stored) const {
  auto found = tree_.find(stored);
  // A missing file reads like an empty one; ExistsDest tells them apart.
  return found == tree_.end() ? std::string() : found->second.bytes;
}

void ExtractionTest::WriteDest(const std::string& stored, const std::string& contents) {
  // Each backslash ends the name of one parent: "a\b\c.txt" adds "a", then "a\b". emplace leaves a
  // parent that is already there as it was, whereas the file itself is overwritten below.
  for (size_t at = stored.find('\\'); at != std::string::npos; at = stored.find('\\', at + 1)) {
    platform::MemoryNode folder;
    folder.kind = platform::EntryKind::kFolder;
    tree_.emplace(stored.substr(0, at), folder);
  }
  platform::MemoryNode file;
  file.bytes = contents;
  tree_[stored] = file;
}

void ExtractionTest::MakeDestFolder(const std::string& stored) {
  // A placeholder file makes WriteDest create the folder and its parents; erasing it leaves the
  // folders.
  WriteDest(stored + "\\x", "");
  tree_.erase(stored + "\\x");
}

std::vector<std::string> ExtractionTest::DestTree() const {
  std::vector<std::string> names;
  for (const auto& item : tree_) names.push_back(item.first);
  return names;
}

void ExtractionTest::ExpectNoDamagedFile(const std::vector<FixtureEntry>& entries) const {
  for (const std::string& name : DestTree()) {
    EXPECT_EQ(name.find(".vhpart"), std::string::npos) << "temporary file left: " << name;
  }
  for (const FixtureEntry& e : entries) {
    // An entry that is absent passes, so this also holds after a run that stopped early.
    if (!e.isFolder && ExistsDest(e.name)) {
      EXPECT_TRUE(vh_test::SameBytes(ReadDest(e.name), e.contents))
          << "damaged file in place: " << e.name;
    }
  }
}
