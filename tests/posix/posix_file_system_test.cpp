// The POSIX file system's writing: whole pieces go to the file as given, a
// write the kernel takes only in part is carried on, and a write that fails
// fails that call and the file's Close.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/posix/posix_file_system.h"
#include "tests/posix/temp_folder.h"

namespace {

class PosixFileSystemTest : public TempFolderTest {};

TEST_F(PosixFileSystemTest, PiecesLandInOrder) {
  platform::PosixFileSystem files;
  platform::OutputFile* file = files.OpenForWrite(P("out.bin").c_str());
  ASSERT_NE(file, nullptr);
  const std::string first(10240, 'a'), second = "tail";
  EXPECT_TRUE(files.Write(file, first.data(), first.size()));
  EXPECT_TRUE(files.Write(file, second.data(), 0));
  EXPECT_TRUE(files.Write(file, second.data(), second.size()));
  EXPECT_TRUE(files.Close(file));
  EXPECT_EQ(Read(P("out.bin")), first + second);
}

// What the child reports by its exit status.
enum ChildResult { kAsExpected = 0, kNotOpened, kFirstFailed, kSecondWritten, kClosedFine, kWrongSize };

// In a child, whose file size limit the test's process keeps no trace of:
// with the limit at 16 KiB, the second piece of 10,240 bytes goes in only
// in part and the rest fails (EFBIG, the signal ignored).
ChildResult WriteBeyondLimit(const std::string& path) {
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{16384, 16384};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return kNotOpened;
  platform::PosixFileSystem files;
  platform::OutputFile* file = files.OpenForWrite(path.c_str());
  if (file == nullptr) return kNotOpened;
  const std::string piece(10240, 'x');
  if (!files.Write(file, piece.data(), piece.size())) return kFirstFailed;
  if (files.Write(file, piece.data(), piece.size())) return kSecondWritten;
  if (files.Close(file)) return kClosedFine;
  uint64_t size = 0;
  if (!files.FileSize(path.c_str(), &size) || size != 16384) return kWrongSize;
  return kAsExpected;
}

TEST_F(PosixFileSystemTest, WritePastTheSizeLimitFailsAndSoDoesClose) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(WriteBeyondLimit(P("big.bin")));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kAsExpected);
}

}  // namespace
