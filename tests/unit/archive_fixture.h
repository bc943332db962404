// Builds small archives in memory and runs the extraction into a fresh
// temporary folder, with the dialog's controls recorded.
#ifndef VARNHOLT_TESTS_UNIT_ARCHIVE_FIXTURE_H
#define VARNHOLT_TESTS_UNIT_ARCHIVE_FIXTURE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "archive/update_job.h"
#include "platform/doubles/faulty_file_system.h"
#include "platform/doubles/recording_dialogs.h"
#include "platform/memory_resources.h"
#include "platform/platform.h"

struct FixtureEntry {
  std::string name;  // as stored, '\' separated
  bool isFolder;
  std::string contents;
};

FixtureEntry Folder(const std::string& name);
FixtureEntry File(const std::string& name, const std::string& contents);

// A valid archive of these entries, in this order, its stream of bzip2
// blocks of `level` (1: 100 kB).
std::vector<unsigned char> BuildArchive(const std::vector<FixtureEntry>& entries,
                                        int level = 1);
// An archive with this header and this decoded stream, valid or not.
std::vector<unsigned char> BuildRawArchive(uint32_t magic, int32_t count,
                                           uint32_t tableSize, uint32_t tableChecksum,
                                           const std::string& decoded);
// An archive of this table, whose sizes and checksums need not be true,
// followed in its stream by `contents`; the header's count, table size and
// table checksum are the table's own.
std::vector<unsigned char> BuildArchiveWithTable(const std::vector<WriterEntry>& table,
                                                 const std::string& contents);
// The decoded stream of a valid archive: table, then contents.
std::string DecodedStream(const std::vector<FixtureEntry>& entries);
// Deterministic bytes of little compressibility.
std::string NoiseBytes(size_t count, uint32_t seed);

class ExtractionTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs one extraction of `archive` below the temporary folder.
  void Extract(const std::vector<unsigned char>& archive);
  // Runs the extraction with the archive resource missing.
  void ExtractWithoutArchive();

  std::string Line1() const { return dialogs_.Text(kStatusLine1Id); }
  std::string Line2() const { return dialogs_.Text(kStatusLine2Id); }
  std::filesystem::path Dest(const std::string& stored) const;
  std::string ReadDest(const std::string& stored) const;
  void WriteDest(const std::string& stored, const std::string& contents) const;
  // Every file and folder below the temporary folder, as stored names.
  std::vector<std::string> DestTree() const;
  // Checks that every file of `entries` present below the folder has its
  // contents, and that no temporary file is left.
  void ExpectNoDamagedFile(const std::vector<FixtureEntry>& entries) const;

  std::filesystem::path root_;
  std::filesystem::path previousFolder_;
  platform::Platform previous_{};
  std::unique_ptr<platform::FaultyFileSystem> files_;
  platform::RecordingDialogs dialogs_;
  platform::MemoryResources resources_;
  std::unique_ptr<UpdateJob> job_;
};

#endif
