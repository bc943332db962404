// Signing mistakes are found before vhpack create reads the folder, with
// certificates made here: an expired one, one not yet valid, a key of
// another certificate, an encrypted PEM key; a certificate that ends soon
// warns; a time-stamp server that takes the connection and never answers
// fails in bounded time, after the next server was tried.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "stub_fixture.h"
#include "temp_folder.h"
#include "test_certificates.h"

namespace fs = std::filesystem;
using test_certificates::MakeIdentity;

namespace {

// Runs vhpack create with signing options against certificates and servers made on the spot, and
// checks its exit status, its messages and what it leaves in the folder. SetUp makes one identity
// per situation; Create and Pair build pieces of the command line that a test joins and hands to
// Run. Leftovers then tells whether a failed run left an output or partial file behind. Tests that
// really sign skip when osslsigncode is missing. For time stamps, one local server stays silent
// and another answers through openssl, and both must outlive the run that uses them.
class VhpackSigningCheckTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    Write("game/Data/one.txt", "1");
    // Create passes this stub to each run, so the tests need no real one.
    std::vector<unsigned char> stub = stub_fixture::MakeStub("", "icon");
    Write("stub.exe", std::string(stub.begin(), stub.end()));
    ASSERT_TRUE(MakeIdentity(P("good.crt"), P("good.key"), -1, 365));
    ASSERT_TRUE(MakeIdentity(P("other.crt"), P("other.key"), -1, 365));
    // The two numbers are days from now at which validity begins and ends: this one ended
    // yesterday, while later.crt begins in two days.
    ASSERT_TRUE(MakeIdentity(P("expired.crt"), P("expired.key"), -30, -1));
    ASSERT_TRUE(MakeIdentity(P("later.crt"), P("later.key"), 2, 365));
    // Ten days left is near enough to the end for the warning; the 365 days of good.crt are not.
    ASSERT_TRUE(MakeIdentity(P("soon.crt"), P("soon.key"), -1, 10));
    ASSERT_TRUE(MakeIdentity(P("enc.crt"), P("enc.key"), -1, 365, "open sesame"));
    // The newline is not part of the password: signing with this file must succeed.
    Write("right.pass", "open sesame\n");
    Write("wrong.pass", "open barley\n");
  }

  // Runs vhpack; its exit status, standard error in *err.
  int Run(const std::string& arguments, std::string* err, const std::string& env = "") const {
    // env is a shell assignment such as "PATH=..." put before the command, so it holds for this
    // one run and leaves the test's own environment alone.
    std::string command = env + " " + VHPACK_PATH + " " + arguments + " >" + P("out.txt") + " 2>" +
                          P("err.txt");
    // The error file is read after the command has ended; err must not be null.
    int status = ExitStatus(command);
    *err = Read(root_ / "err.txt");
    return status;
  }
  // Gives arguments, not a whole command: callers append signing options before passing it to Run.
  std::string Create(const std::string& folder, const std::string& output) const {
    return "create " + P(folder) + " -o " + P(output) + " --stub " + P("stub.exe");
  }
  // Begins with a space so that it can follow Create's result directly.
  std::string Pair(const std::string& name) const {
    return " --sign-cert " + P(name + ".crt") + " --sign-key " + P(name + ".key");
  }
  // Entries of the root other than those SetUp made: outputs, partial
  // files, private folders.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    // Looks at the root's direct entries, not into subfolders. The order is unspecified, and a
    // name matching both tests is listed twice; neither matters to callers, who compare with an
    // empty list.
    for (const auto& entry : fs::directory_iterator(root_)) {
      std::string name = entry.path().filename().string();
      // Searching for ".exe" anywhere in the name also catches a partial file with a suffix after
      // it, such as x.exe.tmp.
      if (name.find(".exe") != std::string::npos && name != "stub.exe") names.push_back(name);
      if (name.rfind(".vhpack-", 0) == 0) names.push_back(name);
    }
    return names;
  }
  // Asks the shell, so it searches the PATH that the test itself runs with.
  static bool Have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null").c_str()) == 0;
  }
};

TEST_F(VhpackSigningCheckTest, MistakesAreFoundBeforeTheFolderIsRead) {
  // A folder that create refuses once it reads it: each mistake must be
  // told in its place.
  Write("refused/CON", "x");
  // Its purpose is the folder bin: with PATH set to it, osslsigncode cannot be found even where it
  // is installed.
  Write("bin/empty", "");
  // Each case has one thing wrong. For "not a certificate", for example, the password file stands
  // in as a file that can be read but holds none, and the PATH case uses the good pair so that
  // just the missing program can fail.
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
    // One line in all, so the mistake is told once and without a usage hint.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // Had the folder been read, its refused name CON would show up here.
    EXPECT_EQ(err.find("CON"), std::string::npos) << err;
  }
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(VhpackSigningCheckTest, AnEncryptedKeySignsWithItsPasswordAndNeverAsksForOne) {
  if (!Have("osslsigncode")) GTEST_SKIP() << "osslsigncode missing";
  std::string err;
  ASSERT_EQ(Run(Create("game", "keep.exe") + Pair("enc") + " --sign-pass-file " + P("right.pass"),
                &err), 0) << err;
  // The certificate is passed as its own authority, as no other one vouches for it.
  std::string verify = "osslsigncode verify -CAfile " + P("enc.crt") + " -in " + P("keep.exe") +
                       " >/dev/null 2>&1";
  EXPECT_EQ(std::system(verify.c_str()), 0);
  // Without a password option nothing is asked on the terminal (stdin
  // here would answer): the check refuses at once.
  EXPECT_EQ(ExitStatus("echo 'open sesame' | " + std::string(VHPACK_PATH) + " " +
                       Create("game", "asked.exe") + Pair("enc") + " 2>/dev/null"), 1);
  // The password on standard input was the right one, so an updater here would mean that vhpack
  // had read it.
  EXPECT_FALSE(fs::exists(root_ / "asked.exe"));
}

TEST_F(VhpackSigningCheckTest, ACertificateEndingSoonWarnsWithoutATimeStamp) {
  if (!Have("osslsigncode")) GTEST_SKIP() << "osslsigncode missing";
  std::string err;
  // An expiry date that is merely near must not stop the signing: the status is still 0.
  ASSERT_EQ(Run(Create("game", "keep.exe") + Pair("soon"), &err), 0) << err;
  EXPECT_NE(err.find("vhpack: warning: the signing certificate expires on"), std::string::npos)
      << err;
  EXPECT_NE(err.find("without --timestamp"), std::string::npos) << err;
  ASSERT_EQ(Run(Create("game", "keep2.exe") + Pair("good"), &err), 0) << err;
  // This run has no time stamp either, so the certificate's end date decides whether to warn.
  EXPECT_EQ(err, "");
}

// A server that takes connections (the kernel completes them from the
// backlog) and never answers.
class SilentServer {
 public:
  // The port is left 0 in the address, so the kernel picks a free one and several servers can run
  // at once.
  SilentServer() {
    socket_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // getsockname tells which port was picked. If any of the three calls fails, port_ stays 0,
    // which the test checks through Port().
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
  // Nothing calls accept, so a client connects, sends its request and waits until its own timeout.
  SilentServer first, second;
  ASSERT_NE(first.Port(), 0);
  ASSERT_NE(second.Port(), 0);
  // A steady clock, so a change of the system time cannot spoil the measurement.
  auto start = std::chrono::steady_clock::now();
  std::string err;
  EXPECT_EQ(Run(Create("game", "stamped.exe") + Pair("good") + " --timestamp " + first.Url() +
                    " --timestamp " + second.Url() + " --timestamp-timeout 1", &err), 1);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Two waits of 1 s plus the signing fit well within this; the margin is for slow machines.
  EXPECT_LT(seconds, 30.0);
  // The first server's silence is a warning because another follows; the last one's is the error.
  EXPECT_EQ(err, "vhpack: warning: time-stamp server " + first.Url() + ": no answer within 1 s; trying " +
                     second.Url() + "\nvhpack: time-stamping failed: " + second.Url() +
                     ": no answer within 1 s\n");
  // A failed time stamp must not leave the updater behind, not even signed but unstamped.
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// A time-stamp server on 127.0.0.1: Python's HTTP server handing each
// request to `openssl ts -reply` with a time-stamping certificate made here.
class LocalTimeStampServer {
 public:
  // Writes the configuration and the script, makes the certificate, starts Python and waits for
  // its port. A failure on the way throws nothing; it shows as Ready() being false.
  explicit LocalTimeStampServer(const std::string& folder) : folder_(folder) {
    // openssl ts refuses a signer whose extended key usage is not time stamping alone and marked
    // critical.
    std::string make =
        "cd " + folder + " && openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj /CN=TSA"
        " -keyout tsa.key -out tsa.crt -addext extendedKeyUsage=critical,timeStamping"
        " -addext basicConstraints=CA:FALSE 2>/dev/null && echo 01 > tsa.serial";
    // The unnamed stream is closed at the end of the statement, so the file is complete before
    // openssl reads it.
    std::ofstream(folder + "/tsa.cnf")
        << "[tsa]\ndefault_tsa = t\n[t]\nserial = " << folder << "/tsa.serial\n"
        << "signer_cert = " << folder << "/tsa.crt\nsigner_key = " << folder << "/tsa.key\n"
        << "signer_digest = sha256\ndefault_policy = 1.2.3.4.1\ndigests = sha256\n"
        << "ess_cert_id_alg = sha256\n";
    // The script binds port 0 and writes tsa.port once the server socket listens, so a client that
    // knows the port can already connect.
    std::ofstream(folder + "/tsa.py")
        << "import http.server, subprocess, sys\n"
           "class H(http.server.BaseHTTPRequestHandler):\n"
           "    def do_POST(self):\n"
           "        q = self.rfile.read(int(self.headers['Content-Length']))\n"
           "        r = subprocess.run(['openssl', 'ts', '-reply', '-config', sys.argv[1] + '/tsa.cnf',\n"
           "                            '-queryfile', '/dev/stdin', '-out', '/dev/stdout'],\n"
           "                           input=q, capture_output=True)\n"
           "        self.send_response(200 if r.returncode == 0 else 500)\n"
           "        self.send_header('Content-Type', 'application/timestamp-reply')\n"
           "        self.send_header('Content-Length', str(len(r.stdout)))\n"
           "        self.end_headers()\n"
           "        self.wfile.write(r.stdout)\n"
           "    def log_message(self, *a): pass\n"
           "s = http.server.HTTPServer(('127.0.0.1', 0), H)\n"
           "open(sys.argv[1] + '/tsa.port', 'w').write(str(s.server_address[1]))\n"
           "s.serve_forever()\n";
    // server_ stays -1 and port_ empty, so the destructor has nothing to stop.
    if (std::system(make.c_str()) != 0) return;
    server_ = fork();
    if (server_ == 0) {
      // The second argument becomes sys.argv[1], where the script finds tsa.cnf and writes
      // tsa.port.
      execlp("python3", "python3", (folder + "/tsa.py").c_str(), folder.c_str(),
             static_cast<char*>(nullptr));
      // Reached when python3 cannot be started. _exit keeps the child from running the test
      // program's exit handlers and flushing its buffers a second time.
      _exit(127);
    }
    // Waits at most about 5 s: 500 turns of 10 ms. Until the file has content, getline leaves
    // port_ empty.
    for (int i = 0; i < 500 && port_.empty(); ++i) {
      usleep(10000);
      std::ifstream in(folder + "/tsa.port");
      std::getline(in, port_);
    }
  }
  ~LocalTimeStampServer() {
    // The check matters: kill with -1 would signal every process the user may signal. waitpid
    // reaps the child so that no zombie remains.
    if (server_ > 0) kill(server_, SIGKILL), waitpid(server_, nullptr, 0);
  }
  bool Ready() const { return !port_.empty(); }
  std::string Url() const { return "http://127.0.0.1:" + port_ + "/"; }
  std::string Certificate() const { return folder_ + "/tsa.crt"; }

 private:
  std::string folder_;
  pid_t server_ = -1;
  std::string port_;
};

TEST_F(VhpackSigningCheckTest, TheNextServerStampsWhenTheFirstIsSilent) {
  if (!Have("osslsigncode") || !Have("python3")) GTEST_SKIP() << "osslsigncode or python3 missing";
  SilentServer silent;
  // Its files go into the temporary root; none has ".exe" in its name, so Leftovers passes over
  // them.
  LocalTimeStampServer stamping(P(""));
  ASSERT_TRUE(stamping.Ready());
  std::string err;
  ASSERT_EQ(Run(Create("game", "stamped.exe") + Pair("good") + " --timestamp " + silent.Url() +
                    " --timestamp " + stamping.Url() + " --timestamp-timeout 1", &err), 0) << err;
  EXPECT_EQ(err, "vhpack: warning: time-stamp server " + silent.Url() +
                     ": no answer within 1 s; trying " + stamping.Url() + "\n");
  // ca.pem joins both certificates, since the updater and its time stamp are signed by different
  // ones.
  std::string verify = "cat " + P("good.crt") + " " + stamping.Certificate() + " > " + P("ca.pem") +
                       " && osslsigncode verify -CAfile " + P("ca.pem") + " -TSA-CAfile " +
                       stamping.Certificate() + " -in " + P("stamped.exe") + " > " + P("verify.txt") +
                       " 2>&1";
  EXPECT_EQ(std::system(verify.c_str()), 0) << Read(root_ / "verify.txt");
  // Looks for the time stamp's own result, so a signature without a valid stamp does not pass.
  EXPECT_NE(Read(root_ / "verify.txt").find("Timestamp Server Signature verification: ok"),
            std::string::npos) << Read(root_ / "verify.txt");
  // This output is meant to exist; with it gone, Leftovers shows just stray files.
  fs::remove(root_ / "stamped.exe");
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// Has no skip: the value must be refused whether or not osslsigncode is installed.
TEST_F(VhpackSigningCheckTest, TheTimeStampTimeoutMustBeAFewSeconds) {
  std::string err;
  // 0 and 3601 are the out-of-range values on either side; the tests above use 1.
  for (const char* bad : {"0", "-1", "x", "3601"}) {
    EXPECT_EQ(Run(Create("game", "x.exe") + Pair("good") + " --timestamp http://127.0.0.1:9/" +
                      " --timestamp-timeout " + bad, &err), 1) << bad;
    // The message must name the option, so a failure to reach the address does not count as a
    // refusal.
    EXPECT_NE(err.find("--timestamp-timeout takes seconds"), std::string::npos) << err;
  }
}

}  // namespace
