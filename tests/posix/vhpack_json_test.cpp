// vhpack list --json and test --json: the document is read back with
// Python's json module, so what a release script sees is what is checked.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "archive/update_crc.h"
#include "temp_folder.h"
#include "tools/vhpack/code_page.h"
#include "tools/vhpack/json_listing.h"

namespace {

const char kPython[] = "/usr/bin/python3";

// Every byte of a name the 1252 code page stores, and what it means.
TEST(VhpackJsonText, NamesAndTextAreValidEscapedUtf8) {
  CodePage cp1252(1252, "UTF-8");
  std::string error;
  ASSERT_TRUE(cp1252.Ready(&error)) << error;
  struct Case {
    std::string stored;
    std::string json;
    bool lossless;
  } names[] = {
      {"Data\\a.txt", "\"Data\\\\a.txt\"", true},
      {"Caf\xE9", "\"Caf\xC3\xA9\"", true},
      {"\x93q\x94", "\"\xE2\x80\x9Cq\xE2\x80\x9D\"", true},  // curly quotes
      {"a\"b", "\"a\\\"b\"", true},
      {"\x01\x1F\x7F", "\"\\u0001\\u001F\\u007F\"", true},
      {"odd\x81", "\"odd\xEF\xBF\xBD\"", false},  // no character in 1252
  };
  for (const Case& c : names) {
    bool lossless = true;
    EXPECT_EQ(JsonName(c.stored, cp1252, &lossless), c.json) << c.stored;
    EXPECT_EQ(lossless, c.lossless) << c.stored;
  }
  const std::string fffd = "\xEF\xBF\xBD";
  struct TextCase {
    std::string utf8;
    std::string json;
  } texts[] = {
      {"line\n\ttab", "\"line\\u000A\\u0009tab\""},
      {"\xC3\xA9 \xF0\x9F\x98\x80", "\"\xC3\xA9 \xF0\x9F\x98\x80\""},
      {"\xC2\x85", "\"\\u0085\""},                       // a C1 control
      {"\xFF" "a", "\"" + fffd + "a\""},                  // no lead byte
      {"\xC0\xAF", "\"" + fffd + fffd + "\""},            // overlong
      {"\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},  // a surrogate
      {"\xF8\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},
      {"\xE2\x82", "\"" + fffd + fffd + "\""},  // cut short
  };
  for (const TextCase& c : texts) EXPECT_EQ(JsonString(c.utf8), c.json) << c.utf8;
}

std::string Checksum(const std::string& contents) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X",
                UpdateCrc(0, contents.data(), static_cast<int32_t>(contents.size())));
  return hex;
}

class VhpackJsonTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    if (!std::filesystem::exists(kPython)) GTEST_SKIP() << "no " << kPython;
  }

  // Runs vhpack in the C locale; its exit status. Output in out.json and
  // stderr.txt.
  int Run(const std::string& arguments) const {
    return ExitStatus("LC_ALL=C " + std::string(VHPACK_PATH) + " " + arguments + " >" +
                      P("out.json") + " 2>" + P("stderr.txt"));
  }
  std::string Stderr() const { return Read(root_ / "stderr.txt"); }

  // The last run's standard output as Python's json module reads it, run
  // through `script` (the document is `d`); "not JSON" if it cannot.
  std::string Parsed(const std::string& script) const {
    Write("read.py", "import json, sys\nd = json.load(sys.stdin)\n" + script);
    int status = ExitStatus(std::string(kPython) + " " + P("read.py") + " <" + P("out.json") +
                            " >" + P("parsed.txt") + " 2>&1");
    std::string parsed = Read(root_ / "parsed.txt");
    return status == 0 ? parsed : "not JSON: " + parsed;
  }
  // The document, keys sorted, every character beyond ASCII escaped.
  std::string Canonical() const { return Parsed("print(json.dumps(d, sort_keys=True))\n"); }

  void WriteArchive(const std::string& name, const std::vector<WriterEntry>& table,
                    const std::vector<std::string>& contents) const {
    VectorSink sink;
    ArchiveWriter writer;
    ASSERT_TRUE(writer.Start(table, 9, &sink));
    for (const std::string& c : contents) ASSERT_TRUE(writer.AddContents(c.data(), c.size()));
    ASSERT_TRUE(writer.Finish());
    Write(name, std::string(sink.Bytes().begin(), sink.Bytes().end()));
  }

  // A folder, an empty file, names beyond ASCII, with curly quotes and an
  // apostrophe, with a control character and with a byte that code page
  // 1252 has no character for; every name but the first has a backslash.
  // `broken` flips the checksum of the file at that index.
  void WriteMixedArchive(const std::string& name, int broken = -1) const {
    std::vector<std::string> contents = {"", "caf\xE9", "q", "?", "1.1"};
    std::vector<std::string> names = {"Data\\empty.dat", "Data\\Caf\xE9.txt",
                                      "Data\\\x93quoted\x94 it's.txt", "Data\\odd\x81.txt",
                                      "version.ini"};
    std::vector<WriterEntry> table = {{"Data", -1, 0}, {"Data\\del\x7F", -1, 0}};
    for (size_t i = 0; i < names.size(); ++i) {
      uint32_t crc = UpdateCrc(0, contents[i].data(), static_cast<int32_t>(contents[i].size()));
      table.push_back({names[i], static_cast<int32_t>(contents[i].size()),
                       static_cast<int>(i) == broken ? crc ^ 1 : crc});
    }
    WriteArchive(name, table, contents);
  }
};

TEST_F(VhpackJsonTest, ListGivesEveryEntryInTableOrder) {
  WriteMixedArchive("mixed.vhp");
  ASSERT_EQ(Run("list --json " + P("mixed.vhp")), 0) << Stderr();
  EXPECT_EQ(Stderr(), "");
  EXPECT_EQ(Canonical(),
            "{\"entries\": ["
            "{\"kind\": \"folder\", \"name\": \"Data\"}, "
            "{\"kind\": \"folder\", \"name\": \"Data\\\\del\\u007f\"}, "
            "{\"checksum\": \"00000000\", \"kind\": \"file\", \"name\": \"Data\\\\empty.dat\", "
            "\"size\": 0}, "
            "{\"checksum\": \"" + Checksum("caf\xE9") + "\", \"kind\": \"file\", "
            "\"name\": \"Data\\\\Caf\\u00e9.txt\", \"size\": 4}, "
            "{\"checksum\": \"" + Checksum("q") + "\", \"kind\": \"file\", "
            "\"name\": \"Data\\\\\\u201cquoted\\u201d it's.txt\", \"size\": 1}, "
            "{\"checksum\": \"" + Checksum("?") + "\", \"kind\": \"file\", "
            "\"name\": \"Data\\\\odd\\ufffd.txt\", \"name_bytes\": \"446174615C6F6464812E747874\", "
            "\"size\": 1}, "
            "{\"checksum\": \"" + Checksum("1.1") + "\", \"kind\": \"file\", "
            "\"name\": \"version.ini\", \"size\": 3}], "
            "\"totals\": {\"bytes\": 9, \"files\": 5, \"folders\": 2}}\n");
  // The names are UTF-8 on standard output, not escapes.
  EXPECT_NE(Read(root_ / "out.json").find("Caf\xC3\xA9.txt"), std::string::npos);
  // Another code page reads the same bytes as other letters.
  ASSERT_EQ(Run("list " + P("mixed.vhp") + " --codepage 1251 --json"), 0) << Stderr();
  EXPECT_EQ(Parsed("print(d['entries'][3]['name'])\n"), "Data\\Caf\xD0\xB9.txt\n");
}

TEST_F(VhpackJsonTest, ListOfADamagedArchivePrintsNoDocument) {
  WriteMixedArchive("mixed.vhp");
  std::string archive = Read(root_ / "mixed.vhp");
  Write("short.vhp", archive.substr(0, 20));
  EXPECT_EQ(Run("list --json " + P("short.vhp")), 2);
  EXPECT_EQ(Read(root_ / "out.json"), "");
  EXPECT_NE(Stderr(), "");
}

// Each test run: its exit status is test's, its reason the line on standard
// error, and "ok" is true for exactly the files before the failure.
TEST_F(VhpackJsonTest, TestTellsEveryFileAndTheOutcome) {
  WriteMixedArchive("good.vhp");
  WriteMixedArchive("bad.vhp", 1);
  std::string archive = Read(root_ / "good.vhp");
  archive[12] ^= 1;  // the table checksum
  Write("table.vhp", archive);
  Write("plain.txt", "no archive at all");
  struct Case {
    std::string file;
    int status;
    std::string oks;  // per entry: - a folder, T ok, F not
    std::string reason;
  } cases[] = {
      {"good.vhp", 0, "--TTTTT", ""},
      {"bad.vhp", 2, "--TFFFF", "damaged: Data\\Caf\xC3\xA9.txt: checksum mismatch"},
      {"table.vhp", 2, "", "damaged: the archive's header or directory table"},
      {"plain.txt", 1, "", P("plain.txt") + ": not an update archive"},
      {"missing.vhp", 1, "", "cannot open " + P("missing.vhp")},
  };
  const std::string script =
      "print(''.join('-' if e['kind'] == 'folder' else 'T' if e['ok'] is True else\n"
      "              'F' if e['ok'] is False else '?' for e in d['entries']))\n"
      "print(list(d)[-2:] == ['complete', 'reason'] if 'reason' in d else list(d)[-1])\n"
      "print(d['complete'] is (not 'reason' in d))\n"
      "print(d.get('reason', ''), end='')\n";
  for (const Case& c : cases) {
    EXPECT_EQ(Run("test " + P(c.file)), c.status) << c.file;
    std::string plainStderr = Stderr();
    EXPECT_EQ(Run("test --json -j 2 " + P(c.file)), c.status) << c.file;
    std::string ending = c.status == 0 ? "complete" : "True";
    EXPECT_EQ(Parsed(script), c.oks + "\n" + ending + "\nTrue\n" + c.reason) << c.file;
    EXPECT_EQ(Stderr(), plainStderr) << c.file;
    EXPECT_EQ(Stderr(), c.reason.empty() ? "" : "vhpack: " + c.reason + "\n") << c.file;
  }
}

// An archive cut short inside a file's contents: the files before it are
// ok, and the reason is test's.
TEST_F(VhpackJsonTest, TestOfAnArchiveCutShortNamesWhereItEnds) {
  std::string noise;  // incompressible: the stream takes several blocks
  std::mt19937 random(7);
  while (noise.size() < 300000) noise += static_cast<char>(random());
  VectorSink sink;
  ArchiveWriter writer;
  ASSERT_TRUE(writer.Start({{"Data", -1, 0},
                            {"Data\\a.txt", 1, UpdateCrc(0, "a", 1)},
                            {"Data\\noise.bin", static_cast<int32_t>(noise.size()),
                             UpdateCrc(0, noise.data(), static_cast<int32_t>(noise.size()))}},
                           1, &sink));
  ASSERT_TRUE(writer.AddContents("a", 1));
  ASSERT_TRUE(writer.AddContents(noise.data(), noise.size()));
  ASSERT_TRUE(writer.Finish());
  const std::vector<unsigned char>& bytes = sink.Bytes();
  ASSERT_GT(bytes.size(), 300000u);
  Write("cut.vhp", std::string(bytes.begin(), bytes.begin() + bytes.size() / 2));
  EXPECT_EQ(Run("test " + P("cut.vhp")), 2);
  std::string plainStderr = Stderr();
  EXPECT_EQ(Run("test " + P("cut.vhp") + " --json"), 2);
  EXPECT_EQ(Stderr(), plainStderr);
  EXPECT_EQ(Parsed("print([e.get('ok') for e in d['entries']], d['complete'])\n"
                   "print('vhpack: ' + d['reason'])\n"),
            "[None, True, False] False\n" + plainStderr);
}

TEST_F(VhpackJsonTest, JsonIsTakenOnlyOnceAndOnlyByListAndTest) {
  WriteMixedArchive("good.vhp");
  EXPECT_EQ(Run("list --json --json " + P("good.vhp")), 1);
  EXPECT_EQ(Run("extract --json " + P("good.vhp") + " -C " + P(".")), 1);
  EXPECT_EQ(Read(root_ / "out.json"), "");
  for (const char* command : {"list", "test"}) {
    EXPECT_EQ(Run(std::string(command) + " --help"), 0);
    EXPECT_NE(Read(root_ / "out.json").find("--json"), std::string::npos) << command;
  }
}

}  // namespace
