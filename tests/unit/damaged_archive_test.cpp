// Damaged archives are refused before anything is written, and no damage
// (truncation, flipped bytes) ever leaves a bad file in place or reports
// success for files that did not land.
#include <filesystem>

#include "archive/archive_format.h"
#include "archive/update_crc.h"
#include "archive_fixture.h"
#include "tests/unit/same_bytes.h"

namespace fs = std::filesystem;

namespace {

// The cast narrows the length to the 32-bit signed count that UpdateCrc takes, so test contents
// must stay below 2 GiB.
uint32_t Crc(const std::string& bytes) {
  return UpdateCrc(0, bytes.data(), static_cast<int32_t>(bytes.size()));
}

struct DamageCase {
  // Not owned: it must outlive the case, which string literals do.
  const char* what;
  std::vector<unsigned char> archive;
};

// A one-file table whose name and counts can be set freely.
std::string TableFor(const std::string& name, uint32_t size, uint32_t crc) {
  std::vector<unsigned char> t = EncodeEntryTable({{name, static_cast<int32_t>(size), crc}});
  return std::string(t.begin(), t.end());
}

// Takes the table's size and checksum from the bytes it is given, so the header agrees with even a
// malformed table. The extraction then gets past the checksum, and the case tests its count, name
// or contents instead.
std::vector<unsigned char> WithTable(const std::string& table, int32_t count,
                                     const std::string& contents) {
  return BuildRawArchive(kArchiveMagic, count, static_cast<uint32_t>(table.size()),
                         Crc(table), table + contents);
}

std::vector<DamageCase> DamageCases() {
  std::vector<unsigned char> good = BuildArchive({File("a.txt", "abc")});
  std::string table = TableFor("a.txt", 3, Crc("abc"));
  std::vector<DamageCase> cases;
  cases.push_back({"empty", {}});
  // One byte short of the 16-byte header; the next case has the whole header and no stream.
  cases.push_back({"shorter than the header", std::vector<unsigned char>(good.begin(), good.begin() + 15)});
  cases.push_back({"header only", std::vector<unsigned char>(good.begin(), good.begin() + 16)});
  std::vector<unsigned char> magic = good;
  magic[0] ^= 0xFF;
  cases.push_back({"wrong magic", magic});
  // One checksum bit is flipped. WithTable can't build this, as it would compute a matching
  // checksum.
  cases.push_back({"wrong table checksum",
                   BuildRawArchive(kArchiveMagic, 1, static_cast<uint32_t>(table.size()),
                                   Crc(table) ^ 0x100, table + "abc")});
  // The table is 14 bytes: "a.txt" with its NUL takes 6, size and checksum 4 each. A second entry
  // would start exactly at its end.
  cases.push_back({"count larger than the table holds", WithTable(table, 2, "abc")});
  // Two 14-byte entries but a count of 1, so 14 table bytes are left over.
  cases.push_back({"count smaller than the table holds",
                   WithTable(table + TableFor("b.txt", 1, Crc("b")), 1, "abcb")});
  cases.push_back({"negative count with a table", WithTable(table, -1, "abc")});
  std::string unterminated = "a.txt";
  cases.push_back({"name without terminator", WithTable(unterminated, 1, "abc")});
  // The header promises 5000 table bytes, while the stream decodes to 17: 14 of table and 3 of
  // contents.
  cases.push_back({"table size beyond the stream",
                   BuildRawArchive(kArchiveMagic, 1, 5000, Crc(table), table + "abc")});
  cases.push_back({"stream ends with the table", WithTable(table, 1, "")});
  // Size, checksum and contents are right for each name, so only the name can cause the refusal.
  // The name is also the label, which is blank for the empty one.
  for (const char* name : {"\\Windows\\evil.dll", "/etc/evil", "C:evil.txt", "C:\\evil.txt",
                           "..\\evil.txt", "Data\\..\\..\\evil.txt", "Data/../../evil.txt",
                           "..", "a.txt:stream", ""}) {
    cases.push_back({name, WithTable(TableFor(name, 3, Crc("abc")), 1, "abc")});
  }
  // The first entry is valid and would be written if names were checked one at a time during
  // extraction; an empty folder shows that the whole table is checked first.
  cases.push_back({"unsafe second name",
                   WithTable(TableFor("ok.txt", 1, Crc("o")) + TableFor("..\\x", 1, Crc("x")), 2, "ox")});
  std::vector<unsigned char> garbage = good;
  for (size_t i = 16; i < garbage.size(); ++i) garbage[i] = static_cast<unsigned char>(i * 7);
  cases.push_back({"garbage stream", garbage});
  return cases;
}

class DamagedArchiveTest : public ExtractionTest {
 protected:
  void ExpectEveryFileLanded(const std::vector<FixtureEntry>& entries) const {
    for (const FixtureEntry& e : entries) {
      if (e.isFolder) continue;
      EXPECT_TRUE(vh_test::SameBytes(ReadDest(e.name), e.contents)) << e.name;
    }
  }
};

TEST_F(DamagedArchiveTest, EveryCheckFailureIsDamagedAndWritesNothing) {
  for (const DamageCase& c : DamageCases()) {
    // A new job for each case, so no state carries over. The destination is not cleared, so a file
    // left by one case can fail later ones too.
    job_ = std::make_unique<UpdateJob>();
    Extract(c.archive);
    EXPECT_EQ(Result(), ExtractResult::kDamaged) << c.what;
    EXPECT_EQ(Line1(), "Error Decompressing Files!") << c.what;
    EXPECT_EQ(Line2(), "The update file is damaged.") << c.what;
    EXPECT_TRUE(DestTree().empty()) << c.what;
  }
}

TEST_F(DamagedArchiveTest, MissingArchiveIsDamaged) {
  ExtractWithoutArchive();
  EXPECT_EQ(Line1(), "Error Decompressing Files!");
  EXPECT_EQ(Line2(), "The update file is damaged.");
}

// An update of a few files, some spanning several chunks and bzip2 blocks.
std::vector<FixtureEntry> SampleUpdate() {
  // In pieces of 10,240 bytes, a.bin takes 15, the last one short, and it exceeds a 100 kB block.
  // The "end" after the long run shows up a run decoded to the wrong length.
  return {Folder("Data"), File("Data\\a.bin", NoiseBytes(150000, 11)),
          File("Data\\text.txt", std::string(20000, 'q') + "end"),
          File("readme.txt", "read me")};
}

TEST_F(DamagedArchiveTest, TruncatedAnywhereNeverHangsNorLeavesBadFiles) {
  std::vector<FixtureEntry> entries = SampleUpdate();
  std::vector<unsigned char> archive = BuildArchive(entries);
  // The step exceeds a 97th of the size, so there are at most 97 cuts: 150,000 bytes would give a
  // step of 1547. The first cut leaves an empty archive.
  for (size_t cut = 0; cut < archive.size(); cut += 1 + archive.size() / 97) {
    job_ = std::make_unique<UpdateJob>();
    Extract(std::vector<unsigned char>(archive.begin(), archive.begin() + cut));
    // The result depends on where the cut falls, damaged in the header or table and a decode
    // failure inside a file, so only success is ruled out.
    EXPECT_NE(Result(), ExtractResult::kComplete) << "cut at " << cut;
    EXPECT_TRUE(DestTree().empty()) << "cut at " << cut;
  }
  // The stream's last bytes too. A cut inside the end marker may come
  // after every content byte: success is then true of every file.
  for (size_t cut = archive.size() - 12; cut < archive.size(); ++cut) {
    job_ = std::make_unique<UpdateJob>();
    Extract(std::vector<unsigned char>(archive.begin(), archive.begin() + cut));
    ExpectNoDamagedFile(entries);
    if (Result() == ExtractResult::kComplete) ExpectEveryFileLanded(entries);
    if (Result() != ExtractResult::kComplete) {
      EXPECT_TRUE(DestTree().empty()) << cut;
    }
    // A completed run leaves its files behind, and they would fail the next cut's check for an
    // empty folder.
    tree_.clear();
  }
}

TEST_F(DamagedArchiveTest, FlippedBytesNeverLeaveBadFilesOrFalseSuccess) {
  std::vector<FixtureEntry> entries = SampleUpdate();
  std::vector<unsigned char> archive = BuildArchive(entries);
  for (size_t at = 0; at < archive.size(); at += 1 + archive.size() / 151) {
    tree_.clear();
    // Copied from the intact archive each time, so every run has exactly one flipped bit.
    std::vector<unsigned char> damaged = archive;
    damaged[at] ^= 0x10;
    job_ = std::make_unique<UpdateJob>();
    Extract(damaged);
    ExpectNoDamagedFile(entries);
    // Success is allowed because a flip may change no decoded byte, but then every file must be
    // whole. Any other result must leave the folder empty.
    if (Result() == ExtractResult::kComplete) ExpectEveryFileLanded(entries);
    if (Result() != ExtractResult::kComplete) {
      EXPECT_TRUE(DestTree().empty()) << at;
    }
  }
}

}  // namespace
