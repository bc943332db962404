// vhpack create stopped from outside (SIGINT, SIGTERM, SIGHUP) leaves
// neither its partial output nor its private folder, and stops the
// osslsigncode it runs; a private folder left by a process that is gone is
// removed by the next run, one of a live process is not.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "stub_fixture.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

class VhpackStopTest : public TempFolderTest {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer holds a signal back until the thread it reached makes
    // its next intercepted call; one that reaches a thread busy inside
    // libbzip2 may never be handled, so what a stop does cannot be seen.
    GTEST_SKIP() << "stops from outside are not delivered as usual under ThreadSanitizer";
#endif
    TempFolderTest::SetUp();
    Write("game/Data/one.txt", "1");
    std::vector<unsigned char> stub = stub_fixture::MakeStub("", "icon");
    Write("stub.exe", std::string(stub.begin(), stub.end()));
  }
  // Starts vhpack with the arguments (after `env`, in the shell's words)
  // as a process of its own; its id.
  pid_t Start(const std::string& arguments, const std::string& env = "") const {
    std::string command = "exec env " + env + " " + VHPACK_PATH + " " + arguments + " >" +
                          P("out.txt") + " 2>" + P("err.txt");
    pid_t child = fork();
    if (child == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return child;
  }
  // Waits up to 20 s for `ready` to hold.
  template <typename Ready>
  static bool WaitFor(Ready ready) {
    for (int i = 0; i < 2000; ++i) {
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The names in the root that begin with `prefix`.
  std::vector<std::string> Named(const std::string& prefix) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_)) {
      std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
  }
  bool HasLog() const {
    for (const std::string& folder : Named(".vhpack-")) {
      if (fs::exists(root_ / folder / "signing.log")) return true;
    }
    return false;
  }
};

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

TEST_F(VhpackStopTest, AStopWhileSigningRemovesThePrivateFolderAndEndsTheSigner) {
  // A signer that takes its time: it writes its own pid and sleeps.
  Write("bin/osslsigncode", "#!/bin/sh\necho $$ > " + P("signer.pid") + "\nexec sleep 60\n");
  fs::permissions(root_ / "bin/osslsigncode", fs::perms::owner_all);
  Write("id.p12", "");
  ASSERT_EQ(std::system(("cd " + P("") + " && openssl req -x509 -newkey rsa:2048 -nodes -days 2"
                         " -subj /CN=T -keyout k.pem -out c.pem 2>/dev/null").c_str()), 0);
  for (int signal : kSignals) {
    fs::remove(root_ / "signer.pid");
    pid_t vhpack = Start("create " + P("game") + " -o " + P("up.exe") + " --stub " + P("stub.exe") +
                             " --sign-cert " + P("c.pem") + " --sign-key " + P("k.pem"),
                         "PATH=" + P("bin") + ":/usr/bin:/bin");
    ASSERT_TRUE(WaitFor([&] { return HasLog() && fs::exists(root_ / "signer.pid"); })) << signal;
    pid_t signer = std::stoi(Read(root_ / "signer.pid"));
    kill(vhpack, signal);
    int status = 0;
    ASSERT_EQ(waitpid(vhpack, &status, 0), vhpack);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal;
    EXPECT_EQ(Named(".vhpack-"), std::vector<std::string>{}) << signal;
    EXPECT_EQ(Named("up.exe"), std::vector<std::string>{}) << signal;
    EXPECT_TRUE(WaitFor([&] { return kill(signer, 0) != 0; })) << "the signer runs on";
  }
}

TEST_F(VhpackStopTest, AStopWhilePackingRemovesThePartialArchive) {
  // Enough incompressible bytes that one thread takes a while.
  std::string bytes(48 << 20, '\0');
  uint32_t x = 12345;
  for (char& c : bytes) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  Write("game/big.bin", bytes);
  for (int signal : kSignals) {
    pid_t vhpack = Start("create " + P("game") + " -o " + P("game.vha") + " -j 1");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(root_ / "game.vha.partial"); })) << signal;
    kill(vhpack, signal);
    int status = 0;
    ASSERT_EQ(waitpid(vhpack, &status, 0), vhpack);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal;
    EXPECT_EQ(Named("game.vha"), std::vector<std::string>{}) << signal;
  }
}

TEST_F(VhpackStopTest, APrivateFolderOfAProcessThatIsGoneIsRemoved) {
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  std::string stale = ".vhpack-" + std::to_string(gone) + "-abc123";
  std::string live = ".vhpack-" + std::to_string(getpid()) + "-abc123";
  Write(stale + "/unsigned.exe", "left by a killed run");
  Write(stale + "/signing.log", "");
  Write(live + "/unsigned.exe", "a run still at work");
  pid_t vhpack = Start("create " + P("game") + " -o " + P("up.exe") + " --stub " + P("stub.exe"));
  int status = 0;
  ASSERT_EQ(waitpid(vhpack, &status, 0), vhpack);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Read(root_ / "err.txt");
  EXPECT_FALSE(fs::exists(root_ / stale));
  EXPECT_TRUE(fs::exists(root_ / live / "unsigned.exe"));
}

}  // namespace
