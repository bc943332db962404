#include "tools/vhpack/archive_file.h"

#include <new>

#include "resources/resource_ids.h"
#include "tools/vhpack/pe_resources.h"

namespace {

constexpr uint16_t kArchiveResourceId = VH_ARCHIVE_RESOURCE;
constexpr char kArchiveResourceType[] = VH_ARCHIVE_RESOURCE_TYPE;
// The decoder takes the archive in pieces of this size.
constexpr size_t kInputPiece = 256 * 1024;

// The executable read from its file, a few bytes at a time.
class FilePeImage : public PeImage {
 public:
  FilePeImage(platform::host::InputFile& file, size_t size) : file_(file), size_(size) {}
  size_t Size() const override { return size_; }
  bool Read(size_t offset, unsigned char* out, size_t count) override {
    return file_.ReadAt(offset, out, count) == count;
  }

 private:
  platform::host::InputFile& file_;
  size_t size_;
};

}  // namespace

bool ArchiveFile::Open(const std::string& path, std::string* error) {
  // Had before anything else, so that reading never needs to allocate.
  if (buffer_ == nullptr) buffer_ = new (std::nothrow) unsigned char[kInputPiece];
  if (buffer_ == nullptr) {
    *error = "out of memory";
    return false;
  }
  // Without waiting: a FIFO or a device named here opens at once and is
  // then refused.
  platform::host::InputFile::Opened opened = file_.Open(path, true);
  if (opened == platform::host::InputFile::Opened::kCannotOpen) {
    *error = "cannot open " + path;
    return false;
  }
  if (opened != platform::host::InputFile::Opened::kYes) {
    *error = "not a file: " + path;
    return false;
  }
  // A 32-bit size_t reads at most its largest value of an executable.
  size_t fileSize = file_.Size() > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(file_.Size());
  unsigned char magic[2] = {0, 0};
  if (!LooksLikePeImage(magic, file_.ReadAt(0, magic, 2))) {
    if (file_.Size() > 0xFFFFFFFFu) {
      *error = path + ": archives of 4 GiB or more cannot be read";
      return false;
    }
    size_ = static_cast<uint32_t>(fileSize);
    return true;
  }
  FilePeImage image(file_, fileSize);
  size_t offset = 0;
  PeResource found = FindPeResource(image, kArchiveResourceType, kArchiveResourceId,
                                    &offset, &size_);
  start_ = offset;
  damaged_ = found == PeResource::kDamaged;
  if (found == PeResource::kMissing) *error = path + ": an executable without an update archive";
  // The updater stub's slot is empty until create fills it.
  if (found == PeResource::kFound && size_ == 0) {
    *error = path + ": an executable without an update archive (an updater stub?)";
    return false;
  }
  if (damaged_) *error = path + ": the executable is damaged (cut short?)";
  return found == PeResource::kFound;
}

size_t ArchiveFile::ReadAt(uint64_t offset, unsigned char* out, size_t count) {
  if (offset >= size_) return 0;
  // Written as a difference so that no sum can overflow: with a size of 100 and an offset of 90, a
  // count of 20 becomes 10.
  if (count > size_ - offset) count = static_cast<size_t>(size_ - offset);
  return file_.ReadAt(start_ + offset, out, count);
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
  if (failed_ || next_ >= size_ || buffer_ == nullptr) return false;
  size_t wanted = size_ - next_ < kInputPiece ? static_cast<size_t>(size_ - next_) : kInputPiece;
  size_t got = ReadAt(next_, buffer_, wanted);
  if (got == 0) {
    failed_ = true;
    return false;
  }
  next_ += got;
  *data = buffer_;
  *size = static_cast<uint32_t>(got);
  return true;
}
