// vhpack create on several threads: the archive is byte for byte the one of
// a single thread, and its stream is the one libbzip2 makes of the archive's
// decoded bytes in one call.
#include <bzlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

class VhpackParallelCreateTest : public TempFolderTest {
 protected:
  // Both outputs go to files beside the game folder, not in it, so that they never become part of
  // what create packs.
  int Run(const std::string& arguments) const {
    std::string command = std::string(VHPACK_PATH) + " " + arguments + " >" +
                          (root_ / "stdout.txt").string() + " 2>" + (root_ / "stderr.txt").string();
    return ExitStatus(command);
  }

  // Files whose contents cross many level-1 blocks: text, pseudo-random
  // bytes, and runs of one byte from 4 to 70,000 bytes long.
  void MakeTree() const {
    std::string text;
    // The multiplier and modulus are primes, so the numbers run 0, 7919, 5831 and on, and repeat
    // only after 10007 of them.
    for (long long i = 0; text.size() < 250000; ++i) text += std::to_string(i * 7919 % 10007) + ";";
    Write("game/Maps/text.map", text);
    std::string noise(230000, '\0');
    uint32_t state = 12345;
    for (char& c : noise) {
      state = state * 1103515245u + 12345u;
      // The low bits of such a generator repeat after short periods, so the byte comes from bits
      // 23 to 30. The fixed seed gives every run the same bytes.
      c = static_cast<char>(state >> 23);
    }
    Write("game/Data/noise.bin", noise);
    std::string runs;
    // The lengths are 4, 13, 40, 121 and so on up to 29524. Four equal bytes are the shortest run
    // that bzip2's first stage encodes. The noise after each run keeps neighbouring runs apart.
    for (size_t length = 4; length < 70000; length = length * 3 + 1) {
      runs += std::string(length, static_cast<char>('a' + length % 26)) + noise.substr(length, 40000);
    }
    Write("game/Data/runs.bin", runs);
    Write("game/one.txt", "1");
  }
};

std::vector<unsigned char> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST_F(VhpackParallelCreateTest, EveryThreadCountWritesTheBytesOfOneLibbzip2Call) {
  MakeTree();
  for (const char* level : {"1", "9"}) {
    SCOPED_TRACE(std::string("level ") + level);
    const std::string common = " --level " + std::string(level) + " " + P("game") + " -o ";
    ASSERT_EQ(Run("create -j 1" + common + P("one.vhp")), 0);
    ASSERT_EQ(Run("create -j 5" + common + P("five.vhp")), 0);
    ASSERT_EQ(Run("create" + common + P("default.vhp")), 0);
    const std::string one = Read(P("one.vhp"));
    EXPECT_TRUE(Read(P("five.vhp")) == one);
    EXPECT_TRUE(Read(P("default.vhp")) == one);
    EXPECT_EQ(Run("test " + P("five.vhp")), 0);

    // The archive's decoded bytes, compressed again in one call.
    ASSERT_GT(one.size(), 16u);
    // The stream starts after the 16-byte header; the size check above keeps substr from throwing.
    std::vector<unsigned char> stream = Bytes(one.substr(16));
    std::vector<unsigned char> decoded(2 << 20);
    unsigned decodedSize = static_cast<unsigned>(decoded.size());
    ASSERT_EQ(BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(decoded.data()), &decodedSize,
                                         reinterpret_cast<char*>(stream.data()),
                                         static_cast<unsigned>(stream.size()), 0, 0),
              BZ_OK);
    ASSERT_GT(decodedSize, 700000u);  // several level-1 blocks
    // libbzip2 asks for room of one percent more than the input plus 600 bytes, and this gives
    // more than that.
    std::vector<unsigned char> again(decodedSize + decodedSize / 50 + 1000);
    unsigned againSize = static_cast<unsigned>(again.size());
    // The level must be the archive's own, since it sets where libbzip2 cuts its blocks.
    ASSERT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(again.data()), &againSize,
                                       reinterpret_cast<char*>(decoded.data()), decodedSize,
                                       std::atoi(level), 0, 0),
              BZ_OK);
    again.resize(againSize);
    EXPECT_TRUE(again == stream);
  }
}

TEST_F(VhpackParallelCreateTest, ThreadCountsOtherThanAPositiveNumberAreRefused) {
  MakeTree();
  // After the bare -j, the folder's path stands where the number belongs.
  for (const char* bad : {"-j 0", "-j -2", "-j x", "-j 3x", "-j"}) {
    EXPECT_EQ(Run(std::string("create ") + bad + " " + P("game") + " -o " + P("a.vhp")), 1) << bad;
    EXPECT_FALSE(fs::exists(P("a.vhp"))) << bad;
  }
}

}  // namespace
