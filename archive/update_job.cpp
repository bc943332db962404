#include "archive/update_job.h"

#include <cstring>
#include <new>

#include "archive/archive_format.h"
#include "archive/bzip2/decoder.h"
#include "archive/entry_name.h"
#include "base/dup_string.h"
#include "platform/platform.h"

const char kIncompleteText[] = "The update is not completely installed.";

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

bool LinkOnTheWay(const char* path) {
  // On the stack: a look that could fail for want of memory would have to
  // take every folder for a link, and leave the temporary file in place.
  char copy[kMaxEntryName + 1];
  size_t length = std::strlen(path);
  if (length >= sizeof copy) return true;  // cannot look: take it for a link
  std::memcpy(copy, path, length + 1);
  platform::FileSystem& files = *platform::Os().files;
  bool link = false;
  for (char* p = copy; *p != '\0' && !link; ++p) {
    if (*p != '\\' && *p != '/') continue;
    char separator = *p;
    *p = '\0';
    link = files.IsLink(copy);
    *p = separator;
  }
  return link;
}

void MakeParentDirs(const char* path) {
  char* copy = DupString(path);
  if (copy == nullptr) return;
  platform::FileSystem& files = *platform::Os().files;
  for (char* separator = copy; (separator = std::strchr(separator, '\\'));
       ++separator) {
    *separator = '\0';
    // Nothing is made inside a link, nor below one.
    bool link = LinkOnTheWay(copy) || files.IsLink(copy);
    if (!link) files.MakeDir(copy);
    *separator = '\\';
    if (link) break;
  }
  delete[] copy;
}
