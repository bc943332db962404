#include "tools/vhpack/archive_check.h"

#include <vector>

#include "archive/archive_format.h"
#include "archive/bzip2/decoder.h"
#include "archive/table_reader.h"
#include "archive/update_crc.h"
#include "archive/update_job.h"
#include "platform/platform.h"
#include "tools/vhpack/archive_file.h"
#include "tools/vhpack/cli.h"

namespace {

constexpr uint32_t kPiece = 256 * 1024;

// Opens the table with these resources in place of the platform's.
TableResult OpenWith(ArchiveFileResources& resources, UpdateJob& job) {
  platform::Platform tables = platform::Os();
  tables.resources = &resources;
  platform::Platform previous = platform::Install(tables);
  uint32_t tableSize = 0;
  TableResult result = OpenArchive(job, &tableSize);
  platform::Install(previous);
  return result;
}

// Decodes one file and compares its checksum; "" or the reason.
std::string CheckEntry(UpdateJob& job, const ArchiveEntry& entry, bool last,
                       std::vector<unsigned char>& buffer) {
  uint32_t left = static_cast<uint32_t>(entry.size);
  uint32_t crc = 0;
  while (left > 0) {
    uint32_t piece = left < kPiece ? left : kPiece;
    PieceResult result = DecodePiece(job.stream, buffer.data(), piece, nullptr, nullptr);
    left -= piece;
    bool ended = result == PieceResult::kStreamEnd;
    if (result == PieceResult::kNoMemory) return "out of memory";
    if ((result != PieceResult::kFull && !ended) || (ended && left > 0) || (ended && !last)) {
      return std::string(entry.name) + ": the stream ends or breaks before its end";
    }
    if (left == 0 && last && !ended) return "the stream goes on after the last file";
    crc = UpdateCrc(crc, buffer.data(), static_cast<int32_t>(piece));
  }
  return crc == entry.checksum ? "" : std::string(entry.name) + ": checksum mismatch";
}

// The last entry with contents, whose last byte ends the stream.
int32_t LastFile(const UpdateJob& job) {
  for (int32_t i = job.entryCount - 1; i >= 0; --i) {
    if (!job.entries[i].IsFolder() && job.entries[i].size > 0) return i;
  }
  return -1;
}

std::string CheckFiles(UpdateJob& job) {
  std::vector<unsigned char> buffer(kPiece);
  int32_t last = LastFile(job);
  if (last < 0) return "no file with contents";
  for (int32_t i = 0; i <= last; ++i) {
    const ArchiveEntry& entry = job.entries[i];
    if (entry.IsFolder()) continue;
    std::string problem = CheckEntry(job, entry, i == last, buffer);
    if (!problem.empty()) return problem;
  }
  return "";
}

}  // namespace

int CheckArchiveFile(const std::string& path, int workers, std::string* error) {
  ArchiveFile archive;
  if (!archive.Open(path, error)) return archive.Damaged() ? kExitDamaged : kExitUsage;
  UpdateJob job;
  if (job.stream == nullptr) return *error = "out of memory", kExitUsage;
  SetDecoderWorkers(job.stream, workers);
  ArchiveFileResources resources(archive);
  TableResult table = OpenWith(resources, job);
  if (table == TableResult::kDecoderUnavailable || table == TableResult::kNoMemory) {
    return *error = "out of memory", kExitUsage;
  }
  std::string problem = table == TableResult::kLoaded ? CheckFiles(job) : "its table is damaged";
  if (table == TableResult::kLoaded) CloseArchive(job);
  if (problem.empty() && archive.Failed()) problem = "the file could not be read to its end";
  if (problem.empty()) return kExitOk;
  *error = path + ": damaged: " + problem;
  return kExitDamaged;
}
