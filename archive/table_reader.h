#ifndef VARNHOLT_ARCHIVE_TABLE_READER_H
#define VARNHOLT_ARCHIVE_TABLE_READER_H

#include <cstdint>

class UpdateJob;

enum class TableResult { kLoaded, kDamaged, kNoMemory };

// With the job's decoder initialised: reads the archive's header, hands the
// decoder the compressed stream, decodes the whole directory table and loads
// it into the job, but only if it passes every check made before anything
// is written: at least 16 bytes, the magic, the table checksum, exactly
// entry-count complete entries filling the table, every name safe and none
// ending in the temporary suffix, and no
// file with contents when the stream ended with the table. A null archive
// is damaged. On kLoaded, *tableSize is the header's table size.
TableResult LoadCheckedTable(UpdateJob& job, const unsigned char* archive,
                             uint32_t size, uint32_t* tableSize);

#endif
