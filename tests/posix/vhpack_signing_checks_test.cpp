// Signing mistakes are found before vhpack create reads the folder, with
// certificates made here: an expired one, one not yet valid, a key of
// another certificate, an encrypted PEM key; a certificate that ends soon
// warns; a time-stamp server that takes the connection and never answers
// fails in bounded time, after the next server was tried.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "stub_fixture.h"
#include "temp_folder.h"
#include "test_certificates.h"

namespace fs = std::filesystem;
using test_certificates::MakeIdentity;

namespace {

class VhpackSigningCheckTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    Write("game/Data/one.txt", "1");
    std::vector<unsigned char> stub = stub_fixture::MakeStub("", "icon");
    Write("stub.exe", std::string(stub.begin(), stub.end()));
    ASSERT_TRUE(MakeIdentity(P("good.crt"), P("good.key"), -1, 365));
    ASSERT_TRUE(MakeIdentity(P("other.crt"), P("other.key"), -1, 365));
    ASSERT_TRUE(MakeIdentity(P("expired.crt"), P("expired.key"), -30, -1));
    ASSERT_TRUE(MakeIdentity(P("later.crt"), P("later.key"), 2, 365));
    ASSERT_TRUE(MakeIdentity(P("soon.crt"), P("soon.key"), -1, 10));
    ASSERT_TRUE(MakeIdentity(P("enc.crt"), P("enc.key"), -1, 365, "open sesame"));
    Write("right.pass", "open sesame\n");
    Write("wrong.pass", "open barley\n");
  }

  // Runs vhpack; its exit status, standard error in *err.
  int Run(const std::string& arguments, std::string* err, const std::string& env = "") const {
    std::string command = env + " " + VHPACK_PATH + " " + arguments + " >" + P("out.txt") + " 2>" +
                          P("err.txt");
    int status = ExitStatus(command);
    *err = Read(root_ / "err.txt");
    return status;
  }
  std::string Create(const std::string& folder, const std::string& output) const {
    return "create " + P(folder) + " -o " + P(output) + " --stub " + P("stub.exe");
  }
  std::string Pair(const std::string& name) const {
    return " --sign-cert " + P(name + ".crt") + " --sign-key " + P(name + ".key");
  }
  // Entries of the root other than those SetUp made: outputs, partial
  // files, private folders.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_)) {
      std::string name = entry.path().filename().string();
      if (name.find(".exe") != std::string::npos && name != "stub.exe") names.push_back(name);
      if (name.rfind(".vhpack-", 0) == 0) names.push_back(name);
    }
    return names;
  }
  static bool Have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null").c_str()) == 0;
  }
};

TEST_F(VhpackSigningCheckTest, MistakesAreFoundBeforeTheFolderIsRead) {
  // A folder that create refuses once it reads it: each mistake must be
  // told in its place.
  Write("refused/CON", "x");
  Write("bin/empty", "");
  struct Case {
    std::string options;
    const char* reason;
    std::string env;
  } cases[] = {
      {Pair("expired"), "certificate expired on", ""},
      {Pair("later"), "certificate is not valid before", ""},
      {" --sign-cert " + P("good.crt") + " --sign-key " + P("other.key"),
       "the key does not belong to the certificate", ""},
      {Pair("enc"), "the key is encrypted; give its password", ""},
      {Pair("enc") + " --sign-pass-file " + P("wrong.pass"), "the password does not open the key",
       ""},
      {Pair("enc") + " --sign-pass-env VH_TEST_PASS", "the password does not open the key",
       "VH_TEST_PASS=wrong"},
      {Pair("enc") + " --sign-pass-env VH_TEST_UNSET", "VH_TEST_UNSET is not set", ""},
      {Pair("enc") + " --sign-pass-file " + P("missing.pass"), "cannot read the password file",
       ""},
      {" --sign-cert " + P("good.crt") + " --sign-key " + P("missing.key"), "cannot read", ""},
      {" --sign-cert " + P("right.pass") + " --sign-key " + P("good.key"), "not a certificate", ""},
      {" --sign-pkcs12 " + P("missing.p12"), "cannot read", ""},
      {" --sign-pkcs12 " + P("good.key"), "not a PKCS#12 file", ""},
      {Pair("good"), "signing needs osslsigncode: no osslsigncode on PATH", "PATH=" + P("bin")},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(Run(Create("refused", "x.exe") + c.options, &err, c.env), 1) << c.options;
    EXPECT_NE(err.find(c.reason), std::string::npos) << c.options << "\n" << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.find("CON"), std::string::npos) << err;
  }
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(VhpackSigningCheckTest, AnEncryptedKeySignsWithItsPasswordAndNeverAsksForOne) {
  if (!Have("osslsigncode")) GTEST_SKIP() << "osslsigncode missing";
  std::string err;
  ASSERT_EQ(Run(Create("game", "keep.exe") + Pair("enc") + " --sign-pass-file " + P("right.pass"),
                &err), 0) << err;
  std::string verify = "osslsigncode verify -CAfile " + P("enc.crt") + " -in " + P("keep.exe") +
                       " >/dev/null 2>&1";
  EXPECT_EQ(std::system(verify.c_str()), 0);
  // Without a password option nothing is asked on the terminal (stdin
  // here would answer): the check refuses at once.
  EXPECT_EQ(ExitStatus("echo 'open sesame' | " + std::string(VHPACK_PATH) + " " +
                       Create("game", "asked.exe") + Pair("enc") + " 2>/dev/null"), 1);
  EXPECT_FALSE(fs::exists(root_ / "asked.exe"));
}

TEST_F(VhpackSigningCheckTest, ACertificateEndingSoonWarnsWithoutATimeStamp) {
  if (!Have("osslsigncode")) GTEST_SKIP() << "osslsigncode missing";
  std::string err;
  ASSERT_EQ(Run(Create("game", "keep.exe") + Pair("soon"), &err), 0) << err;
  EXPECT_NE(err.find("vhpack: warning: the signing certificate expires on"), std::string::npos)
      << err;
  EXPECT_NE(err.find("without --timestamp"), std::string::npos) << err;
  ASSERT_EQ(Run(Create("game", "keep2.exe") + Pair("good"), &err), 0) << err;
  EXPECT_EQ(err, "");
}

// A server that takes connections (the kernel completes them from the
// backlog) and never answers.
class SilentServer {
 public:
  SilentServer() {
    socket_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(socket_, reinterpret_cast<sockaddr*>(&address), size) == 0 && listen(socket_, 8) == 0 &&
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~SilentServer() { close(socket_); }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  int Port() const { return port_; }

 private:
  int socket_ = -1;
  int port_ = 0;
};

TEST_F(VhpackSigningCheckTest, ASilentTimeStampServerFailsInBoundedTimeAfterTheNextIsTried) {
  if (!Have("osslsigncode")) GTEST_SKIP() << "osslsigncode missing";
  SilentServer first, second;
  ASSERT_NE(first.Port(), 0);
  ASSERT_NE(second.Port(), 0);
  auto start = std::chrono::steady_clock::now();
  std::string err;
  EXPECT_EQ(Run(Create("game", "stamped.exe") + Pair("good") + " --timestamp " + first.Url() +
                    " --timestamp " + second.Url() + " --timestamp-timeout 1", &err), 1);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 30.0);
  EXPECT_EQ(err, "vhpack: warning: time-stamp server " + first.Url() + ": no answer within 1 s; trying " +
                     second.Url() + "\nvhpack: time-stamping failed: " + second.Url() +
                     ": no answer within 1 s\n");
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(VhpackSigningCheckTest, TheTimeStampTimeoutMustBeAFewSeconds) {
  std::string err;
  for (const char* bad : {"0", "-1", "x", "3601"}) {
    EXPECT_EQ(Run(Create("game", "x.exe") + Pair("good") + " --timestamp http://127.0.0.1:9/" +
                      " --timestamp-timeout " + bad, &err), 1) << bad;
    EXPECT_NE(err.find("--timestamp-timeout takes seconds"), std::string::npos) << err;
  }
}

}  // namespace
