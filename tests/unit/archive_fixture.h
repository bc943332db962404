// Builds small archives in memory and runs the extraction into a fresh
// folder held in memory, with the dialog's controls recorded.
#ifndef VARNHOLT_TESTS_UNIT_ARCHIVE_FIXTURE_H
#define VARNHOLT_TESTS_UNIT_ARCHIVE_FIXTURE_H

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "archive/extract_archive.h"
#include "archive/update_job.h"
#include "platform/doubles/faulty_file_system.h"
#include "platform/doubles/faulty_install_folder.h"
#include "platform/doubles/manual_threads.h"
#include "platform/doubles/memory_folder.h"
#include "platform/doubles/recording_dialogs.h"
#include "platform/memory_resources.h"
#include "platform/platform.h"
#include "shell/progress_report.h"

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

// The shell's report into the recorded dialog, with the outcome kept.
class RecordingReport : public ExtractReport {
 public:
  explicit RecordingReport(const std::atomic<uint8_t>& cancel) : shown_(nullptr, cancel) {}
  void Begin() override { shown_.Begin(); }
  void SetTotal(uint64_t bytes) override { shown_.SetTotal(bytes); }
  void Progress(uint64_t decoded) override { shown_.Progress(decoded); }
  void FileBegun(const char* name) override { shown_.FileBegun(name); }
  bool CancelRequested() override { return shown_.CancelRequested(); }
  bool AskRetry(const char* name, const platform::FileFailure& failure) override {
    return shown_.AskRetry(name, failure);
  }
  void End(const ExtractOutcome& outcome) override;

  DialogReport shown_;
  bool ended = false;
  ExtractResult result = ExtractResult::kComplete;
  DecodeCause cause = DecodeCause::kNone;
  platform::FileFailure failure;
  std::string entry;
};

// Runs extractions into a folder held in memory, through a faulty double,
// with the dialog's controls recorded and the shell's texts.
class ExtractionTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs one extraction of `archive` into the folder.
  void Extract(const std::vector<unsigned char>& archive);
  // Runs one extraction of what the platform's resources hold.
  void ExtractFromResources();
  // Runs the extraction with the archive resource missing.
  void ExtractWithoutArchive();
  // A fresh folder double over the same tree, as a new process has.
  void NewProcess();

  std::string Line1() const { return dialogs_.Text(kStatusLine1Id); }
  std::string Line2() const { return dialogs_.Text(kStatusLine2Id); }
  // How the last extraction ended.
  ExtractResult Result() const;
  bool ExistsDest(const std::string& stored) const;
  bool IsFolderDest(const std::string& stored) const;
  std::string ReadDest(const std::string& stored) const;
  // Writes a file, and the folders on its way.
  void WriteDest(const std::string& stored, const std::string& contents);
  void MakeDestFolder(const std::string& stored);
  // Every file and folder in the folder, as stored names, in order.
  std::vector<std::string> DestTree() const;
  // Checks that every file of `entries` present in the folder has its
  // contents, and that no temporary file is left.
  void ExpectNoDamagedFile(const std::vector<FixtureEntry>& entries) const;

  platform::Platform previous_{};
  std::unique_ptr<platform::FaultyFileSystem> files_;
  platform::RecordingDialogs dialogs_;
  platform::ManualThreads threads_;
  platform::MemoryResources resources_;
  platform::MemoryTree tree_;
  std::unique_ptr<platform::MemoryFolder> memory_;
  std::unique_ptr<platform::FaultyInstallFolder> folder_;
  std::atomic<uint8_t> cancel_{0};
  ExtractOptions options_;
  std::unique_ptr<RecordingReport> report_;
  std::unique_ptr<UpdateJob> job_;
};

#endif
