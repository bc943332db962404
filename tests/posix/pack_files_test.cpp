// What vhpack create reads and writes besides the archive's contents: a
// planned input that is no longer a regular file is refused without
// waiting, and the partial output never goes through a link.
#include "tools/vhpack/pack_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include "temp_folder.h"
#include "tools/vhpack/pack_plan.h"

namespace fs = std::filesystem;

namespace {

using PackFilesTest = TempFolderTest;

// A file that becomes something else between the plan and the reading: a
// FIFO (which would block an open for reading for ever), a link, a folder,
// a device, or a file of another size.
TEST_F(PackFilesTest, AnInputThatChangedKindIsRefusedAtOnce) {
  struct Case {
    const char* what;
    void (*change)(const fs::path& file);
  } cases[] = {
      {"fifo", [](const fs::path& file) { ASSERT_EQ(mkfifo(file.c_str(), 0644), 0); }},
      {"link", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }},
      {"folder", [](const fs::path& file) { fs::create_directory(file); }},
      {"longer", [](const fs::path& file) { std::ofstream(file) << "four"; }},
  };
  for (const Case& c : cases) {
    fs::remove_all(root_ / "src");
    Write("src/data.bin", "abc");
    std::vector<PackItem> items;
    std::string error;
    ASSERT_TRUE(PlanFolder((root_ / "src").string(), &items, &error)) << error;
    ASSERT_EQ(items.size(), 1u);
    FILE* before = OpenPackInput(items[0].hostPath, items[0].entry.size);
    ASSERT_NE(before, nullptr) << c.what;
    std::fclose(before);
    fs::remove(root_ / "src/data.bin");
    c.change(root_ / "src/data.bin");
    FILE* after = OpenPackInput(items[0].hostPath, items[0].entry.size);
    EXPECT_EQ(after, nullptr) << c.what;
    if (after != nullptr) std::fclose(after);
  }
  EXPECT_EQ(OpenPackInput("/dev/null", 0), nullptr);  // a device
}

TEST_F(PackFilesTest, OnlyARegularFileOrANewNameTakesTheOutput) {
  Write("file.vhp", "old");
  fs::create_directory(root_ / "folder");
  fs::create_symlink("file.vhp", root_ / "link.vhp");
  ASSERT_EQ(mkfifo((root_ / "fifo.vhp").c_str(), 0644), 0);
  EXPECT_EQ(OutputProblem((root_ / "file.vhp").string()), "");
  EXPECT_EQ(OutputProblem((root_ / "new.vhp").string()), "");
  EXPECT_NE(OutputProblem((root_ / "folder").string()).find("a folder"), std::string::npos);
  EXPECT_NE(OutputProblem((root_ / "link.vhp").string()).find("a symbolic link"), std::string::npos);
  EXPECT_NE(OutputProblem((root_ / "fifo.vhp").string()).find("a FIFO"), std::string::npos);
  EXPECT_NE(OutputProblem("/dev/null").find("a device"), std::string::npos);
}

// A partial file left as a link by an earlier run (or planted) is removed
// as a link; what it points to keeps its bytes.
TEST_F(PackFilesTest, APartialFileThatIsALinkIsReplacedNotWrittenThrough) {
  Write("sentinel.txt", "keep");
  fs::create_symlink(root_ / "sentinel.txt", root_ / "out.vhp.partial");
  std::string output = (root_ / "out.vhp").string(), error;
  {
    PartialOutput out;
    ASSERT_TRUE(out.Create(output, &error)) << error;
    std::fputs("archive", out.File());
    ASSERT_TRUE(out.Commit(&error)) << error;
  }
  std::ifstream sentinel(root_ / "sentinel.txt");
  std::string kept((std::istreambuf_iterator<char>(sentinel)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "keep");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root_ / "out.vhp")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "out.vhp.partial")));
}

TEST_F(PackFilesTest, AnUncommittedOutputLeavesNothing) {
  std::string output = (root_ / "out.vhp").string(), error;
  {
    PartialOutput out;
    ASSERT_TRUE(out.Create(output, &error)) << error;
    std::fputs("half", out.File());
  }
  EXPECT_FALSE(fs::exists(root_ / "out.vhp"));
  EXPECT_FALSE(fs::exists(root_ / "out.vhp.partial"));
  // Something in the partial file's place that is not a file is left alone.
  fs::create_directory(root_ / "out.vhp.partial");
  PartialOutput out;
  EXPECT_FALSE(out.Create(output, &error));
  EXPECT_NE(error.find("in the way"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_directory(root_ / "out.vhp.partial"));
}

}  // namespace
