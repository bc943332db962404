#include "tools/vhpack/archive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "resources/resource_ids.h"
#include "tools/vhpack/pe_resources.h"

namespace {

constexpr uint16_t kArchiveResourceId = VH_ARCHIVE_RESOURCE;
constexpr char kArchiveResourceType[] = VH_ARCHIVE_RESOURCE_TYPE;
// The decoder takes the archive in pieces of this size.
constexpr size_t kInputPiece = 256 * 1024;

// Reads as much of `count` bytes at `offset` as the file holds.
size_t ReadFully(int fd, uint64_t offset, unsigned char* out, size_t count) {
  size_t got = 0;
  while (got < count) {
    ssize_t n = pread(fd, out + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

// The executable read from its file, a few bytes at a time.
class FilePeImage : public PeImage {
 public:
  FilePeImage(int fd, size_t size) : fd_(fd), size_(size) {}
  size_t Size() const override { return size_; }
  bool Read(size_t offset, unsigned char* out, size_t count) override {
    return ReadFully(fd_, offset, out, count) == count;
  }

 private:
  int fd_;
  size_t size_;
};

}  // namespace

ArchiveFile::~ArchiveFile() {
  if (fd_ >= 0) close(fd_);
}

bool ArchiveFile::Open(const std::string& path, std::string* error) {
  // Without waiting: a FIFO or a device named here opens at once and is
  // then refused.
  fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    *error = "cannot open " + path;
    return false;
  }
  struct stat status;
  if (fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
    *error = "not a file: " + path;
    return false;
  }
  size_t fileSize = static_cast<size_t>(status.st_size);
  unsigned char magic[2] = {0, 0};
  if (!LooksLikePeImage(magic, ReadFully(fd_, 0, magic, 2))) {
    if (static_cast<uint64_t>(status.st_size) > 0xFFFFFFFFu) {
      *error = path + ": archives of 4 GiB or more cannot be read";
      return false;
    }
    size_ = static_cast<uint32_t>(fileSize);
    return true;
  }
  FilePeImage image(fd_, fileSize);
  size_t offset = 0;
  PeResource found = FindPeResource(image, kArchiveResourceType, kArchiveResourceId,
                                    &offset, &size_);
  start_ = offset;
  damaged_ = found == PeResource::kDamaged;
  if (found == PeResource::kMissing) *error = path + ": an executable without an update archive";
  if (damaged_) *error = path + ": the executable is damaged (cut short?)";
  return found == PeResource::kFound;
}

size_t ArchiveFile::ReadAt(uint64_t offset, unsigned char* out, size_t count) {
  if (offset >= size_) return 0;
  if (count > size_ - offset) count = static_cast<size_t>(size_ - offset);
  return ReadFully(fd_, start_ + offset, out, count);
}

void ArchiveFile::StreamFrom(uint32_t offset) {
  streamStart_ = offset;
  next_ = offset;
  failed_ = false;
}

bool ArchiveFile::Restart() {
  StreamFrom(streamStart_);
  return true;
}

bool ArchiveFile::Next(const unsigned char** data, uint32_t* size) {
  if (failed_ || next_ >= size_) return false;
  if (buffer_.empty()) buffer_.resize(kInputPiece);
  size_t wanted = size_ - next_ < buffer_.size() ? static_cast<size_t>(size_ - next_) : buffer_.size();
  size_t got = ReadAt(next_, buffer_.data(), wanted);
  if (got == 0) {
    failed_ = true;
    return false;
  }
  next_ += got;
  *data = buffer_.data();
  *size = static_cast<uint32_t>(got);
  return true;
}
