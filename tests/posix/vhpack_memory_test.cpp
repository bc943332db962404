// vhpack list and test with little memory (ulimit -v): whatever the
// decoding threads, they end with an exit status of their own, out of
// memory (1) or done (0), and never die of a signal or call a sound
// archive damaged.
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // their shadow memory needs far more address space
#else
constexpr bool kSanitized = false;
#endif

class VhpackMemoryTest : public TempFolderTest {
 protected:
  // The raw wait status of vhpack run with `arguments` under a limit of
  // `kib` KiB of address space.
  int RunLimited(int kib, const std::string& arguments) const {
    std::string command = "ulimit -v " + std::to_string(kib) + "; exec " VHPACK_PATH " " +
                          arguments + " >/dev/null 2>&1";
    return std::system(command.c_str());  // the shell execs vhpack: its own status
  }
};

TEST_F(VhpackMemoryTest, TestUnderAMemoryLimitNeverAborts) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory needs more than the limit";
  // About 3 MB in several level 9 blocks.
  std::string text;
  for (long long i = 0; text.size() < 3000000; ++i) text += std::to_string(i * 7919 % 100003) + ";";
  Write("game/text.dat", text);
  ASSERT_EQ(ExitStatus(VHPACK_PATH " create " + P("game") + " -o " + P("game.vhp")), 0);

  int completed = 0, shortOfMemory = 0;
  const std::vector<std::string> commands = {"list " + P("game.vhp"),
                                             "test " + P("game.vhp") + " -j 1",
                                             "test " + P("game.vhp") + " -j 2",
                                             "test " + P("game.vhp") + " -j 4",
                                             "test " + P("game.vhp") + " -j 8"};
  for (const std::string& arguments : commands) {
    for (int kib = 6500; kib <= 16000; kib += 500) {
      int status = RunLimited(kib, arguments);
      SCOPED_TRACE(arguments + " within " + std::to_string(kib) + " KiB");
      ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
      int exit = WEXITSTATUS(status);
      // 127: the program could not even be loaded within the limit.
      EXPECT_TRUE(exit == 0 || exit == 1 || exit == 127) << "exit " << exit;
      if (exit == 0) ++completed;
      if (exit == 1) ++shortOfMemory;
    }
  }
  // The limits run from too little to enough.
  EXPECT_GT(shortOfMemory, 0);
  EXPECT_GT(completed, 0);
}

}  // namespace
