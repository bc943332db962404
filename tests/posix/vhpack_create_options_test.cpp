// vhpack create's command line as a publisher types it: every mistake one
// line naming it and a hint, the forms getopt_long takes, every refused
// name in one run, what is left out, and --dry-run.
#include <algorithm>

#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Runs the real vhpack program through a shell on a small folder and judges it by exit status, the
// text on its two streams and the files it leaves. SetUp builds game with two files in a fresh
// temporary root, and a test adds the names it needs before calling Run. Run works inside that
// root, so arguments use plain relative names and archives land beside the input. Both streams go
// to files there that the next run overwrites, so a test reads them through Run's out and err.
class VhpackCreateOptionsTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    Write("game/Data/one.txt", "1");
    // 300 bytes here and 1 in one.txt make the 301 bytes that the summary and dry-run checks
    // expect.
    Write("game/readme.txt", std::string(300, 'r'));
  }
  // A null out or err means the caller does not look at that stream. The arguments reach the shell
  // unquoted, so a pattern with * needs its own quotes.
  int Run(const std::string& arguments, std::string* out = nullptr, std::string* err = nullptr) const {
    // The redirections apply after the cd, so out.txt and err.txt lie in the root, outside the
    // packed folders.
    std::string command = "cd " + P("") + " && " + VHPACK_PATH + " " + arguments + " >out.txt 2>err.txt";
    int status = ExitStatus(command);
    if (out != nullptr) *out = Read(root_ / "out.txt");
    if (err != nullptr) *err = Read(root_ / "err.txt");
    return status;
  }
};

TEST_F(VhpackCreateOptionsTest, AMistakeIsOneLineNamingItAndAHint) {
  struct Case {
    const char* arguments;
    const char* line;
  } cases[] = {
      {"create game -o a.vha --level 0", "vhpack: --level takes a block size from 1 to 9"},
      {"create game -o a.vha --level=10", "vhpack: --level takes a block size from 1 to 9"},
      {"create game -o a.vha -j 0", "vhpack: -j takes a count of threads from 1 to 1024"},
      {"create game -o a.vha -jx", "vhpack: -j takes a count of threads from 1 to 1024"},
      {"create game -o a.vha --frobnicate", "vhpack: unknown option --frobnicate"},
      {"create game -o a.vha -q", "vhpack: unknown option -q"},
      {"create game -o a.vha --exe=yes", "vhpack: --exe takes no value"},
      {"create game", "vhpack: no output given: add -o ARCHIVE or -o UPDATER.exe"},
      {"create -o a.vha", "vhpack: no folder to pack given"},
      {"create game other -o a.vha", "vhpack: unexpected argument other"},
      {"create game -o a.vha -o b.vha", "vhpack: -o is given twice"},
      {"create game -o a.vha --level 5 --level=6", "vhpack: --level is given twice"},
      {"create game -o", "vhpack: -o needs a value"},
      {"create game -o a.vha --stub=", "vhpack: --stub needs a value"},
      {"create game -o -", "vhpack: -o -: vhpack does not write archives to standard output; name a file"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(Run(c.arguments, nullptr, &err), 1) << c.arguments;
    // Equality, not a search: a second complaint or a missing hint fails as well.
    EXPECT_EQ(err, std::string(c.line) + "\nTry 'vhpack create --help' for more.\n") << c.arguments;
  }
  EXPECT_FALSE(fs::exists(root_ / "a.vha"));
  // The "-o -" case must not make a file named "-".
  EXPECT_FALSE(fs::exists(root_ / "-"));
}

TEST_F(VhpackCreateOptionsTest, TakesTheFormsGetoptLongTakes) {
  std::string out;
  ASSERT_EQ(Run("create game -o a.vha", &out), 0);
  // The runs below use other thread counts and partly an explicit level 9, yet must give these
  // same bytes. So threads may not change the archive, and the default level must pack like 9.
  std::string reference = Read(root_ / "a.vha");
  EXPECT_NE(out.find("2 files, 1 folders, 301 bytes in, "), std::string::npos) << out;
  for (const char* arguments :
       {"create --output=b.vha --level=9 -j4 game", "create -j 2 --level 9 -ob.vha game",
        "create -o b.vha --jobs=3 -- game"}) {
    // Without this, a run that wrote nothing would pass on the archive of the run before.
    fs::remove(root_ / "b.vha");
    EXPECT_EQ(Run(arguments), 0) << arguments;
    EXPECT_EQ(Read(root_ / "b.vha"), reference) << arguments;
  }
  // After "--" a folder may begin with '-'.
  fs::rename(root_ / "game", root_ / "-game");
  // The bytes still match after the rename, so the packed folder's own name is not stored.
  EXPECT_EQ(Run("create -o c.vha -- -game"), 0);
  EXPECT_EQ(Read(root_ / "c.vha"), reference);
}

TEST_F(VhpackCreateOptionsTest, ShowsProgressOnATerminalOnly) {
  if (ExitStatus("command -v script >/dev/null") != 0) GTEST_SKIP() << "script missing";
  Write("game/Data/big.bin", std::string(3 << 20, 'b'));
  // script(1) gives vhpack a terminal; what it drew lands in the file.
  std::string command = "cd " + P("") + " && script -qec '" + std::string(VHPACK_PATH) +
                        " create game -o a.vha -j 1' terminal.txt >/dev/null";
  // With -e script returns vhpack's exit status, so a failed create stops the test here.
  ASSERT_EQ(ExitStatus(command), 0);
  std::string drawn = Read(root_ / "terminal.txt");
  EXPECT_NE(drawn.find("] 100% "), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("Data\\big.bin"), std::string::npos) << drawn;
  // The two files of SetUp and big.bin make 3; Data is the one folder.
  EXPECT_NE(drawn.find("3 files, 1 folders, "), std::string::npos) << drawn;
  std::string err;
  ASSERT_EQ(Run("create game -o b.vha -j 1", nullptr, &err), 0);
  EXPECT_EQ(err, "");  // standard error is a file: nothing drawn
}

TEST_F(VhpackCreateOptionsTest, EveryRefusedNameIsToldInOneRun) {
  Write("bad/CON", "x");
  Write("bad/Data/trailing.", "x");
  Write("bad/Data/Same.txt", "x");
  // Differs from Same.txt in case alone, so the two can coexist here but not on Windows.
  Write("bad/Data/same.TXT", "x");
  Write("bad/abcd~auf.txt", "x");  // the short name Wine gives abcdefghij.txt
  Write("bad/Maps/VARNHO~1.EXE", "x");
  Write("bad/ok.txt", "fine");
  // 125 x "é": 129 bytes in code page 1252, but 254 in UTF-8, where the
  // temporary suffix no longer fits in 255.
  std::string longName;
  // 125 x 2 bytes and ".txt" make 254; the 7 bytes of .vhpart bring it to 261.
  for (int i = 0; i < 125; ++i) longName += "\xC3\xA9";
  Write("bad/" + longName + ".txt", "x");
  std::string err;
  EXPECT_EQ(Run("create bad -o bad.vha", nullptr, &err), 1);
  for (const std::string& line : {
           std::string("vhpack: CON: "), std::string("vhpack: Data/trailing.: "),
           std::string("vhpack: Data/same.TXT: Windows takes it for Data/Same.txt"),
           std::string("vhpack: abcd~auf.txt: has the shape of a Windows short name"),
           std::string("vhpack: Maps/VARNHO~1.EXE: has the shape of a Windows short name"),
           "vhpack: " + longName + ".txt: no room for the temporary suffix .vhpart within 255 "
                                   "bytes in UTF-8"}) {
    EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << err;
  }
  // Six lines for six refused names: the Same.txt pair counts once, and ok.txt gets none.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 6) << err;
  EXPECT_FALSE(fs::exists(root_ / "bad.vha"));
}

TEST_F(VhpackCreateOptionsTest, TildeNamesPackWhenAllowedAndLongNamesThatFitExtract) {
  Write("game/abcd~auf.txt", "tilde");
  std::string name;
  for (int i = 0; i < 120; ++i) name += "\xC3\xA9";  // 244 bytes in UTF-8, 251 with .vhpart
  Write("game/" + name + ".txt", "long");
  std::string err;
  // The tilde name alone causes this refusal: the run below adds just the option and packs the
  // long name too.
  EXPECT_EQ(Run("create game -o a.vha", nullptr, &err), 1);
  EXPECT_NE(err.find("--allow-tilde-names"), std::string::npos) << err;
  ASSERT_EQ(Run("create game -o a.vha --allow-tilde-names", nullptr, &err), 0) << err;
  fs::create_directories(root_ / "out");
  ASSERT_EQ(Run("extract a.vha -C out", nullptr, &err), 0) << err;
  EXPECT_EQ(Read(root_ / "out" / (name + ".txt")), "long");
  EXPECT_EQ(Read(root_ / "out/abcd~auf.txt"), "tilde");
}

TEST_F(VhpackCreateOptionsTest, ExcludedPathsAreLeftOutAndDryRunWritesNothing) {
  Write("game/.git/config", "[core]");
  Write("game/.git/objects/ab/cdef", "blob");
  Write("game/Data/Thumbs.db", "thumbs");
  Write("game/Thumbs.db", "thumbs");
  Write("game/Saves/slot1.sav", "save");
  Write("game/Data/notes.log", "log");
  std::string out;
  // Thumbs.db and *.log have no slash and must match in subfolders too. The single quotes keep the
  // shell from expanding the patterns.
  ASSERT_EQ(Run("create game -o a.vha --dry-run --exclude-vcs --exclude Thumbs.db "
                "--exclude 'Saves/*' --exclude '*.log'", &out), 0);
  EXPECT_FALSE(fs::exists(root_ / "a.vha"));
  EXPECT_EQ(out,
            "d          - Data\n"
            "f          1 Data\\one.txt\n"
            "d          - Saves\n"
            "f        300 readme.txt\n"
            "4 entries: 2 folders, 2 files, 301 bytes (nothing written)\n")
      << out;
  // The same exclusions without --dry-run, so that list shows what a real archive holds.
  ASSERT_EQ(Run("create game -o a.vha --exclude-vcs --exclude Thumbs.db --exclude 'Saves/*' "
                "--exclude '*.log'"), 0);
  ASSERT_EQ(Run("list a.vha", &out), 0);
  EXPECT_EQ(out.find(".git"), std::string::npos) << out;
  EXPECT_EQ(out.find("Thumbs"), std::string::npos) << out;
  EXPECT_EQ(out.find("slot1"), std::string::npos) << out;
  // Shows that the listing has content; on empty output the three checks above would pass too.
  EXPECT_NE(out.find("readme.txt"), std::string::npos) << out;
}

}  // namespace
