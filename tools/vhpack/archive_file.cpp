#include "tools/vhpack/archive_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/vhpack/pe_resources.h"

namespace {
constexpr uint16_t kArchiveResourceId = 107;
constexpr char kArchiveResourceType[] = "CD_ARCHIVE";
// Pages are let go in steps of at least this much, not once per decoder call.
constexpr size_t kReleaseStep = 256 * 1024;
}  // namespace

ArchiveFile::~ArchiveFile() {
  if (mapping_ != nullptr) munmap(mapping_, mappingSize_);
}

bool ArchiveFile::Open(const std::string& path, std::string* error) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    *error = "cannot open " + path;
    return false;
  }
  struct stat status;
  bool ok = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  if (!ok) *error = "not a file: " + path;
  if (ok && static_cast<uint64_t>(status.st_size) > 0xFFFFFFFFu) {
    *error = path + ": archives of 4 GiB or more cannot be read";
    ok = false;
  }
  mappingSize_ = ok ? static_cast<size_t>(status.st_size) : 0;
  if (ok && mappingSize_ > 0) {
    void* mapped = mmap(nullptr, mappingSize_, PROT_READ, MAP_PRIVATE, fd, 0);
    ok = mapped != MAP_FAILED;
    if (ok) mapping_ = mapped;
    if (!ok) *error = "cannot read " + path;
  }
  close(fd);
  if (!ok) return false;
  const unsigned char* bytes = static_cast<const unsigned char*>(mapping_);
  if (!LooksLikePeImage(bytes, mappingSize_)) {
    archive_ = bytes;
    archiveSize_ = static_cast<uint32_t>(mappingSize_);
    return true;
  }
  PeResource found = FindPeResource(bytes, mappingSize_, kArchiveResourceType,
                                    kArchiveResourceId, &archive_, &archiveSize_);
  damaged_ = found == PeResource::kDamaged;
  if (found == PeResource::kMissing) *error = path + ": an executable without an update archive";
  if (damaged_) *error = path + ": the executable is damaged (cut short?)";
  return found == PeResource::kFound;
}

void ArchiveFile::ReleaseBefore(uint64_t offset) {
  if (mapping_ == nullptr) return;
  const unsigned char* base = static_cast<const unsigned char*>(mapping_);
  uint64_t end = static_cast<uint64_t>(archive_ - base) + offset;
  if (end > mappingSize_) end = mappingSize_;
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size_t whole = static_cast<size_t>(end) / page * page;
  if (whole < released_ + kReleaseStep) return;
  // A private, read-only mapping of a file: dropping its pages loses nothing.
  madvise(static_cast<unsigned char*>(mapping_) + released_, whole - released_,
          MADV_DONTNEED);
  released_ = whole;
}
