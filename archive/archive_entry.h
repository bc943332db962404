#ifndef VARNHOLT_ARCHIVE_ARCHIVE_ENTRY_H
#define VARNHOLT_ARCHIVE_ARCHIVE_ENTRY_H

#include <cstdint>

// One directory entry in memory. It owns its name.
class ArchiveEntry {
 public:
  ArchiveEntry() = default;
  ~ArchiveEntry();
  ArchiveEntry(const ArchiveEntry&) = delete;
  ArchiveEntry& operator=(const ArchiveEntry&) = delete;

  // Releases the current name and stores a copy of `text` (null for none).
  void SetName(const char* text);
  bool IsFolder() const { return size < 0; }

  char* name = nullptr;    // path relative to the destination, '\' separated
  uint32_t checksum = 0;   // UpdateCrc of the contents; unused for a folder
  int32_t size = 0;        // length in bytes; negative marks a folder
};

#endif
