// vhpack create writing the finished updater: from a given stub or the one
// installed beside vhpack, reproducible, read back by list and test, the
// options that do not go together, and signing with osslsigncode (skipped
// where osslsigncode or openssl is not installed).
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "archive/archive_writer.h"
#include "archive/update_crc.h"
#include "stub_fixture.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

class VhpackUpdaterTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    Write("game/Data/one.txt", "1");
    Write("game/readme.txt", std::string(5000, 'r'));
    std::vector<unsigned char> stub = stub_fixture::MakeStub("", "icon");
    Write("stub.exe", std::string(stub.begin(), stub.end()));
  }

  // Runs `vhpack` (by default the one built) with the arguments, after the
  // environment settings `env`; its exit status, its output in *out.
  int Run(const std::string& arguments, std::string* out = nullptr, const std::string& env = "",
          const std::string& vhpack = VHPACK_PATH) const {
    // The settings come before the program, so the shell applies them to this one command only.
    // Standard error joins the output in one file, which lets a test search for messages wherever
    // they were printed; each run overwrites it.
    std::string command = env + " " + vhpack + " " + arguments + " >" + P("out.txt") + " 2>&1";
    int status = ExitStatus(command);
    if (out != nullptr) *out = Read(root_ / "out.txt");
    return status;
  }
  // Gives the arguments only, so that a test can append further options. The stub is named
  // outright, so the result does not depend on one being installed.
  std::string Create(const std::string& output) const {
    return "create " + P("game") + " -o " + P(output) + " --stub " + P("stub.exe");
  }
  // Nothing but the named files in the root: no partial output and no
  // private folder left behind.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_)) {
      std::string name = entry.path().filename().string();
      // rfind from position 0 returns 0 only when the name begins with "keep". A test therefore
      // gives that prefix to the files it expects to stay, and any other name to an output that
      // must not appear. Only the root's own entries are looked at, not those in its folders.
      if (name != "game" && name != "stub.exe" && name != "out.txt" && name.rfind("keep", 0) != 0) {
        names.push_back(name);
      }
    }
    return names;
  }
  static bool Have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null").c_str()) == 0;
  }
};

TEST_F(VhpackUpdaterTest, WritesAnUpdaterThatVhpackReadsBack) {
  ASSERT_EQ(Run(Create("keep-a.exe")), 0);
  ASSERT_EQ(Run(Create("keep-b.exe")), 0);
  EXPECT_EQ(Read(root_ / "keep-a.exe"), Read(root_ / "keep-b.exe"));
  std::string out;
  EXPECT_EQ(Run("test " + P("keep-a.exe"), &out), 0) << out;
  EXPECT_EQ(Run("list " + P("keep-a.exe"), &out), 0);
  EXPECT_NE(out.find("readme.txt"), std::string::npos) << out;
  // The archive it carries is the one `create` writes for the folder.
  ASSERT_EQ(Run("create " + P("game") + " -o " + P("keep.vha")), 0);
  std::string archive = Read(root_ / "keep.vha");
  EXPECT_NE(Read(root_ / "keep-a.exe").find(archive), std::string::npos);
  // --archive carries it as it is; --exe writes an executable by any name.
  ASSERT_EQ(Run("create --archive " + P("keep.vha") + " -o " + P("keep-c.exe") + " --stub " +
                P("stub.exe")), 0);
  EXPECT_EQ(Read(root_ / "keep-c.exe"), Read(root_ / "keep-a.exe"));
  // The stub's own slot is empty: it carries no update.
  EXPECT_EQ(Run("test " + P("stub.exe"), &out), 1);
  EXPECT_EQ(out, "vhpack: " + P("stub.exe") + ": an executable without an update archive (an "
                 "updater stub?)\n");
  ASSERT_EQ(Run(Create("keep-d.bin") + " --exe"), 0);
  EXPECT_EQ(Read(root_ / "keep-d.bin"), Read(root_ / "keep-a.exe"));
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// An archive given to carry is tested whole first, as vhpack test tests
// it and in its words: a damaged one would make an updater that fails for
// every player.
TEST_F(VhpackUpdaterTest, ADamagedArchiveIsNotCarried) {
  Write("game/Data/large.txt", std::string(200000, 'x') + std::string(200000, 'y'));
  ASSERT_EQ(Run("create " + P("game") + " -o " + P("keep.vha")), 0);
  std::string archive = Read(root_ / "keep.vha");
  std::string flipped = archive;
  flipped[flipped.size() - 2] ^= 0x10;  // in the stream's closing checksum
  Write("keep-flipped.vha", flipped);
  std::string table = archive;
  table[12] ^= 1;  // the table's checksum
  Write("keep-table.vha", table);
  // Whole streams, but a file's stored checksum is not its bytes'; its name
  // is shown from the code page (0xF6 is o with diaeresis in 1252).
  VectorSink sink;
  ArchiveWriter writer;
  ASSERT_TRUE(writer.Start({{"Data", -1, 0},
                            {"Data\\w\xF6rld.pak", 5, UpdateCrc(0, "world", 5) ^ 1},
                            {"version.ini", 3, UpdateCrc(0, "1.1", 3)}},
                           1, &sink));
  ASSERT_TRUE(writer.AddContents("world", 5));
  ASSERT_TRUE(writer.AddContents("1.1", 3));
  ASSERT_TRUE(writer.Finish());
  Write("keep-checksum.vha", std::string(sink.Bytes().begin(), sink.Bytes().end()));
  // The same bytes as two bzip2 streams, as a parallel compressor writes
  // them: the updater stops at the end of the first.
  std::string cut = "cd " + P("") + " && tail -c +17 keep.vha | bzip2 -dc > raw && " +
                    "head -c 1000 raw | bzip2 -c > one && tail -c +1001 raw | bzip2 -c > two && " +
                    "head -c 16 keep.vha > keep-two.vha && cat one two >> keep-two.vha && " +
                    "rm raw one two";
  ASSERT_EQ(std::system(cut.c_str()), 0);
  for (const char* name :
       {"keep-flipped.vha", "keep-two.vha", "keep-table.vha", "keep-checksum.vha"}) {
    std::string tested;
    EXPECT_EQ(Run("test " + P(name), &tested), 2) << name;
    ASSERT_EQ(tested.rfind("vhpack: damaged: ", 0), 0u) << tested;
    std::string out;
    EXPECT_EQ(Run("create --archive " + P(name) + " -o " + P("x.exe") + " --stub " + P("stub.exe"),
                  &out), 2) << name;
    EXPECT_EQ(out, "vhpack: " + P(name) + ": " + tested.substr(8)) << name;
  }
  std::string out;
  EXPECT_EQ(Run("create --archive " + P("keep-checksum.vha") + " -o " + P("x.exe") + " --stub " +
                P("stub.exe"), &out, "LC_ALL=C"), 2);
  EXPECT_EQ(out, "vhpack: " + P("keep-checksum.vha") +
                     ": damaged: Data\\w\xC3\xB6rld.pak: checksum mismatch\n");
  EXPECT_EQ(Run("create --archive " + P("keep.vha") + " -o " + P("keep-good.exe") + " --stub " +
                P("stub.exe")), 0);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(VhpackUpdaterTest, AnIconNeedsTheStubsApplicationIcon) {
  // One 1x1 image; the fixture's stub has icon resources but no group 101.
  std::string icon("\0\0\1\0\1\0\1\1\0\0\1\0\x20\0\4\0\0\0\x16\0\0\0abcd", 26);
  Write("keep.ico", icon);
  std::string out;
  EXPECT_EQ(Run(Create("x.exe") + " --icon " + P("keep.ico"), &out), 1);
  EXPECT_NE(out.find("the stub has no application icon"), std::string::npos) << out;
  Write("keep-cut.ico", icon.substr(0, 24));
  EXPECT_EQ(Run(Create("x.exe") + " --icon " + P("keep-cut.ico"), &out), 1);
  EXPECT_NE(out.find("images do not lie within it"), std::string::npos) << out;
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(VhpackUpdaterTest, FindsTheStubInstalledWithVhpack) {
  fs::create_directories(root_ / "prefix/bin");
  fs::create_directories(root_ / "prefix/share/vhpack");
  fs::copy_file(VHPACK_PATH, root_ / "prefix/bin/vhpack");
  std::string vhpack = P("prefix/bin/vhpack");
  std::string out;
  EXPECT_EQ(Run("create " + P("game") + " -o " + P("up.exe"), &out, "", vhpack), 1);
  EXPECT_NE(out.find("no updater stub"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(root_ / "up.exe"));
  // --version tells whether there is one, and where.
  EXPECT_EQ(Run("--version", &out, "", vhpack), 0);
  EXPECT_EQ(out.rfind("vhpack 1.", 0), 0u) << out;
  EXPECT_NE(out.find("\nlibbzip2 1.0."), std::string::npos) << out;
  EXPECT_NE(out.find("\nupdater stub: not found"), std::string::npos) << out;
  fs::copy_file(root_ / "stub.exe", root_ / "prefix/share/vhpack/VHUpdater-stub.exe");
  EXPECT_EQ(Run("-V", &out, "", vhpack), 0);
  EXPECT_NE(out.find("\nupdater stub: " + P("prefix/bin/../share/vhpack/VHUpdater-stub.exe") + "\n"),
            std::string::npos) << out;
  EXPECT_EQ(Run("create " + P("game") + " -o " + P("up.exe"), &out, "", vhpack), 0) << out;
  EXPECT_EQ(Run("test " + P("up.exe")), 0);
}

TEST_F(VhpackUpdaterTest, RefusesOptionsThatDoNotGoTogether) {
  Write("keep-not-an-archive.vha", "not an archive");
  Write("keep-not-a-stub.exe", "MZ but nothing more");
  struct Case {
    std::string arguments;
    const char* reason;
  } cases[] = {
      {Create("x.exe") + " --sign-cert " + P("c.pem"), "go together"},
      {Create("x.exe") + " --sign-key " + P("k.pem"), "go together"},
      {Create("x.exe") + " --sign-pkcs12 p --sign-cert c --sign-key k", "does not go with"},
      {Create("x.exe") + " --sign-pass-file f", "without a certificate"},
      {Create("x.exe") + " --timestamp http://example.invalid/", "without a certificate"},
      {Create("x.exe") + " --sign-pkcs12 p --sign-pass-file f --sign-pass-env V", "one way"},
      {Create("x.vha"), "name it .exe or add --exe"},
      {Create("x.vha") + " --company Orvessa", "name it .exe or add --exe"},
      {Create("x.exe") + " --file-version 2.0", "the stub has no version resource"},
      {Create("x.exe") + " --icon " + P("keep-not-an-archive.vha"), "not an icon file"},
      {Create("x.exe") + " --icon " + P("missing.ico"), "cannot read the icon"},
      {Create("x.exe") + " --product-version 2.0.beta", "a version is 2 to 4 numbers"},
      {"create --archive " + P("keep-not-an-archive.vha") + " -o " + P("x.exe") + " --stub " +
           P("stub.exe"), "not an update archive"},
      {"create " + P("game") + " -o " + P("x.exe") + " --stub " + P("keep-not-a-stub.exe"),
       "not a Windows executable"},
      {"create " + P("game") + " -o " + P("x.exe") + " --stub " + P("missing.exe"), "cannot read"},
      {"create " + P("game") + " --archive " + P("keep-not-an-archive.vha") + " -o " + P("x.exe"),
       "unexpected argument"},
      {"create " + P("game") + " -o " + P("x.exe") + " --stub", "--stub needs a value"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(Run(c.arguments, &out), 1) << c.arguments;
    EXPECT_NE(out.find(c.reason), std::string::npos) << c.arguments << "\n" << out;
  }
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(VhpackUpdaterTest, SigningHandsThePasswordOverOnlyThroughThePipe) {
  // A stand-in osslsigncode that records its arguments, its environment and
  // what its -readpass source holds, then "signs" by copying.
  Write("bin/osslsigncode",
        "#!/bin/sh\n"
        "printf '%s\\n' \"$@\" >> " + P("keep-args.txt") + "\n"
        "env > " + P("keep-env.txt") + "\n"
        "while [ $# -gt 0 ]; do\n"
        "  case $1 in -readpass) cat \"$2\" > " + P("keep-pass.txt") + ";;\n"
        "    -in) in=$2;; -out) out=$2;; esac; shift\n"
        "done\n"
        "cp \"$in\" \"$out\"\n");
  fs::permissions(root_ / "bin/osslsigncode", fs::perms::owner_all);
  if (!Have("openssl")) GTEST_SKIP() << "openssl missing";
  // A real PKCS#12 file, which vhpack checks before it runs osslsigncode.
  ASSERT_EQ(std::system(("cd " + P("") + " && openssl req -x509 -newkey rsa:2048 -nodes -days 2"
                         " -subj /CN=Test -keyout k.pem -out c.pem 2>/dev/null && openssl pkcs12"
                         " -export -in c.pem -inkey k.pem -out keep-id.p12"
                         " -passout pass:hunter2-secret && rm k.pem c.pem").c_str()), 0);
  std::string out;
  ASSERT_EQ(Run(Create("keep-signed.exe") + " --sign-pkcs12 " + P("keep-id.p12") +
                    " --sign-pass-env VH_TEST_SECRET" +
                    " --timestamp http://tsa.example/", &out,
                "PATH=" + P("bin") + ":$PATH VH_TEST_SECRET=hunter2-secret"), 0) << out;
  std::string args = Read(root_ / "keep-args.txt");
  EXPECT_EQ(Read(root_ / "keep-pass.txt"), "hunter2-secret");
  EXPECT_EQ(args.find("hunter2"), std::string::npos) << args;
  EXPECT_EQ(Read(root_ / "keep-env.txt").find("hunter2"), std::string::npos);
  EXPECT_NE(args.find("sign\n-h\nsha256\n-pkcs12\n" + P("keep-id.p12") + "\n-readpass\n/dev/fd/"),
            std::string::npos)
      << args;
  // The time stamp is added to the signature made before.
  EXPECT_NE(args.find("add\n-ts\nhttp://tsa.example/\n-in\n"), std::string::npos) << args;
  EXPECT_EQ(Run("test " + P("keep-signed.exe")), 0);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{"bin"});
}

class VhpackSigningTest : public VhpackUpdaterTest {
 protected:
  void SetUp() override {
    VhpackUpdaterTest::SetUp();
    // A skip in SetUp also keeps the test's body from running, so the bodies can take both
    // programs for granted.
    if (!Have("osslsigncode") || !Have("openssl")) GTEST_SKIP() << "osslsigncode or openssl missing";
    // Makes a self-signed certificate with an unencrypted key, then packs both into a PKCS#12 file
    // under a password. The steps are joined with &&, so a failure in one of them fails the
    // assertion below. The "keep" names hide the files from Leftovers.
    std::string make = "cd " + P("") + " && openssl req -x509 -newkey rsa:2048 -nodes -days 2"
                       " -subj /CN=Test -keyout keep-key.pem -out keep-cert.pem 2>/dev/null"
                       " && openssl pkcs12 -export -in keep-cert.pem -inkey keep-key.pem"
                       " -out keep-id.p12 -passout pass:open-sesame";
    ASSERT_EQ(std::system(make.c_str()), 0);
  }
  // The certificate is self-signed, so it serves as its own authority in the check. Only the exit
  // status counts.
  bool Verifies(const std::string& exe) const {
    std::string verify = "osslsigncode verify -CAfile " + P("keep-cert.pem") + " -in " + P(exe) +
                         " >/dev/null 2>&1";
    return std::system(verify.c_str()) == 0;
  }
};

TEST_F(VhpackSigningTest, SignsWithCertificateAndKey) {
  ASSERT_EQ(Run(Create("keep-unsigned.exe")), 0);
  std::string out;
  ASSERT_EQ(Run(Create("keep-signed.exe") + " --sign-cert " + P("keep-cert.pem") + " --sign-key " +
                P("keep-key.pem"), &out), 0) << out;
  EXPECT_TRUE(Verifies("keep-signed.exe"));
  // The check must also be able to say no, or the line above would prove nothing.
  EXPECT_FALSE(Verifies("keep-unsigned.exe"));
  EXPECT_EQ(Run("test " + P("keep-signed.exe"), &out), 0) << out;
  // The time-stamp server reaches osslsigncode: one that does not answer
  // fails the signing.
  EXPECT_EQ(Run(Create("stamped.exe") + " --sign-cert " + P("keep-cert.pem") + " --sign-key " +
                P("keep-key.pem") + " --timestamp http://127.0.0.1:9/", &out), 1);
  EXPECT_NE(out.find("127.0.0.1:9"), std::string::npos) << out;
  // Used as a stub, the signed updater gives the unsigned one again.
  ASSERT_EQ(Run("create " + P("game") + " -o " + P("keep-again.exe") + " --stub " +
                P("keep-signed.exe")), 0);
  // Equal bytes mean that the old signature and the old archive are both dropped from the stub
  // before the new archive goes in.
  EXPECT_EQ(Read(root_ / "keep-again.exe"), Read(root_ / "keep-unsigned.exe"));
  // The failed stamped.exe has no "keep" prefix, so this also shows that it left no file.
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(VhpackSigningTest, AFixedSourceDateGivesTheSameSignedBytes) {
  std::string sign = " --sign-cert " + P("keep-cert.pem") + " --sign-key " + P("keep-key.pem");
  // The clock is read once, so both runs sign with the same second even if it moves on between
  // them.
  long now = static_cast<long>(std::time(nullptr));
  std::string epoch = "SOURCE_DATE_EPOCH=" + std::to_string(now);
  ASSERT_EQ(Run(Create("keep-a.exe") + sign, nullptr, epoch), 0);
  ASSERT_EQ(Run(Create("keep-b.exe") + sign, nullptr, epoch), 0);
  EXPECT_EQ(Read(root_ / "keep-a.exe"), Read(root_ / "keep-b.exe"));
  EXPECT_TRUE(Verifies("keep-a.exe"));
  // The time is the one given: a minute earlier signs other bytes.
  ASSERT_EQ(Run(Create("keep-c.exe") + sign, nullptr, "SOURCE_DATE_EPOCH=" + std::to_string(now - 60)),
            0);
  // This file is compared but not verified, since a time one minute back may lie before the
  // certificate's start.
  EXPECT_NE(Read(root_ / "keep-c.exe"), Read(root_ / "keep-a.exe"));
}

TEST_F(VhpackSigningTest, TakesThePkcs12PasswordFromAFileOrTheEnvironment) {
  Write("keep-pass.txt", "open-sesame\n");
  std::string pkcs12 = " --sign-pkcs12 " + P("keep-id.p12");
  std::string out;
  EXPECT_EQ(Run(Create("keep-file.exe") + pkcs12 + " --sign-pass-file " + P("keep-pass.txt"), &out), 0)
      << out;
  EXPECT_TRUE(Verifies("keep-file.exe"));
  EXPECT_EQ(Run(Create("keep-env.exe") + pkcs12 + " --sign-pass-env VH_TEST_PASSWORD", &out,
                "VH_TEST_PASSWORD=open-sesame"), 0) << out;
  EXPECT_TRUE(Verifies("keep-env.exe"));
  // A wrong or missing password: no output, nothing left behind.
  EXPECT_EQ(Run(Create("wrong.exe") + pkcs12 + " --sign-pass-env VH_TEST_PASSWORD", &out,
                "VH_TEST_PASSWORD=wrong"), 1);
  EXPECT_NE(out.find("keep-id.p12: the password does not open it"), std::string::npos) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;  // one line
  EXPECT_EQ(Run(Create("unset.exe") + pkcs12 + " --sign-pass-env VH_TEST_UNSET_PASSWORD", &out), 1);
  EXPECT_NE(out.find("is not set"), std::string::npos) << out;
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

}  // namespace
