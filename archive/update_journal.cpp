#include "archive/update_journal.h"

#include <cstring>
#include <new>

#include "archive/archive_format.h"
#include "archive/entry_name.h"
#include "archive/update_crc.h"

namespace {

constexpr unsigned char kMagic[4] = {'V', 'H', 'J', '1'};
constexpr size_t kFixedBytes = 13;
constexpr size_t kChecksumBytes = 4;
constexpr uint8_t kHadOld = 1;

size_t CopyName(unsigned char* at, const char* name) {
  size_t length = std::strlen(name) + 1;
  std::memcpy(at, name, length);
  return length;
}

// The next NUL-terminated name at `*at` within `end`, or null; moves `*at`
// past it.
const char* TakeName(const unsigned char** at, const unsigned char* end) {
  const void* nul = std::memchr(*at, 0, static_cast<size_t>(end - *at));
  if (nul == nullptr) return nullptr;
  const char* name = reinterpret_cast<const char*>(*at);
  *at = static_cast<const unsigned char*>(nul) + 1;
  return name;
}

bool DecodeNames(const unsigned char* at, const unsigned char* end, UpdatePlan* plan) {
  for (int32_t i = 0; i < plan->folderCount; ++i) {
    plan->folders[i] = TakeName(&at, end);
    if (plan->folders[i] == nullptr || EntryNameProblem(plan->folders[i], false)) return false;
  }
  for (int32_t i = 0; i < plan->fileCount; ++i) {
    if (at == end || (*at & ~kHadOld) != 0) return false;
    plan->files[i].hadOld = (*at++ & kHadOld) != 0;
    plan->files[i].name = TakeName(&at, end);
    if (plan->files[i].name == nullptr || EntryNameProblem(plan->files[i].name, true)) {
      return false;
    }
  }
  return at == end;
}

}  // namespace

unsigned char* EncodeJournal(const UpdatePlan& plan, size_t* size) {
  size_t total = kFixedBytes + kChecksumBytes;
  for (int32_t i = 0; i < plan.folderCount; ++i) total += std::strlen(plan.folders[i]) + 1;
  for (int32_t i = 0; i < plan.fileCount; ++i) total += std::strlen(plan.files[i].name) + 2;
  unsigned char* bytes = new (std::nothrow) unsigned char[total];
  if (bytes == nullptr) return nullptr;
  std::memcpy(bytes, kMagic, sizeof kMagic);
  bytes[4] = static_cast<unsigned char>(plan.state);
  WriteLe32(bytes + 5, static_cast<uint32_t>(plan.folderCount));
  WriteLe32(bytes + 9, static_cast<uint32_t>(plan.fileCount));
  size_t used = kFixedBytes;
  for (int32_t i = 0; i < plan.folderCount; ++i) used += CopyName(bytes + used, plan.folders[i]);
  for (int32_t i = 0; i < plan.fileCount; ++i) {
    bytes[used++] = plan.files[i].hadOld ? kHadOld : 0;
    used += CopyName(bytes + used, plan.files[i].name);
  }
  WriteLe32(bytes + used, UpdateCrc(0, bytes, static_cast<int32_t>(used)));
  *size = total;
  return bytes;
}

bool DecodeJournal(const unsigned char* bytes, size_t size, UpdatePlan* plan) {
  *plan = UpdatePlan{};
  if (size < kFixedBytes + kChecksumBytes || size > 0x7FFFFFFFu) return false;
  size_t body = size - kChecksumBytes;
  if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0 ||
      UpdateCrc(0, bytes, static_cast<int32_t>(body)) != ReadLe32(bytes + body)) {
    return false;
  }
  uint32_t folders = ReadLe32(bytes + 5), files = ReadLe32(bytes + 9);
  // Every name takes at least two bytes, so no count can exceed the size.
  if ((bytes[4] != 1 && bytes[4] != 2) || folders > body || files > body) return false;
  UpdatePlan read;
  read.state = static_cast<PlanState>(bytes[4]);
  read.folderCount = static_cast<int32_t>(folders);
  read.fileCount = static_cast<int32_t>(files);
  read.folders = new (std::nothrow) const char*[folders + 1];
  read.files = new (std::nothrow) PlanFile[files + 1];
  if (read.folders == nullptr || read.files == nullptr ||
      !DecodeNames(bytes + kFixedBytes, bytes + body, &read)) {
    delete[] read.folders;
    delete[] read.files;
    return false;
  }
  *plan = read;
  return true;
}

void BackupName(int32_t index, char* out) {
  size_t used = sizeof kRunFolder - 1;
  std::memcpy(out, kRunFolder, used);
  out[used++] = '\\';
  char digits[12];
  int count = 0;
  uint32_t value = static_cast<uint32_t>(index);
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) out[used++] = digits[--count];
  out[used] = '\0';
}

bool WriteJournal(platform::InstallFolder& folder, const UpdatePlan& plan) {
  size_t size = 0;
  unsigned char* bytes = EncodeJournal(plan, &size);
  if (bytes == nullptr) return false;
  // A journal.new left by a run stopped while writing it is stale.
  platform::FolderFile* file = folder.CreateNew(kNewJournalName);
  if (file == nullptr && folder.LastFailure().kind == platform::FileError::kExists &&
      folder.Remove(kNewJournalName)) {
    file = folder.CreateNew(kNewJournalName);
  }
  bool written = file != nullptr && folder.Write(file, bytes, size) && folder.Sync(file);
  if (file != nullptr && !folder.Close(file)) written = false;
  delete[] bytes;
  if (!written) return false;
  platform::EntryInfo old;
  bool replaced = folder.Look(kJournalName, &old) &&
                  (old.kind == platform::EntryKind::kNone
                       ? folder.Rename(kNewJournalName, kJournalName)
                       : folder.Replace(kNewJournalName, kJournalName));
  return replaced && folder.SyncFolder(kRunFolder);
}
