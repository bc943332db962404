/*
 * Reads the planned files on several threads, which draw item indexes from one atomic counter, so
 * no two work on the same item. Failures are only flagged meanwhile and looked at after the
 * threads are joined, which keeps the reported file independent of timing.
 */
#include "tools/vhpack/pack_checksums.h"

#include <atomic>
#include <cstdio>
#include <thread>

#include "archive/update_crc.h"
#include "tools/vhpack/pack_files.h"

namespace {

constexpr size_t kReadPiece = 1 << 20;

bool ChecksumFile(PackItem& item, std::vector<unsigned char>& buffer) {
  FILE* file = OpenPackInput(item.hostPath, item.entry.size);
  if (file == nullptr) return false;
  uint64_t total = 0;
  uint32_t crc = 0;
  size_t got;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
    total += got;
    crc = UpdateCrc(crc, buffer.data(), static_cast<int32_t>(got));
  }
  // The byte count catches a file that grew or shrank after OpenPackInput compared its size.
  bool ok = std::ferror(file) == 0 && total == static_cast<uint64_t>(item.entry.size);
  std::fclose(file);
  item.entry.checksum = crc;
  return ok;
}

}  // namespace

bool ComputeChecksumsInParallel(std::vector<PackItem>& items, int workers,
                                std::string* error) {
  std::atomic<size_t> next{0};
  // One flag per item, each written by the one thread that read the file.
  std::vector<unsigned char> failed(items.size(), 0);
  auto work = [&] {
    std::vector<unsigned char> buffer(kReadPiece);
    for (size_t i; (i = next.fetch_add(1)) < items.size();) {
      if (items[i].entry.size >= 0 && !ChecksumFile(items[i], buffer)) failed[i] = 1;
    }
  };
  std::vector<std::thread> threads;
  // The calling thread works too, so one fewer is started: three for workers = 4, none for 1.
  for (int t = 1; t < workers; ++t) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < items.size(); ++i) {
    if (failed[i] != 0) {
      *error = items[i].entry.name + ": cannot read, or changed while packing";
      return false;
    }
  }
  return true;
}
