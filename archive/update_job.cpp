#include "archive/update_job.h"

#include <cstring>
#include <new>

#include "archive/archive_format.h"
#include "archive/bzip2/decoder.h"

UpdateJob::UpdateJob() : stream(NewDecoderStream()) {}

UpdateJob::~UpdateJob() {
  DestroyEntryTable();
  DeleteDecoderStream(stream);
}

void UpdateJob::DestroyEntryTable() {
  delete[] entries;
  entries = nullptr;
}

void UpdateJob::LoadEntryTable(const unsigned char* table, int32_t count,
                               uint32_t tableSize) {
  DestroyEntryTable();
  entryCount = count;
  if (count <= 0) return;
  entries = new (std::nothrow) ArchiveEntry[count];
  if (entries == nullptr) return;  // out of memory; the caller checks
  uint32_t offset = 0;
  for (int32_t i = 0; i < count && offset < tableSize; ++i) {
    const unsigned char* name = table + offset;
    uint32_t length = 0;
    while (offset + length < tableSize && name[length] != 0) ++length;
    // The name's terminator, its size and its checksum must lie in the table.
    if (tableSize - offset - length < kEntryFixedBytes) break;
    entries[i].SetName(reinterpret_cast<const char*>(name));
    entries[i].size = static_cast<int32_t>(ReadLe32(name + length + 1));
    entries[i].checksum = ReadLe32(name + length + 5);
    offset += length + kEntryFixedBytes;
  }
}
