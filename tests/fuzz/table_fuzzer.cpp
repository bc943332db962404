// The table loader and every check made before anything is written
// (OpenArchive), on arbitrary archives. Besides the sanitizers'
// findings, it stops on a loaded table that the format's own rules, walked
// again here, do not allow, and on a refused table that leaves entries
// behind.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/bzip2/decoder.h"
#include "archive/table_reader.h"
#include "archive/update_job.h"
#include "fuzz_archive.h"

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "table fuzzer: %s\n", what);
  std::abort();
}

bool SafeName(const std::string& name) {
  if (name.empty() || name[0] == '\\' || name[0] == '/') return false;
  if (name.find(':') != std::string::npos) return false;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '\\' || name[i] == '/') {
      if (name.compare(start, i - start, "..") == 0 && i - start == 2) return false;
      // Windows drops a final space or full stop: "x.vhpart." is "x.vhpart".
      if (i == start || name[i - 1] == ' ' || name[i - 1] == '.') return false;
      start = i + 1;
    }
  }
  return true;
}

// What a loaded table must be: the header's count of entries, each as the
// format says, every name safe.
void CheckLoaded(const UpdateJob& job, const std::vector<unsigned char>& archive,
                 uint32_t tableSize) {
  if (archive.size() < 16 || fuzz::Le32(archive.data()) != fuzz::kMagic) Fail("bad header loaded");
  if (fuzz::Le32(&archive[8]) != tableSize) Fail("table size differs from the header");
  int32_t count = static_cast<int32_t>(fuzz::Le32(&archive[4]));
  if (job.entryCount != count) Fail("entry count differs from the header");
  if (count <= 0) Fail("a table without entries loaded");
  // Every entry takes 10 to 268 bytes.
  if (tableSize < 10ull * count || tableSize > 268ull * count) Fail("size and count disagree");
  for (int32_t i = 0; i < count; ++i) {
    const ArchiveEntry& entry = job.entries[i];
    if (entry.name == nullptr || !SafeName(entry.name)) Fail("unsafe or missing name loaded");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<unsigned char> archive = fuzz::ArchiveFromInput(data, size);
  // The loader gets exactly the archive's bytes, so that any read past them
  // is one that AddressSanitizer sees.
  std::vector<unsigned char> exact(archive);
  UpdateJob job;
  uint32_t tableSize = 0;
  TableResult result = OpenArchive(
      job, exact.empty() ? nullptr : exact.data(), static_cast<uint32_t>(exact.size()), &tableSize);
  if (result == TableResult::kLoaded) {
    CheckLoaded(job, archive, tableSize);
    CloseArchive(job);
  } else if (job.entries != nullptr) {
    Fail("a refused table left entries");
  }
  return 0;
}
