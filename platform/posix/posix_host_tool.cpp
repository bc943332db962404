// The publisher's machine on POSIX: descriptors opened without following
// links and without waiting, pread, exclusive creation, fork and execvp,
// iconv.
#include "platform/host_tool.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_stop.h"

namespace platform {
namespace host {

namespace {

// A password fits in a pipe's buffer many times over; written before the
// program starts, so that nothing waits on anything.
constexpr size_t kMaxSecret = 4096;

// Reads errno, so it must run right after the stat call that gave result, with no other system
// call between them. On failure status holds nothing usable and is left unread. ENOENT alone means
// missing; a refusal such as EACCES gives kUnknown, since the entry may well exist.
EntryStatus StatusOf(int result, const struct stat& status) {
  EntryStatus entry;
  if (result != 0) {
    entry.kind = errno == ENOENT ? EntryKind::kMissing : EntryKind::kUnknown;
    return entry;
  }
  entry.kind = S_ISREG(status.st_mode)    ? EntryKind::kFile
               : S_ISDIR(status.st_mode)  ? EntryKind::kFolder
               : S_ISLNK(status.st_mode)  ? EntryKind::kLink
               : S_ISFIFO(status.st_mode) ? EntryKind::kFifo
               : S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) ? EntryKind::kDevice
                                                                    : EntryKind::kOther;
  // For other kinds st_size means something else, such as the length of a link's target text, so
  // it is not passed on.
  if (entry.kind == EntryKind::kFile) entry.size = static_cast<uint64_t>(status.st_size);
  return entry;
}

// Device and inode number together tell folders apart, so two spellings of a path that reach one
// folder give equal identities. An inode number alone can recur on another device.
FolderIdentity IdentityOf(const struct stat& status) {
  return FolderIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

// This process's environment without the variable `hidden`.
std::vector<char*> EnvironmentWithout(const std::string& hidden) {
  std::vector<char*> env;
  // The equals sign makes the whole name match: hiding PASS drops "PASS=x" but keeps "PASSWORD=x".
  // The pointers kept are those of environ itself, so the result holds only while the environment
  // is unchanged.
  std::string prefix = hidden + "=";
  for (char** e = environ; *e != nullptr; ++e) {
    if (hidden.empty() || std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) env.push_back(*e);
  }
  // The exec call finds the end of the list by this null pointer.
  env.push_back(nullptr);
  return env;
}

// iconv_open reports failure with this value, not with null.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Converts `in` whole with `converter`; false on any failure.
bool Convert(iconv_t converter, const std::string& in, std::string* out, size_t room) {
  // Puts the converter back into its initial state, as an earlier conversion that failed may have
  // stopped midway.
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  std::string buffer(room, '\0');
  char* from = const_cast<char*>(in.data());
  size_t fromLeft = in.size();
  char* to = &buffer[0];
  size_t toLeft = buffer.size();
  // The second call, without input, writes out whatever the converter still holds back, such as a
  // closing shift sequence. Either call also fails when room is too small, and out then keeps its
  // old content.
  if (iconv(converter, &from, &fromLeft, &to, &toLeft) == static_cast<size_t>(-1) ||
      iconv(converter, nullptr, nullptr, &to, &toLeft) == static_cast<size_t>(-1)) {
    return false;
  }
  // toLeft counts the bytes not used: with room 16 and 12 left, the result is 4 bytes long.
  buffer.resize(buffer.size() - toLeft);
  *out = buffer;
  return true;
}

// One byte of the code page through `converter`; empty if it has none.
std::string ConvertByte(iconv_t converter, unsigned char byte) {
  std::string out;
  if (!Convert(converter, std::string(1, static_cast<char>(byte)), &out, 16)) out.clear();
  return out;
}

// Holds one iconv descriptor per direction. Any of them may have failed to open, so Ready must be
// true before the conversions are used. The descriptors carry conversion state, so one object must
// not convert on two threads at once.
class IconvNames : public NameConverter {
 public:
  IconvNames(const std::string& name, const std::string& local)
      : toStored_(iconv_open(name.c_str(), local.c_str())),
        toUnicode_(iconv_open("UTF-32LE", name.c_str())),
        toLocal_(iconv_open(local.c_str(), name.c_str())) {}
  ~IconvNames() override {
    // Closes just the converters that opened, so an object that is not Ready can be destroyed too.
    for (iconv_t c : {toStored_, toUnicode_, toLocal_}) {
      if (c != kNoConverter) iconv_close(c);
    }
  }
  // A copy would close the same descriptors a second time.
  IconvNames(const IconvNames&) = delete;
  IconvNames& operator=(const IconvNames&) = delete;

  bool Ready() const {
    return toStored_ != kNoConverter && toUnicode_ != kNoConverter && toLocal_ != kNoConverter;
  }
  bool ToCodePage(const std::string& local, std::string* stored) override {
    // Each character takes at least one byte in the local encoding and
    // exactly one in the code page.
    return Convert(toStored_, local, stored, local.size() + 1);
  }
  bool ByteCharacter(unsigned char byte, char32_t* character) override {
    std::string bytes = ConvertByte(toUnicode_, byte);
    // One character in UTF-32LE is exactly four bytes, with no byte order mark. A byte without a
    // character comes back empty and fails here.
    if (bytes.size() != 4) return false;
    char32_t c = 0;
    // Starts from the last byte, the most significant: AC 20 00 00 gives 0x20AC.
    for (int i = 3; i >= 0; --i) c = c << 8 | static_cast<unsigned char>(bytes[i]);
    *character = c;
    return true;
  }
  bool ByteToLocal(unsigned char byte, std::string* local) override {
    *local = ConvertByte(toLocal_, byte);
    return !local->empty();
  }

 private:
  iconv_t toStored_;   // from the local encoding to the code page
  iconv_t toUnicode_;  // from the code page to UTF-32LE
  iconv_t toLocal_;    // from the code page to the local encoding
};

}  // namespace

std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void PrepareConsole() {}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

// Returns the cursor to the first column, then erases to the end of the line with a terminal
// escape sequence.
const char* ClearLine() { return "\r\033[K"; }

// glibc serves a large allocation from a mapping of its own and, left to
// itself, raises that threshold, and with it the free memory it keeps
// rather than gives back, to the largest such block freed so far. With the
// decoder's blocks freed on many threads, each thread's arena then kept
// megabytes resident that nothing used (-j 16 on an update of long runs:
// 152 MiB at the peak instead of 92). A fixed threshold stops that.
void KeepAllocatorFromHoarding() { mallopt(M_MMAP_THRESHOLD, 1 << 20); }

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder + "/" + name;
}

// "a/b" gives "a", "b" gives "." and "/b" gives "/", so the result can be opened or joined in each
// case.
std::string FolderOfPath(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOfPath(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameName(const std::string& a, const std::string& b) { return a == b; }

std::string OwnProgramPath() {
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "";
  // readlink writes no terminating zero, so the length it returned sets the end of the string.
  return std::string(self, static_cast<size_t>(length));
}

// Reports a link as the link itself, where LookThrough reports what it leads to. For a link whose
// target is gone, this gives kLink and LookThrough gives kMissing.
EntryStatus LookAt(const std::string& path) {
  struct stat status;
  int result = lstat(path.c_str(), &status);
  return StatusOf(result, status);
}

EntryStatus LookThrough(const std::string& path) {
  struct stat status;
  int result = stat(path.c_str(), &status);
  return StatusOf(result, status);
}

bool IdentifyFolder(const std::string& path, FolderIdentity* identity) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  *identity = IdentityOf(status);
  return true;
}

bool ListFolder(const std::string& folder, bool followLink, FolderIdentity* identity,
                std::vector<std::string>* names) {
  // The folder is opened once, and both its identity and its names come from that descriptor, so
  // they belong together even if the path is renamed meanwhile. O_DIRECTORY refuses anything but a
  // folder.
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | (followLink ? 0 : O_NOFOLLOW) | O_CLOEXEC);
  DIR* listing = fd >= 0 ? fdopendir(fd) : nullptr;
  struct stat status;
  if (listing == nullptr || fstat(fd, &status) != 0) {
    // Once fdopendir has succeeded the listing owns fd and closedir closes it; a further close
    // could hit a descriptor opened since by another thread.
    if (listing != nullptr) {
      closedir(listing);
    } else if (fd >= 0) {
      close(fd);
    }
    return false;
  }
  *identity = IdentityOf(status);
  while (const dirent* item = readdir(listing)) {
    std::string name = item->d_name;
    // Names are added after those already in the vector, in the order the system lists them, which
    // is not sorted.
    if (name != "." && name != "..") names->push_back(name);
  }
  closedir(listing);
  return true;
}

InputFile::~InputFile() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
}

InputFile::Opened InputFile::Open(const std::string& path, bool followLink) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would wait before the type could be
  // checked.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
  if (fd < 0) return Opened::kCannotOpen;
  // Stored before the check, so that the destructor closes the descriptor when the answer is
  // kNotAFile.
  handle_ = fd;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return Opened::kNotAFile;
  size_ = static_cast<uint64_t>(status.st_size);
  return Opened::kYes;
}

// pread leaves the descriptor's own position alone, so reads do not depend on one another's order.
// A result below count means the end of the file or a read error.
size_t InputFile::ReadAt(uint64_t offset, unsigned char* out, size_t count) {
  int fd = static_cast<int>(handle_);
  size_t got = 0;
  while (got < count) {
    ssize_t n = pread(fd, out + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

// Hands the descriptor over to the stream. handle_ is cleared first so that the destructor cannot
// close it as well; if no stream can be made, it is closed here.
FILE* InputFile::ToStream() {
  int fd = static_cast<int>(handle_);
  handle_ = -1;
  FILE* file = fdopen(fd, "rb");
  if (file == nullptr) close(fd);
  return file;
}

FILE* CreateNewFile(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    close(fd);
    // The file was created just above, so a failure leaves no empty file under the name.
    unlink(path.c_str());
  }
  return file;
}

// Removes a link itself and not its target; a folder is refused.
bool RemoveEntry(const std::string& path) { return unlink(path.c_str()) == 0; }

bool RenameReplacing(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool MakePrivateFolder(const std::string& besidePath, std::string* folder) {
  std::string name = FolderOfPath(besidePath) + "/.vhpack-" + std::to_string(getpid()) + "-XXXXXX";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) return false;
  *folder = buffer.data();
  return true;
}

bool RemoveFolder(const std::string& path) { return rmdir(path.c_str()) == 0; }

std::unique_ptr<FileSystem> NewLocalFileSystem() {
  return std::unique_ptr<FileSystem>(new PosixFileSystem());
}

SecretPipe::~SecretPipe() { Close(); }

// May be called repeatedly: handle_ is -1 after the first call.
void SecretPipe::Close() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
  handle_ = -1;
}

bool SecretPipe::Open(const std::string& secret) {
  int ends[2];
  if (secret.size() > kMaxSecret || pipe(ends) != 0) return false;
  // Nobody reads yet, so a secret larger than the pipe's buffer would block here forever; the
  // limit checked above prevents that.
  bool ok = write(ends[1], secret.data(), secret.size()) == static_cast<ssize_t>(secret.size());
  // With the write end closed, the reader meets the end of file right after the secret.
  close(ends[1]);
  if (!ok) {
    close(ends[0]);
    return false;
  }
  handle_ = ends[0];
  // The number in this path holds in a child too, since fork and exec keep the descriptor open
  // under it.
  path_ = "/dev/fd/" + std::to_string(ends[0]);
  return true;
}

bool EnvironmentValue(const std::string& name, std::string* value) {
  const char* found = std::getenv(name.c_str());
  if (found == nullptr) return false;
  *value = found;
  return true;
}

std::string MissingProgram(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "";
  for (size_t start = 0; start <= folders.size();) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    // An empty entry is the current folder, as execvp takes it.
    std::string folder = end > start ? folders.substr(start, end - start) : ".";
    std::string candidate = folder + "/" + program;
    struct stat status;
    if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return "";
    }
    start = end + 1;
  }
  return "no " + program + " on PATH";
}

namespace {

// In the child: a session of its own (no terminal to ask on, and out of
// reach of the terminal's Ctrl+C, which this process handles), nothing on
// standard input, both outputs to the log; then the program.
[[noreturn]] void StartChild(char* const* argv, char* const* env, const std::string& log,
                             const sigset_t& mask) {
  // This process's stop handler is not the child's: it would remove the
  // parent's files.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  setsid();
  int null = open("/dev/null", O_RDONLY);
  int output = open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (null < 0 || output < 0) _exit(kNotStarted);
  dup2(null, STDIN_FILENO);
  dup2(output, STDOUT_FILENO);
  dup2(output, STDERR_FILENO);
  execvpe(argv[0], argv, env);
  _exit(kNotStarted);
}

double Now() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Waits for the child, at most `timeoutSeconds` (0: without end); its
// status as RunProgram gives it.
int WaitForChild(pid_t child, int timeoutSeconds) {
  double deadline = Now() + timeoutSeconds;
  int status = 0;
  for (;;) {
    pid_t done = waitpid(child, &status, timeoutSeconds > 0 ? WNOHANG : 0);
    if (done == child) break;
    if (done < 0 && errno != EINTR) return -1;
    if (done == 0 && Now() >= deadline) {
      kill(-child, SIGKILL);
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      return kTimedOut;
    }
    if (done == 0) {
      struct timespec pause = {0, 20 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int RunProgram(const std::vector<std::string>& arguments, const std::string& hidden,
               const std::string& log, SecretPipe*, int timeoutSeconds) {
  // The secret's read end is inherited as it is: the program opens it by
  // its /dev/fd path.
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> env = EnvironmentWithout(hidden);
  // No stop is handled between the start and the note of the child, so
  // that a stop always finds it.
  sigset_t stops, previous;
  sigemptyset(&stops);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
  sigprocmask(SIG_BLOCK, &stops, &previous);
  pid_t child = fork();
  if (child == 0) StartChild(argv.data(), env.data(), log, previous);
  if (child > 0) SetRunningChild(child);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (child < 0) return -1;
  int status = WaitForChild(child, timeoutSeconds);
  SetRunningChild(0);
  return status;
}

std::string LocalEncoding() {
  const char* codeset = nl_langinfo(CODESET);
  // glibc names the plain C locale's encoding ANSI_X3.4-1968. ASCII text reads the same as UTF-8,
  // so the wider encoding takes its place.
  if (codeset == nullptr || codeset[0] == '\0' || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
      std::strcmp(codeset, "ASCII") == 0 || std::strcmp(codeset, "US-ASCII") == 0) {
    return "UTF-8";
  }
  return codeset;
}

// Number 1252 asks iconv for "CP1252". Null if iconv lacks any of the three conversions; those
// that did open are closed with the object.
std::unique_ptr<NameConverter> NewNameConverter(int number, const std::string& localEncoding) {
  std::unique_ptr<IconvNames> names(new IconvNames("CP" + std::to_string(number), localEncoding));
  if (!names->Ready()) return nullptr;
  return std::unique_ptr<NameConverter>(names.release());
}

}  // namespace host
}  // namespace platform
