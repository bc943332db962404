/*
 * Walks the entries once, keeping the net growth so far and its peak, and asks the file system for
 * each old size on the way.
 */
#include "archive/install_space.h"

#include "platform/platform.h"

namespace {

// The allocation unit of NTFS and FAT32 volumes of common sizes.
constexpr int64_t kAllocationUnit = 4096;

// Rounds up to whole units: 0 stays 0, 1 gives 4096, 4097 gives 8192.
int64_t Allocated(uint64_t bytes) {
  uint64_t units = (bytes + kAllocationUnit - 1) / kAllocationUnit;
  return static_cast<int64_t>(units) * kAllocationUnit;
}

}  // namespace

uint64_t InstallSpaceNeeded(const ArchiveEntry* entries, int32_t count) {
  platform::FileSystem* files = platform::Os().files;
  int64_t growth = 0;
  int64_t most = 0;
  for (int32_t i = 0; i < count; ++i) {
    const ArchiveEntry& entry = entries[i];
    if (entry.IsFolder() || entry.name == nullptr) continue;
    int64_t written = Allocated(static_cast<uint32_t>(entry.size));
    uint64_t oldSize = 0;
    int64_t replaced = files->FileSize(entry.name, &oldSize) ? Allocated(oldSize) : 0;
    // The temporary copy beside the old one.
    if (growth + written > most) most = growth + written;
    // This can go negative: 100 bytes replacing 5000 peak at 4096, then leave growth at -4096,
    // which later files use up first.
    growth += written - replaced;
    if (growth > most) most = growth;
  }
  return static_cast<uint64_t>(most);
}
