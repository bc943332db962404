// A sandbox race: while a thread swaps a folder on the way for a link to an
// outside sentinel folder and back, in a tight loop, the install folder
// makes folders, creates, writes and renames files below it, round after
// round, each round from a fresh hold. The sentinel folder is never
// touched, and every operation that reported success did its work inside
// the game folder. Both ways of reaching folders (openat2, the openat
// chain) are raced.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/posix_install_folder.h"
#include "tests/posix/temp_folder.h"

namespace fs = std::filesystem;

namespace {

class InstallFolderRaceTest : public TempFolderTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    Write("outside/sentinel.txt", "sentinel");
    fs::create_directories(root_ / "game/Way");
  }

  // Way -> Way.aside, a link Way -> outside, the link gone, Way back; over
  // and over until told to stop, in bursts with a short rest in between,
  // so that some rounds meet the swap and some do not. Each step may fail
  // while the other side holds a name; the loop goes on.
  void Swap(std::atomic<bool>* stop) const {
    const std::string way = P("game/Way"), aside = P("game/Way.aside"), outside = P("outside");
    for (unsigned swaps = 0; !stop->load(); ++swaps) {
      // Long enough for a whole round even where threads run one at a time
      // (under Valgrind a round takes about half a millisecond).
      if (swaps % 64 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (std::rename(way.c_str(), aside.c_str()) != 0) continue;
      if (symlink(outside.c_str(), way.c_str()) == 0) {
        std::this_thread::yield();
        unlink(way.c_str());
      }
      std::rename(aside.c_str(), way.c_str());
    }
  }

  // One round: a folder, a file written under a temporary name and renamed.
  // Returns the files that were reported done, by name below game/.
  void Round(int round, std::vector<std::string>* done, int* refused) {
    int held = open(P("game").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    platform::PosixInstallFolder folder(held, GetParam());
    std::string dir = "Way\\r" + std::to_string(round);
    std::string part = dir + "\\file.vhpart", final = dir + "\\file.txt";
    std::string text = "round " + std::to_string(round);
    bool ok = folder.MakeDir(dir.c_str());
    platform::FolderFile* file = ok ? folder.CreateNew(part.c_str()) : nullptr;
    if (file != nullptr) {
      ok = folder.Write(file, text.data(), text.size());
      ok = folder.Close(file) && ok;
      ok = ok && folder.Rename(part.c_str(), final.c_str());
    }
    if (ok && file != nullptr) {
      done->push_back("Way/r" + std::to_string(round) + "/file.txt");
    } else {
      ++*refused;
    }
  }
};

TEST_P(InstallFolderRaceTest, NoWriteEverLeavesTheGameFolder) {
  std::atomic<bool> stop{false};
  std::thread swapper([&] { Swap(&stop); });
  std::vector<std::string> done;
  int refused = 0, rounds = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < deadline && rounds < 20000) {
    Round(rounds++, &done, &refused);
  }
  stop = true;
  swapper.join();
  // The swapper ends with Way in its place; if it stopped halfway, finish.
  if (fs::is_symlink(root_ / "game/Way")) fs::remove(root_ / "game/Way");
  if (fs::exists(root_ / "game/Way.aside")) fs::rename(root_ / "game/Way.aside", root_ / "game/Way");

  EXPECT_EQ(Read(root_ / "outside/sentinel.txt"), "sentinel");
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "outside"), fs::directory_iterator()), 1);
  for (const std::string& name : done) {
    std::string round = name.substr(5, name.find('/', 5) - 5);
    EXPECT_EQ(Read(root_ / "game" / name), "round " + round) << name;
  }
  // The race was met: some rounds were refused, and some went through.
  EXPECT_GT(refused, 0) << rounds << " rounds";
  EXPECT_GT(done.size(), 0u) << rounds << " rounds";
}

INSTANTIATE_TEST_SUITE_P(BothWays, InstallFolderRaceTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Openat2" : "OpenatChain";
                         });

}  // namespace
