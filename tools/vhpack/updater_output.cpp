#include "tools/vhpack/updater_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/archive_format.h"
#include "tools/vhpack/pe_writer.h"

const char kUpdaterOutputUsage[] =
    "\n"
    "   or: vhpack create FOLDER|--archive ARCHIVE -o UPDATER.exe [--stub EXE]\n"
    "                     [--sign-cert FILE --sign-key FILE | --sign-pkcs12 FILE]\n"
    "\n"
    "With an output ending in .exe (or with --exe), writes the finished\n"
    "updater: the updater program with the archive as its update. The same\n"
    "folder and stub always give the same bytes (signed ones aside).\n"
    "\n"
    "  --exe               write the updater whatever the output's name\n"
    "  --archive ARCHIVE   carry this archive, packed before, in place of\n"
    "                      packing FOLDER\n"
    "  --stub UPDATER      take the program from this updater (any built\n"
    "                      VHUpdater.exe; its archive is replaced). Default:\n"
    "                      VHUpdater-stub.exe beside vhpack or in\n"
    "                      ../share/vhpack/\n"
    "  --sign-cert FILE    sign it (Authenticode, SHA-256, with osslsigncode)\n"
    "  --sign-key FILE     with this certificate and private key,\n"
    "  --sign-pkcs12 FILE  or with both in one PKCS#12 file\n"
    "  --sign-pass-file FILE   the key's password, read from FILE\n"
    "  --sign-pass-env NAME    or from the environment variable NAME\n"
    "  --timestamp URL     have the signature time-stamped by this RFC 3161\n"
    "                      server\n";

namespace {

constexpr char kStubName[] = "VHUpdater-stub.exe";
constexpr size_t kCopyPiece = 1 << 20;
constexpr uint64_t kMaxStub = 0x7FFFFFFFu;

bool EndsWithExe(const std::string& name) {
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return end == ".exe";
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsFile(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The installed stub: beside the program, or in ../share/vhpack/.
std::string FindInstalledStub() {
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "";
  std::string folder = FolderOf(std::string(self, static_cast<size_t>(length)));
  for (const std::string& candidate :
       {folder + "/" + kStubName, folder + "/../share/vhpack/" + kStubName}) {
    if (IsFile(candidate)) return candidate;
  }
  return "";
}

// Does the file begin with the archive's magic number?
bool IsArchive(const std::string& path) {
  unsigned char magic[4] = {};
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  bool ok = read(fd, magic, 4) == 4;
  close(fd);
  uint32_t value = uint32_t{magic[0]} | uint32_t{magic[1]} << 8 | uint32_t{magic[2]} << 16 |
                   uint32_t{magic[3]} << 24;
  return ok && value == kArchiveMagic;
}

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* bytes,
                   std::string* error) {
  int fd = open(path.c_str(), O_RDONLY);
  struct stat status;
  bool ok = fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
            static_cast<uint64_t>(status.st_size) <= kMaxStub;
  if (ok) {
    bytes->resize(static_cast<size_t>(status.st_size));
    size_t done = 0;
    while (ok && done < bytes->size()) {
      ssize_t got = read(fd, bytes->data() + done, bytes->size() - done);
      ok = got > 0;
      if (ok) done += static_cast<size_t>(got);
    }
  }
  if (fd >= 0) close(fd);
  if (!ok) *error = "cannot read the updater stub " + path;
  return ok;
}

bool WriteAll(int fd, const unsigned char* bytes, size_t count) {
  while (count > 0) {
    ssize_t done = write(fd, bytes, count);
    if (done <= 0) return false;
    bytes += done;
    count -= static_cast<size_t>(done);
  }
  return true;
}

// Copies the archive's `size` bytes from `in` to `out`, adding them to the
// checksum. False if the archive is not that long.
bool CopyArchive(int in, int out, uint32_t size, PeChecksum* checksum) {
  std::vector<unsigned char> buffer(kCopyPiece);
  uint64_t left = size;
  while (left > 0) {
    ssize_t got = read(in, buffer.data(), static_cast<size_t>(std::min<uint64_t>(left, kCopyPiece)));
    if (got <= 0) return false;
    checksum->Add(buffer.data(), static_cast<size_t>(got));
    if (!WriteAll(out, buffer.data(), static_cast<size_t>(got))) return false;
    left -= static_cast<uint64_t>(got);
  }
  unsigned char more;
  return read(in, &more, 1) == 0;
}

// A folder beside `output` that only this process writes to, removed with
// what is left in it when it goes.
class PrivateFolder {
 public:
  explicit PrivateFolder(const std::string& output) {
    std::string name = FolderOf(output) + "/.vhpack-XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
  }
  ~PrivateFolder() {
    if (path_.empty()) return;
    for (const char* name : {kUnsigned, kSigned, kLog}) unlink((path_ + "/" + name).c_str());
    rmdir(path_.c_str());
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  bool Made() const { return !path_.empty(); }
  std::string Unsigned() const { return path_ + "/" + kUnsigned; }
  std::string Signed() const { return path_ + "/" + kSigned; }
  std::string Log() const { return path_ + "/" + kLog; }

 private:
  static constexpr const char* kUnsigned = "unsigned.exe";
  static constexpr const char* kSigned = "signed.exe";
  static constexpr const char* kLog = "signing.log";
  std::string path_;
};

}  // namespace

int TakeUpdaterOutputOption(int argc, char** argv, int i, UpdaterOutputOptions* o) {
  std::string option = argv[i];
  if (option == "--exe") {
    o->executable = true;
    return 1;
  }
  SigningOptions& s = o->signing;
  std::string* value = option == "--stub"             ? &o->stub
                       : option == "--archive"        ? &o->archive
                       : option == "--sign-cert"      ? &s.certificate
                       : option == "--sign-key"       ? &s.key
                       : option == "--sign-pkcs12"    ? &s.pkcs12
                       : option == "--sign-pass-file" ? &s.passwordFile
                       : option == "--sign-pass-env"  ? &s.passwordVariable
                       : option == "--timestamp"      ? &s.timestampUrl
                                                      : nullptr;
  if (value == nullptr) return 0;
  if (i + 1 >= argc || argv[i + 1][0] == '\0') return -1;
  *value = argv[i + 1];
  return 2;
}

bool WantsExecutable(const std::string& output, const UpdaterOutputOptions& options) {
  return options.executable || EndsWithExe(output);
}

bool UpdaterOutput::Prepare(const std::string& output, const UpdaterOutputOptions& options,
                            std::string* error) {
  options_ = options;
  *error = CheckSigningOptions(options.signing);
  if (error->empty() && !WantsExecutable(output, options) && options.Given()) {
    *error = "--stub, --archive and signing make an executable: name it .exe or add --exe";
  }
  if (error->empty() && !options.archive.empty() && !IsArchive(options.archive)) {
    *error = options.archive + ": not an update archive";
  }
  if (!error->empty()) return false;
  std::string stub = options.stub.empty() ? FindInstalledStub() : options.stub;
  if (stub.empty()) {
    *error = std::string("no updater stub: ") + kStubName +
             " is neither beside vhpack nor in ../share/vhpack/; give --stub UPDATER.exe";
    return false;
  }
  if (!ReadWholeFile(stub, &stub_, error)) return false;
  UpdaterImage image;
  if (!LayOutUpdater(stub_.data(), stub_.size(), 0, &image, error)) {
    *error = stub + ": " + *error;
    return false;
  }
  return true;
}

bool UpdaterOutput::WriteUnsigned(const std::string& archivePath, const std::string& path,
                                  std::string* error) const {
  int in = open(archivePath.c_str(), O_RDONLY);
  struct stat status;
  if (in < 0 || fstat(in, &status) != 0 || static_cast<uint64_t>(status.st_size) > 0xFFFFFFFFu) {
    if (in >= 0) close(in);
    *error = "cannot read the archive " + archivePath;
    return false;
  }
  UpdaterImage image;
  if (!LayOutUpdater(stub_.data(), stub_.size(), static_cast<uint32_t>(status.st_size), &image,
                     error)) {
    close(in);
    return false;
  }
  int out = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  PeChecksum checksum;
  checksum.Add(image.head.data(), image.head.size());
  bool ok = out >= 0 && WriteAll(out, image.head.data(), image.head.size()) &&
            CopyArchive(in, out, image.archiveSize, &checksum) &&
            WriteAll(out, image.tail.data(), image.tail.size());
  close(in);
  if (ok) {
    checksum.Add(image.tail.data(), image.tail.size());
    SetPeChecksum(&image, checksum.Value());
    const unsigned char* field = image.head.data() + image.checksumOffset;
    ok = pwrite(out, field, 4, static_cast<off_t>(image.checksumOffset)) == 4;
  }
  if (out >= 0 && close(out) != 0) ok = false;
  if (!ok) *error = "cannot write " + path;
  return ok;
}

bool UpdaterOutput::Write(const std::string& archivePath, const std::string& output,
                          std::string* error) const {
  PrivateFolder folder(output);
  if (!folder.Made()) {
    *error = "cannot create a folder beside " + output;
    return false;
  }
  if (!WriteUnsigned(archivePath, folder.Unsigned(), error)) return false;
  std::string finished = folder.Unsigned();
  if (options_.signing.Wanted()) {
    if (!SignExecutable(options_.signing, folder.Unsigned(), folder.Signed(), folder.Log(), error)) {
      return false;
    }
    finished = folder.Signed();
  }
  if (std::rename(finished.c_str(), output.c_str()) != 0) {
    *error = "cannot rename " + finished + " to " + output;
    return false;
  }
  return true;
}
