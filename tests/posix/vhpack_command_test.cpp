// vhpack as a publisher runs it: exit statuses, reproducible archives, and a
// round trip create -> test -> extract over a generated tree.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <sstream>

#include "archive/archive_writer.h"
#include "archive/update_crc.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

class VhpackCommandTest : public TempFolderTest {
 protected:
  // Runs vhpack with the arguments; returns its exit status, output in *out.
  int Run(const std::string& arguments, std::string* out = nullptr) const {
    std::string outFile = (root_ / "stdout.txt").string();
    std::string command = env_ + VHPACK_PATH + " " + arguments + " >" + outFile + " 2>" +
                          (root_ / "stderr.txt").string();
    int status = ExitStatus(command);
    if (out != nullptr) *out = Read(outFile);
    return status;
  }
  // Variables set for every run, such as "LC_ALL=C ".
  std::string env_;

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
      {"test -j3 " + P("game.vhp"), 0},
      {"test " + P("game.vhp") + " -j0", 1},
      {"test " + P("game.vhp") + " -j 0", 1},
      {"test " + P("game.vhp") + " -j", 1},
      {"extract " + P("game.vhp") + " -j x -C " + P("out"), 1},
      {"list " + P("cut.vhp"), 0},  // the table lies in the first half
      {"list " + P("short.vhp"), 2},
      {"list " + P("game/Data/one.txt"), 1},  // shorter than the magic, and not its start
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.arguments), c.status) << c.arguments;
  EXPECT_FALSE(fs::exists(root_ / "bad.vhp"));  // a refused folder leaves no archive
  EXPECT_FALSE(fs::exists(root_ / "bad.vhp.partial"));
}

// A mistake on the command line of list, test or extract is one line
// naming it and the command's hint; nothing is read or written.
TEST_F(VhpackCommandTest, AReadingCommandsMistakeIsOneLineNamingItAndAHint) {
  MakeGameTree();
  ASSERT_EQ(Run("create " + P("game") + " -o " + P("game.vhp")), 0);
  fs::create_directories(root_ / "out");
  std::string archive = P("game.vhp");
  struct Case {
    std::string arguments;
    std::string line;
  } cases[] = {
      {"extract " + archive + " " + P("out"), "unexpected argument " + P("out")},
      {"extract", "no archive given"},
      {"extract -C " + P("out"), "no archive given"},
      {"test -j 0 " + archive, "-j takes a count of threads from 1 to 1024"},
      {"test --jobs=2x " + archive, "-j takes a count of threads from 1 to 1024"},
      {"test " + archive + " -j", "-j needs a value"},
      {"list --json --json " + archive, "--json is given twice"},
      {"extract -C " + P("out") + " " + archive + " --directory=" + P("out"), "-C is given twice"},
      {"test --codepage 9 " + archive,
       "--codepage 9 is not supported: it takes one of 1250, 1251, 1252, 1253 and 1257"},
      {"list --codepage=x " + archive, "--codepage takes one of 1250, 1251, 1252, 1253 and 1257"},
      {"test --bogus " + archive, "unknown option --bogus"},
      {"list -j 2 " + archive, "unknown option -j"},
      {"test -C " + P("out") + " " + archive, "unknown option -C"},
      {"extract --json " + archive, "unknown option --json"},
      {"test --json=yes " + archive, "--json takes no value"},
      {"list --help=yes " + archive, "--help takes no value"},
      {"test --json -qj " + archive, "unknown option -q"},  // a letter of a group after --json
      {"test --j 2 " + archive, "--j is ambiguous: --jobs, --json"},
      {"extract " + archive + " -C ''", "-C needs a value"},
      {"test -", "-: vhpack does not read archives from standard input; name a file"},
  };
  for (const Case& c : cases) {
    std::string out;
    std::string command = c.arguments.substr(0, c.arguments.find(' '));
    EXPECT_EQ(Run(c.arguments, &out), 1) << c.arguments;
    EXPECT_EQ(out, "") << c.arguments;
    EXPECT_EQ(Read(root_ / "stderr.txt"),
              "vhpack: " + c.line + "\nTry 'vhpack " + command + " --help' for more.\n")
        << c.arguments;
  }
  EXPECT_TRUE(fs::is_empty(root_ / "out"));
}

// Before a command, a mistake's hint is vhpack's own help.
TEST_F(VhpackCommandTest, AnUnknownCommandOrOptionIsNamed) {
  struct Case {
    const char* arguments;
    const char* line;
  } cases[] = {{"frobnicate", "unknown command: frobnicate"},
               {"--bogus", "unknown option --bogus"}};
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(Run(c.arguments, &out), 1) << c.arguments;
    EXPECT_EQ(out, "");
    EXPECT_EQ(Read(root_ / "stderr.txt"),
              std::string("vhpack: ") + c.line + "\nTry 'vhpack --help' for more.\n");
  }
}

// The forms getopt_long takes, options before or after the archive, and
// "--" before an archive whose name begins with '-': each gives what the
// plain form gives.
TEST_F(VhpackCommandTest, ReadingCommandsTakeTheFormsGetoptLongTakes) {
  MakeGameTree();
  ASSERT_EQ(Run("create " + P("game") + " -o " + P("-game.vhp")), 0);
  std::string archive = "-- " + P("-game.vhp");
  struct Case {
    const char* command;
    std::string forms[3];
  } cases[] = {
      {"list", {"--codepage=1250 " + archive, "--json " + archive, "--code 1252 " + archive}},
      {"test", {"-j3 " + archive, "--jobs=2 --json " + archive, "--codepage 1252 -j 1 " + archive}},
  };
  for (const Case& c : cases) {
    std::string plain;
    ASSERT_EQ(Run(std::string(c.command) + " " + archive, &plain), 0) << c.command;
    for (const std::string& form : c.forms) {
      std::string out;
      EXPECT_EQ(Run(std::string(c.command) + " " + form, &out), 0) << form;
      if (form.find("--json") != std::string::npos) {
        EXPECT_EQ(out.rfind("{\n  \"entries\": [", 0), 0u) << form << out;
      } else {
        EXPECT_EQ(out, plain) << form;
      }
    }
  }
  int n = 0;
  for (const std::string& form : {"-C" + P("a") + " -j2 " + archive,
                                  "--directory=" + P("b") + " --jobs 1 " + archive,
                                  "--codepage 1252 " + archive.substr(3) + " -C " + P("c")}) {
    fs::path folder = root_ / std::string(1, static_cast<char>('a' + n++));
    fs::create_directories(folder);
    EXPECT_EQ(Run("extract " + form), 0) << form;
    EXPECT_EQ(std::system(("diff -r " + P("game") + " " + folder.string()).c_str()), 0) << form;
  }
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
  EXPECT_EQ(out, "");
  EXPECT_EQ(Read(root_ / "stderr.txt"),
            "vhpack: damaged: the archive's header or directory table\n");
  EXPECT_TRUE(fs::is_empty(root_ / "out"));
}

// An archive whose file fails its checksum: test and extract say why, in
// test's words on standard error, and extract leaves an older copy in its
// destination as it was, every file of it.
TEST_F(VhpackCommandTest, DamagedFileIsNamedWithItsCauseAndChangesNothing) {
  std::string world = "the new world";
  std::vector<WriterEntry> table = {{"Data", -1, 0},
                                    {"Data\\world.pak", static_cast<int32_t>(world.size()),
                                     UpdateCrc(0, world.data(), static_cast<int32_t>(world.size())) ^ 1},
                                    {"version.ini", 3, UpdateCrc(0, "1.1", 3)}};
  VectorSink sink;
  ArchiveWriter writer;
  ASSERT_TRUE(writer.Start(table, 1, &sink));
  writer.AddContents(world.data(), world.size());
  writer.AddContents("1.1", 3);
  ASSERT_TRUE(writer.Finish());
  std::vector<unsigned char> bytes = sink.Bytes();
  Write("bad.vhp", std::string(bytes.begin(), bytes.end()));
  Write("out/Data/world.pak", "the old world");
  Write("out/version.ini", "1.0");
  for (const std::string& command : {"test " + P("bad.vhp"), "extract " + P("bad.vhp") + " -C " + P("out")}) {
    std::string out;
    EXPECT_EQ(Run(command, &out), 2) << command;
    EXPECT_EQ(out, "") << command;
    EXPECT_EQ(Read(root_ / "stderr.txt"), "vhpack: damaged: Data\\world.pak: checksum mismatch\n")
        << command;
  }
  EXPECT_EQ(Read(root_ / "out/Data/world.pak"), "the old world");
  EXPECT_EQ(Read(root_ / "out/version.ini"), "1.0");
  EXPECT_EQ(std::distance(fs::recursive_directory_iterator(root_ / "out"),
                          fs::recursive_directory_iterator()), 3);
}

// A file that is no update archive at all is a usage error, not damage,
// however short; one cut inside the magic is damaged.
TEST_F(VhpackCommandTest, NotAnUpdateArchiveIsSaidSo) {
  Write("game.tar.bz2", "BZh91AY&SY" + std::string(100, '\x17'));
  Write("game.7z", std::string("7z\xBC\xAF\x27\x1C\0\4", 8) + std::string(100, '\x17'));
  Write("one.txt", "1");
  Write("cut.vhp", "\x4C\x2A");  // the magic's first two bytes
  fs::create_directories(root_ / "out");
  struct Case {
    const char* file;
    int status;
    const char* reason;
  } cases[] = {
      {"game.tar.bz2", 1, "not an update archive"},
      {"game.7z", 1, "not an update archive"},
      {"one.txt", 1, "not an update archive"},
      {"cut.vhp", 2, "the update file is damaged"},
  };
  for (const Case& c : cases) {
    for (const std::string command : {"list", "test", "extract"}) {
      std::string arguments =
          command + " " + P(c.file) + (command == "extract" ? " -C " + P("out") : "");
      EXPECT_EQ(Run(arguments), c.status) << arguments;
      EXPECT_EQ(Read(root_ / "stderr.txt"), "vhpack: " + P(c.file) + ": " + c.reason + "\n")
          << arguments;
    }
  }
  EXPECT_TRUE(fs::is_empty(root_ / "out"));
}

// A destination that holds an interrupted update's journal is the
// updater's to roll back: extract refuses it and changes nothing.
TEST_F(VhpackCommandTest, ExtractRefusesADestinationWithAJournal) {
  MakeGameTree();
  ASSERT_EQ(Run("create " + P("game") + " -o " + P("game.vhp")), 0);
  Write("out/VHUpdate..vhpart/journal", "left by a stopped update");
  Write("out/Varnholt.exe", "old");
  EXPECT_EQ(Run("extract " + P("game.vhp") + " -C " + P("out")), 1);
  EXPECT_NE(Read(root_ / "stderr.txt").find("holds the journal of an interrupted update"),
            std::string::npos) << Read(root_ / "stderr.txt");
  EXPECT_EQ(Read(root_ / "out/Varnholt.exe"), "old");
  EXPECT_EQ(Read(root_ / "out/VHUpdate..vhpart/journal"), "left by a stopped update");
}

// A folder that cannot be written: the OS's reason follows the name.
TEST_F(VhpackCommandTest, AFileSystemFailureGivesTheSystemsReason) {
  MakeGameTree();
  ASSERT_EQ(Run("create " + P("game") + " -o " + P("game.vhp")), 0);
  fs::create_directories(root_ / "out/Data");
  // Root writes into read-only folders: it extracts as the user nobody.
  if (geteuid() == 0) {
    if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "no setpriv";
    env_ = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    fs::permissions(root_, fs::perms::all);
    fs::permissions(root_ / "out", fs::perms::all);
    fs::permissions(root_ / "game.vhp", fs::perms::owner_read | fs::perms::others_read);
  }
  fs::permissions(root_ / "out/Data", fs::perms::owner_read | fs::perms::owner_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
  EXPECT_EQ(Run("extract " + P("game.vhp") + " -C " + P("out")), 2);
  fs::permissions(root_ / "out/Data", fs::perms::owner_all);
  EXPECT_NE(Read(root_ / "stderr.txt").find(": Permission denied\n"), std::string::npos)
      << Read(root_ / "stderr.txt");
  EXPECT_TRUE(fs::is_empty(root_ / "out/Data"));
}

// Names beyond ASCII are stored in the players' code page, read back from
// it, and refused where the code page cannot hold them or Windows would
// take two for one. The C locale reads names as UTF-8, as C.UTF-8 does.
TEST_F(VhpackCommandTest, NamesAreStoredInThePlayersCodePage) {
  Write("game/\xC3\x9C" "ber.txt", "u");       // Über.txt
  Write("game/Sub/\xC3\xA9" "t\xC3\xA9", "e");  // été
  for (const char* locale : {"C", "C.UTF-8"}) {
    env_ = std::string("LC_ALL=") + locale + " ";
    ASSERT_EQ(Run("create " + P("game") + " -o " + P("game.vhp")), 0) << locale;
    std::string out;
    // The stored byte 0xDC (not UTF-8's C3 9C), read as Cyrillic, shows the
    // conversion.
    EXPECT_EQ(Run("list " + P("game.vhp") + " --codepage 1251", &out), 0);
    EXPECT_NE(out.find(" \xD0\xAC" "ber.txt\n"), std::string::npos) << locale << ": " << out;
    EXPECT_EQ(Run("list " + P("game.vhp"), &out), 0);
    EXPECT_NE(out.find(" Sub\\\xC3\xA9" "t\xC3\xA9\n"), std::string::npos) << out;
    fs::remove_all(root_ / "out");
    fs::create_directories(root_ / "out");
    EXPECT_EQ(Run("extract " + P("game.vhp") + " -C " + P("out")), 0);
    EXPECT_EQ(std::system(("diff -r " + P("game") + " " + P("out")).c_str()), 0) << locale;
  }
  env_.clear();

  struct Case {
    const char* name;
    const char* codePage;
    int status;
    const char* reason;
  } cases[] = {
      {"\xC5\x81\xC3\xB3" "d\xC5\xBA.txt", "1252", 1, "code page 1252 cannot hold"},  // Łódź
      {"\xC5\x81\xC3\xB3" "d\xC5\xBA.txt", "1250", 0, ""},
      {"Sub/\xC3\x89" "t\xC3\xA9", "1252", 1, "Windows takes it for Sub/"},  // Été beside été
      {"x.txt", "1254", 1, "1254 is not supported"},
      {"x.txt", "abc", 1, "--codepage takes one of"},
  };
  for (const Case& c : cases) {
    Write(std::string("game/") + c.name, "x");
    std::string err;
    EXPECT_EQ(Run("create " + P("game") + " -o " + P("c.vhp") + " --codepage " + c.codePage),
              c.status) << c.name;
    EXPECT_NE(Read(root_ / "stderr.txt").find(c.reason), std::string::npos)
        << c.name << ": " << Read(root_ / "stderr.txt");
    fs::remove(root_ / "game" / c.name);
  }
}

// `list` shows every byte that is not printable escaped, so that no name
// forges a line or reaches the terminal as a control sequence.
TEST_F(VhpackCommandTest, ListShowsUnprintableBytesEscaped) {
  VectorSink sink;
  ArchiveWriter writer;
  const unsigned char contents = '\n';
  ASSERT_TRUE(writer.Start({{"del\x7F", -1, 0}, {"\x81x", -1, 0},
                            {"\xC9t\xE9.txt", 1, UpdateCrc(0, &contents, 1)}}, 9, &sink));
  ASSERT_TRUE(writer.AddContents(&contents, 1));
  ASSERT_TRUE(writer.Finish());
  Write("odd.vhp", std::string(sink.Bytes().begin(), sink.Bytes().end()));
  std::string out;
  EXPECT_EQ(Run("list " + P("odd.vhp"), &out), 0);
  for (unsigned char c : out) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7F)) << out;
  EXPECT_NE(out.find(" \"del\\x7F\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" \"\\x81x\"\n"), std::string::npos) << out;  // no character in 1252
  EXPECT_NE(out.find(" \xC3\x89t\xC3\xA9.txt\n"), std::string::npos) << out;
}

// -o takes only a new name or a regular file: a folder, a FIFO, a device or
// a link stays as it was, and so does what a link points to.
TEST_F(VhpackCommandTest, OutputThatIsNotARegularFileIsRefused) {
  MakeGameTree();
  Write("sentinel.txt", "keep");
  fs::create_directory(root_ / "folder.vhp");
  ASSERT_EQ(mkfifo(P("fifo.vhp").c_str(), 0644), 0);
  fs::create_symlink(root_ / "sentinel.txt", root_ / "link.vhp");
  bool device = mknod(P("device.vhp").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
  for (const char* name : {"folder.vhp", "fifo.vhp", "link.vhp", "device.vhp"}) {
    if (std::string(name) == "device.vhp" && !device) continue;  // needs root
    EXPECT_EQ(Run("create " + P("game") + " -o " + P(name)), 1) << name;
    EXPECT_NE(Read(root_ / "stderr.txt").find("not an archive to replace"), std::string::npos)
        << Read(root_ / "stderr.txt");
    EXPECT_FALSE(fs::exists(fs::symlink_status(P(name) + ".partial"))) << name;
  }
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(root_ / "folder.vhp")));
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(root_ / "fifo.vhp")));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(root_ / "link.vhp")));
  if (device) {
    EXPECT_TRUE(fs::is_character_file(fs::symlink_status(root_ / "device.vhp")));
  }
  EXPECT_EQ(Read(root_ / "sentinel.txt"), "keep");
  // A stale partial file that links elsewhere is replaced, not written through.
  fs::create_symlink(root_ / "sentinel.txt", root_ / "new.vhp.partial");
  EXPECT_EQ(Run("create " + P("game") + " -o " + P("new.vhp")), 0);
  EXPECT_EQ(Read(root_ / "sentinel.txt"), "keep");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root_ / "new.vhp")));
  EXPECT_EQ(Run("test " + P("new.vhp")), 0);
}

// A FIFO (or a device) named as the archive is refused at once, not waited
// on for a writer that never comes.
TEST_F(VhpackCommandTest, ReadingCommandsRefuseAFifoAtOnce) {
  ASSERT_EQ(mkfifo(P("fifo.vhp").c_str(), 0644), 0);
  fs::create_directories(root_ / "out");
  for (const std::string command : {"list", "test", "extract"}) {
    std::string call = "timeout 20 " + std::string(VHPACK_PATH) + " " + command + " " +
                       P("fifo.vhp") + (command == "extract" ? " -C " + P("out") : "") +
                       " >/dev/null 2>" + P("stderr.txt");
    int status = std::system(call.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << command;
    EXPECT_NE(Read(root_ / "stderr.txt").find("not a file"), std::string::npos) << command;
  }
}

// An archive written into the folder it packs is left out of the next
// pack, so the folder still gives the same bytes.
TEST_F(VhpackCommandTest, OutputInsideTheFolderIsLeftOut) {
  MakeGameTree();
  ASSERT_EQ(Run("create " + P("game") + " -o " + P("game/update.vhp")), 0);
  std::string first = Read(root_ / "game/update.vhp");
  Write("game/update.vhp.partial", "stale");
  ASSERT_EQ(Run("create " + P("game") + " -o " + P("game/../game/update.vhp")), 0);
  EXPECT_EQ(Read(root_ / "game/update.vhp"), first);
  std::string out;
  EXPECT_EQ(Run("list " + P("game/update.vhp"), &out), 0);
  EXPECT_EQ(out.find("update.vhp"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(root_ / "game/update.vhp.partial"));
}

// An archive cut short by another program while `extract` reads it: the
// reading side sees the file end early and the run ends with exit 2, a
// one-line reason and no temporary file, instead of a fault of the process.
TEST_F(VhpackCommandTest, ArchiveCutWhileItIsReadEndsAsDamaged) {
  // Bytes that do not compress, so that the stream is long and decoding it
  // takes a while.
  std::string noise(8 << 20, '\0');
  uint32_t state = 12345;
  for (char& c : noise) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  Write("big/noise.bin", noise);
  ASSERT_EQ(Run("create --level 1 " + P("big") + " -o " + P("big.vhp")), 0);
  fs::create_directories(root_ / "out");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (freopen(P("stdout.txt").c_str(), "w", stdout) == nullptr ||
        freopen(P("stderr.txt").c_str(), "w", stderr) == nullptr) {
      _exit(127);
    }
    execl(VHPACK_PATH, "vhpack", "extract", P("big.vhp").c_str(), "-C", P("out").c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // Once the file's temporary copy exists, its bytes are being decoded.
  bool started = false;
  for (int i = 0; i < 20000 && !started; ++i) {
    started = fs::exists(root_ / "out/noise.bin.vhpart");
    if (!started) usleep(500);
  }
  EXPECT_TRUE(started);
  ASSERT_EQ(truncate(P("big.vhp").c_str(), 65536), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(Read(root_ / "stdout.txt"), "");
  std::string reason = Read(root_ / "stderr.txt");
  EXPECT_NE(reason.find("could not be read before the archive's end\n"), std::string::npos)
      << reason;
  EXPECT_EQ(std::count(reason.begin(), reason.end(), '\n'), 1) << reason;
  EXPECT_TRUE(fs::is_empty(root_ / "out"));  // nothing of the run left
}

}  // namespace
