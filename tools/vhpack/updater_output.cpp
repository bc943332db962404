/*
 * Builds an updater executable from a stub program and an archive, and has it signed when asked.
 * Prepare must succeed first: it checks the options, loads the stub and icon into the object and
 * tries a layout, so that mistakes show before the long work. Write then uses that state:
 * WriteUnsigned puts head, archive and tail into a file in a private folder beside the output,
 * signing may follow, and a rename puts the result in place. The output's name is touched only by
 * that last step, so an earlier failure leaves an existing file there as it was.
 */
#include "tools/vhpack/updater_output.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/archive_format.h"
#include "platform/host_tool.h"
#include "tools/vhpack/cli.h"
#include "tools/vhpack/pe_writer.h"
#include "tools/vhpack/signing_identity.h"

const char kUpdaterOutputUsage[] =
    "\n"
    "   or: vhpack create FOLDER|--archive ARCHIVE -o UPDATER.exe [--stub EXE]\n"
    "                     [--sign-cert FILE --sign-key FILE | --sign-pkcs12 FILE]\n"
    "                     [--sign-pass-file FILE | --sign-pass-env NAME]\n"
    "                     [--timestamp URL]... [--timestamp-timeout S]\n"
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
    "                      server; given more than once, each is tried in turn\n"
    "  --timestamp-timeout S   seconds a server has to answer (default 30)\n"
    "  --product-version V, --file-version V   the versions Windows shows\n"
    "                      (2 to 4 numbers: 2.5.1 or 2.5.1.7)\n"
    "  --description TEXT, --company TEXT, --copyright TEXT   its description,\n"
    "                      maker and copyright (UTF-8)\n"
    "  --icon FILE.ico     its application icon (every size the file holds)\n"
    "\n"
    "The certificate, the key, its password and osslsigncode are checked\n"
    "before anything is packed; a certificate that is not valid now is\n"
    "refused.\n";

namespace host = platform::host;

namespace {

constexpr char kStubName[] = "VHUpdater-stub.exe";
// Bounds the buffer a copy needs, whatever the archive's size.
constexpr size_t kCopyPiece = 1 << 20;
constexpr uint64_t kMaxStub = 0x7FFFFFFFu;

bool EndsWithExe(const std::string& name) {
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  // Only ASCII capitals are folded, whatever the locale: "Setup.EXE" counts as an executable.
  for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return end == ".exe";
}

bool IsFile(const std::string& path) {
  return host::LookThrough(path).kind == host::EntryKind::kFile;
}

// Does the file begin with the archive's magic number?
bool IsArchive(const std::string& path) {
  unsigned char magic[4] = {};
  host::InputFile file;
  bool ok = file.Open(path, true) == host::InputFile::Opened::kYes && file.ReadAt(0, magic, 4) == 4;
  // The bytes are put together lowest first, so the result does not depend on the host's byte
  // order: 01 02 03 04 gives 0x04030201.
  uint32_t value = uint32_t{magic[0]} | uint32_t{magic[1]} << 8 | uint32_t{magic[2]} << 16 |
                   uint32_t{magic[3]} << 24;
  return ok && value == kArchiveMagic;
}

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* bytes,
                   std::string* error) {
  host::InputFile file;
  // The size is tested before the resize, so an oversized stub is refused without allocating for
  // it.
  bool ok = file.Open(path, true) == host::InputFile::Opened::kYes && file.Size() <= kMaxStub;
  if (ok) {
    bytes->resize(static_cast<size_t>(file.Size()));
    ok = file.ReadAt(0, bytes->data(), bytes->size()) == bytes->size();
  }
  if (!ok) *error = "cannot read the updater stub " + path;
  return ok;
}

// The icon file of --icon, if given; false with a reason.
bool ReadIcon(const std::string& path, IconGroup* icon, std::string* error) {
  if (path.empty()) return true;
  std::string bytes;
  if (!ReadSmallFile(path, &bytes)) {
    *error = "cannot read the icon " + path + " (at most 1 MiB)";
    return false;
  }
  std::vector<unsigned char> data(bytes.begin(), bytes.end());
  if (!ReadIconFile(data, icon, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

bool WriteAll(FILE* out, const unsigned char* bytes, size_t count) {
  return std::fwrite(bytes, 1, count, out) == count;
}

// Copies the archive's `size` bytes from `in` to `out`, adding them to the
// checksum. False if the archive is not that long.
bool CopyArchive(host::InputFile& in, FILE* out, uint32_t size, PeChecksum* checksum) {
  std::vector<unsigned char> buffer(kCopyPiece);
  uint64_t done = 0;
  while (done < size) {
    // Short reads are fine, since `done` moves on by what came. A size of 2.5 MiB asks for 1, 1
    // and 0.5 MiB when each read is full.
    size_t piece = static_cast<size_t>(std::min<uint64_t>(size - done, kCopyPiece));
    size_t got = in.ReadAt(done, buffer.data(), piece);
    if (got == 0) return false;
    checksum->Add(buffer.data(), got);
    if (!WriteAll(out, buffer.data(), got)) return false;
    done += got;
  }
  unsigned char more;
  // One byte is tried past the end: the layout was made for exactly `size` bytes, so an archive
  // that has grown since fails just as one that has shrunk.
  return in.ReadAt(done, &more, 1) == 0;
}

constexpr char kPrivatePrefix[] = ".vhpack-";
// Write picks these by position, File(0) to File(3), to fill SigningFiles, so their order matters.
// A file made in the folder but not listed here would not be deleted, and would keep the folder
// from being removed.
constexpr const char* kPrivateFiles[] = {"unsigned.exe", "signed.exe", "stamped.exe",
                                          "signing.log"};

// Removes the known files of a private folder and then the folder, if it
// is then empty.
void RemovePrivateFolder(const std::string& path) {
  for (const char* name : kPrivateFiles) host::RemoveEntry(host::JoinPath(path, name));
  host::RemoveFolder(path);
}

// The process id in a private folder's name (".vhpack-PID-XXXXXX"); 0 if
// it has none.
uint64_t OwnerOfPrivateName(const std::string& name) {
  size_t prefix = sizeof kPrivatePrefix - 1;
  if (name.compare(0, prefix, kPrivatePrefix) != 0) return 0;
  uint64_t id = 0;
  size_t i = prefix;
  // ".vhpack-1234-ab12cd" gives 1234; ".vhpack-1234" gives 0, as no dash follows the digits. The
  // bound on `id` keeps the multiplication from overflowing: a longer run of digits stops the loop
  // on a digit, which is not the dash wanted below, and so gives 0 too.
  for (; i < name.size() && name[i] >= '0' && name[i] <= '9' && id < (uint64_t{1} << 40); ++i) {
    id = id * 10 + static_cast<uint64_t>(name[i] - '0');
  }
  return i > prefix && i < name.size() && name[i] == '-' ? id : 0;
}

// Private folders beside `output` that a process of this user left when
// it was killed go: their process is gone.
void RemoveStalePrivateFolders(const std::string& output) {
  std::string folder = host::FolderOfPath(output);
  host::FolderIdentity identity;
  std::vector<std::string> names;
  // A folder that cannot be listed is passed over, as writing the output does not depend on this
  // cleaning.
  if (!host::ListFolder(folder, true, &identity, &names)) return;
  for (const std::string& name : names) {
    uint64_t owner = OwnerOfPrivateName(name);
    std::string path = host::JoinPath(folder, name);
    // Another run working beside the same output keeps its folder, because its process is still
    // there.
    if (owner != 0 && owner != host::ProcessId() && host::ProcessIsGone(owner) &&
        host::IsOwnFolder(path)) {
      RemovePrivateFolder(path);
    }
  }
}

// A folder beside `output` that only this process writes to, removed with
// what is left in it when it goes, or when the program is stopped.
class PrivateFolder {
 public:
  explicit PrivateFolder(const std::string& output) {
    if (!host::MakePrivateFolder(output, &path_)) {
      path_.clear();
      return;
    }
    // The names are registered before any of the files exists, so a stop at any later moment finds
    // them known.
    host::RemoveIfStopped(path_);
    for (const char* name : kPrivateFiles) host::RemoveIfStopped(host::JoinPath(path_, name));
  }
  // Deleting comes before unregistering: a stop between the two still has the names registered. An
  // empty path_ means that no folder was made and nothing was registered.
  ~PrivateFolder() {
    if (path_.empty()) return;
    RemovePrivateFolder(path_);
    for (const char* name : kPrivateFiles) host::KeepIfStopped(host::JoinPath(path_, name));
    host::KeepIfStopped(path_);
  }
  // A copy would delete the folder while the other object still uses it.
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  bool Made() const { return !path_.empty(); }
  std::string File(int which) const { return host::JoinPath(path_, kPrivateFiles[which]); }

 private:
  std::string path_;
};

}  // namespace

// The installed stub: beside the program, or in ../share/vhpack/.
std::string FindInstalledStub() {
  std::string self = host::OwnProgramPath();
  if (self.empty()) return "";
  std::string folder = host::FolderOfPath(self);
  std::string share = host::JoinPath(host::JoinPath(host::JoinPath(folder, ".."), "share"), "vhpack");
  // For a program in /opt/bin, /opt/bin is tried first and /opt/bin/../share/vhpack second; the
  // first regular file wins.
  for (const std::string& candidate :
       {host::JoinPath(folder, kStubName), host::JoinPath(share, kStubName)}) {
    if (IsFile(candidate)) return candidate;
  }
  return "";
}

bool WantsExecutable(const std::string& output, const UpdaterOutputOptions& options) {
  return options.executable || EndsWithExe(output);
}

// The first problem found is the one reported: each later check runs only while *error is empty.
bool UpdaterOutput::Prepare(const std::string& output, const UpdaterOutputOptions& options,
                            std::string* error) {
  options_ = options;
  *error = CheckSigningOptions(options.signing);
  std::string warning;
  // The certificate and tools are looked at only once the options themselves make sense and
  // signing is wanted.
  if (error->empty() && options.signing.Wanted()) *error = SigningProblem(options.signing, &warning);
  if (!warning.empty()) Warn("%s", warning.c_str());
  if (error->empty() && !WantsExecutable(output, options) && options.Given()) {
    *error = "--stub, --archive and signing make an executable: name it .exe or add --exe";
  }
  if (error->empty()) *error = IdentityProblem(options.identity);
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
  if (!ReadWholeFile(stub, &stub_, error) || !ReadIcon(options.icon, &icon_, error)) return false;
  UpdaterImage image;
  // A trial with an archive of size 0 shows whether this stub takes the edits and icon. The image
  // is dropped; WriteUnsigned lays it out again with the real size.
  if (!LayOutUpdater(stub_.data(), stub_.size(), 0, &image, error, Edit(), Icon())) {
    *error = stub + ": " + *error;
    return false;
  }
  return true;
}

bool UpdaterOutput::WriteUnsigned(const std::string& archivePath, const std::string& path,
                                  std::string* error) const {
  host::InputFile in;
  // The layout takes a 32-bit size, so anything over 4 GiB less one byte is refused before the
  // cast below could cut it.
  if (in.Open(archivePath, true) != host::InputFile::Opened::kYes || in.Size() > 0xFFFFFFFFu) {
    *error = "cannot read the archive " + archivePath;
    return false;
  }
  UpdaterImage image;
  if (!LayOutUpdater(stub_.data(), stub_.size(), static_cast<uint32_t>(in.Size()), &image,
                     error, Edit(), Icon())) {
    return false;
  }
  FILE* out = host::CreateNewFile(path);
  PeChecksum checksum;
  // The checksum runs over head, archive and tail in file order, so its value is known only once
  // the tail is added. The head is therefore written first, and its four checksum bytes are
  // written over afterwards.
  checksum.Add(image.head.data(), image.head.size());
  bool ok = out != nullptr && WriteAll(out, image.head.data(), image.head.size()) &&
            CopyArchive(in, out, image.archiveSize, &checksum) &&
            WriteAll(out, image.tail.data(), image.tail.size());
  if (ok) {
    checksum.Add(image.tail.data(), image.tail.size());
    SetPeChecksum(&image, checksum.Value());
    const unsigned char* field = image.head.data() + image.checksumOffset;
    ok = std::fseek(out, static_cast<long>(image.checksumOffset), SEEK_SET) == 0 &&
         WriteAll(out, field, 4);
  }
  // Buffered bytes may reach the disk only at the close, so a failure there counts as a failed
  // write. A partial file is left for the caller's private folder to delete.
  if (out != nullptr && std::fclose(out) != 0) ok = false;
  if (!ok) *error = "cannot write " + path;
  return ok;
}

bool UpdaterOutput::Write(const std::string& archivePath, const std::string& output,
                          std::string* error) const {
  RemoveStalePrivateFolders(output);
  // Lives until Write returns, so each way out, failed or not, clears the working files.
  PrivateFolder folder(output);
  if (!folder.Made()) {
    *error = "cannot create a folder beside " + output;
    return false;
  }
  SigningFiles files{folder.File(0), folder.File(1), folder.File(2), folder.File(3)};
  if (!WriteUnsigned(archivePath, files.input, error)) return false;
  // Without signing the unsigned file is the result; SignExecutable may name another through the
  // pointer.
  std::string finished = files.input;
  if (options_.signing.Wanted() && !SignExecutable(options_.signing, files, &finished, error)) {
    return false;
  }
  // The rename takes the finished file out of the private folder, so the destructor finds only
  // leftovers to delete.
  if (!host::RenameReplacing(finished, output)) {
    *error = "cannot rename " + finished + " to " + output;
    return false;
  }
  return true;
}
