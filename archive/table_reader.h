#ifndef VARNHOLT_ARCHIVE_TABLE_READER_H
#define VARNHOLT_ARCHIVE_TABLE_READER_H

#include <cstdint>

class UpdateJob;

enum class TableResult { kLoaded, kDamaged, kNoMemory };

// With the job's decoder initialised: reads the archive's header, hands the
// decoder the compressed stream, decodes the whole directory table and loads
// it into the job, but only if it passes every check made before anything
// is written: at least 16 bytes, the magic, an entry count of at least one
// and a table size that many entries can fill (10 to 268 bytes each, below
// 2 GiB in all), the table checksum, exactly entry-count complete entries
// filling the table, every name one that EntryNameProblem accepts, and no
// file with contents when the stream ended with the table. The table is
// walked as it is decoded and refused at its first damaged entry, so that
// a damaged table costs no more memory than the sound part before it. A
// null archive is damaged. On kLoaded, *tableSize is the header's table
// size.
TableResult LoadCheckedTable(UpdateJob& job, const unsigned char* archive,
                             uint32_t size, uint32_t* tableSize);
// The opening step of every reader of the update archive: with the job's
// decoder initialised, takes the archive from the platform's resources
// (piece by piece where they offer it: its header, then the compressed
// stream from a DecoderInput; else whole from memory) and loads its
// checked table as LoadCheckedTable does.
TableResult LoadArchiveTable(UpdateJob& job, uint32_t* tableSize);

#endif
