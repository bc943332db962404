// vhpack as a publisher runs it: exit statuses, reproducible archives, and a
// round trip create -> test -> extract over a generated tree.
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>

#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

class VhpackCommandTest : public TempFolderTest {
 protected:
  // Runs vhpack with the arguments; returns its exit status, output in *out.
  int Run(const std::string& arguments, std::string* out = nullptr) const {
    std::string outFile = (root_ / "stdout.txt").string();
    std::string command = std::string(VHPACK_PATH) + " " + arguments + " >" + outFile + " 2>" +
                          (root_ / "stderr.txt").string();
    int status = std::system(command.c_str());
    if (out != nullptr) *out = Read(outFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string P(const std::string& relative) const { return (root_ / relative).string(); }

  void MakeGameTree() const {
    Write("game/Varnholt.exe", std::string(10241, 'v'));
    Write("game/Data/chunk.bin", std::string(10240, 'c'));
    Write("game/Data/one.txt", "1");
    Write("game/Data/empty.dat", "");
    std::string large;
    for (long long i = 0; i < 400000; ++i) large += std::to_string(i * 7919 % 10007) + ",";
    Write("game/Maps/Deep/Deeper/large.map", large);
    fs::create_directories(root_ / "game/Saves");
  }
};

TEST_F(VhpackCommandTest, RoundTripCreateTestExtract) {
  MakeGameTree();
  ASSERT_EQ(Run("create " + P("game") + " -o " + P("game.vhp")), 0);
  std::string out;
  EXPECT_EQ(Run("test " + P("game.vhp"), &out), 0);
  EXPECT_NE(out.find("Decompression Complete\n"), std::string::npos) << out;
  fs::create_directories(root_ / "out");
  EXPECT_EQ(Run("extract " + P("game.vhp") + " -C " + P("out"), &out), 0);
  EXPECT_NE(out.find("kB decompressed."), std::string::npos);
  EXPECT_EQ(std::system(("diff -r " + P("game") + " " + P("out")).c_str()), 0);
  EXPECT_EQ(Run("list " + P("game.vhp"), &out), 0);
  EXPECT_NE(out.find("f      10241 "), std::string::npos) << out;
  EXPECT_NE(out.find("d          -        - Saves"), std::string::npos) << out;
  EXPECT_NE(out.find("10 entries: 5 folders, 5 files"), std::string::npos) << out;
}

TEST_F(VhpackCommandTest, SameFolderGivesSameBytes) {
  MakeGameTree();
  ASSERT_EQ(Run("create " + P("game") + " -o " + P("a.vhp")), 0);
  fs::last_write_time(root_ / "game/Data/one.txt", fs::file_time_type::clock::now());
  ASSERT_EQ(Run("create " + P("game") + " -o " + P("b.vhp")), 0);
  EXPECT_EQ(Read(root_ / "a.vhp"), Read(root_ / "b.vhp"));
  ASSERT_EQ(Run("create --level 1 " + P("game") + " -o " + P("c.vhp")), 0);
  EXPECT_EQ(Run("test " + P("c.vhp")), 0);
}

TEST_F(VhpackCommandTest, ExitStatuses) {
  MakeGameTree();
  ASSERT_EQ(Run("create " + P("game") + " -o " + P("game.vhp")), 0);
  std::string archive = Read(root_ / "game.vhp");
  Write("cut.vhp", archive.substr(0, archive.size() / 2));
  std::string flipped = archive;
  flipped[flipped.size() / 2] ^= 0x40;
  Write("flipped.vhp", flipped);
  Write("short.vhp", archive.substr(0, 20));
  Write("bad/CON", "x");
  struct Case {
    std::string arguments;
    int status;
  } cases[] = {
      {"", 1},
      {"frobnicate", 1},
      {"--help", 0},
      {"create --help", 0},
      {"list --help", 0},
      {"test --help", 0},
      {"extract --help", 0},
      {"create " + P("game"), 1},
      {"create " + P("game") + " -o " + P("x.vhp") + " --level 0", 1},
      {"create " + P("bad") + " -o " + P("bad.vhp"), 1},
      {"test " + P("missing.vhp"), 1},
      {"extract " + P("game.vhp") + " -C " + P("no-such-folder"), 1},
      {"test " + P("cut.vhp"), 2},
      {"test " + P("flipped.vhp"), 2},
      {"test " + P("flipped.vhp") + " -j 3", 2},
      {"test -j 1 " + P("game.vhp"), 0},
      {"test " + P("game.vhp") + " -j 0", 1},
      {"test " + P("game.vhp") + " -j", 1},
      {"extract " + P("game.vhp") + " -j x -C " + P("out"), 1},
      {"list " + P("cut.vhp"), 0},  // the table lies in the first half
      {"list " + P("short.vhp"), 2},
      {"list " + P("game/Data/one.txt"), 2},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.arguments), c.status) << c.arguments;
  EXPECT_FALSE(fs::exists(root_ / "bad.vhp"));  // a refused folder leaves no archive
  EXPECT_FALSE(fs::exists(root_ / "bad.vhp.partial"));
}

TEST_F(VhpackCommandTest, DamagedArchiveExtractsNothing) {
  MakeGameTree();
  ASSERT_EQ(Run("create " + P("game") + " -o " + P("game.vhp")), 0);
  std::string archive = Read(root_ / "game.vhp");
  archive[12] ^= 1;  // the table checksum
  Write("damaged.vhp", archive);
  fs::create_directories(root_ / "out");
  std::string out;
  EXPECT_EQ(Run("extract " + P("damaged.vhp") + " -C " + P("out"), &out), 2);
  EXPECT_EQ(out, "Error Decompressing Files!\nThe update file is damaged.\n");
  EXPECT_TRUE(fs::is_empty(root_ / "out"));
}

}  // namespace
