#include "archive/install_space.h"

namespace {

// The allocation unit of NTFS and FAT32 volumes of common sizes.
constexpr uint64_t kAllocationUnit = 4096;

uint64_t Allocated(uint64_t bytes) {
  return (bytes + kAllocationUnit - 1) / kAllocationUnit * kAllocationUnit;
}

}  // namespace

uint64_t InstallSpaceNeeded(const ArchiveEntry* entries, int32_t count) {
  uint64_t staged = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (entries[i].IsFolder() || entries[i].name == nullptr) continue;
    staged += Allocated(static_cast<uint32_t>(entries[i].size));
  }
  return staged;
}
