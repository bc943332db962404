#ifndef VARNHOLT_ARCHIVE_TABLE_READER_H
#define VARNHOLT_ARCHIVE_TABLE_READER_H

#include <cstdint>

class UpdateJob;

// What opening the update archive came to. kLoaded: the archive is open.
enum class TableResult { kLoaded, kDamaged, kNoMemory, kDecoderUnavailable };

// The one way into the update archive, for every reader of it: initialises
// the job's decoder, reads the archive's header, hands the decoder the
// compressed stream and decodes the whole directory table, and loads it
// into the job, but only if it passes every check made before anything is
// written: at least 16 bytes, the magic, an entry count of at least one
// and a table size that many entries can fill (10 to 268 bytes each, below
// 2 GiB in all), the table checksum, exactly entry-count complete entries
// filling the table, every name one that EntryNameProblem accepts, and no
// file with contents when the stream ended with the table. The table is
// walked as it is decoded and refused at its first damaged entry, so that
// a damaged table costs no more memory than the sound part before it.
//
// On kLoaded the job holds the checked entries, *tableSize is the header's
// table size and the decoder stands at the first byte after the table,
// until CloseArchive. On anything else the job holds no entries and its
// decoder is ended (kDecoderUnavailable: no decoder, or it would not
// start or work; kNoMemory: memory ran out on the way, the decoder's own
// included; kDamaged: the archive is not sound). Decoder workers set before
// the call are kept.
//
// This form takes the archive from the platform's resources (piece by
// piece where they offer it: its header, then the compressed stream from a
// DecoderInput; else whole from memory).
TableResult OpenArchive(UpdateJob& job, uint32_t* tableSize);
// This form takes the archive whole from memory; a null archive is
// damaged. The bytes must outlive the open archive.
TableResult OpenArchive(UpdateJob& job, const unsigned char* archive, uint32_t size,
                        uint32_t* tableSize);
// Ends the decoder of an archive that OpenArchive opened; the entries stay
// with the job.
void CloseArchive(UpdateJob& job);

#endif
