#ifndef VARNHOLT_ARCHIVE_UPDATE_JOB_H
#define VARNHOLT_ARCHIVE_UPDATE_JOB_H

#include <cstdint>

#include "archive/archive_entry.h"

struct DecoderStream;

// The update archive of one run, as the table reader opens it: its decoder
// stream and its checked entry table, both owned. Only OpenArchive
// (table_reader.h) fills it; the extraction and the checks before it read
// it.
class UpdateJob {
 public:
  UpdateJob();
  ~UpdateJob();
  UpdateJob(const UpdateJob&) = delete;
  UpdateJob& operator=(const UpdateJob&) = delete;

  // Replaces the entry table with `count` entries read from a decoded table
  // of `tableSize` bytes. Never reads past the table: entries that do not
  // fit stay empty.
  void LoadEntryTable(const unsigned char* table, int32_t count,
                      uint32_t tableSize);

  DecoderStream* stream;  // null only when memory ran out at construction
  int32_t entryCount = 0;
  ArchiveEntry* entries = nullptr;

 private:
  void DestroyEntryTable();
};

#endif
