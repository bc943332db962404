// What the parallel decoder needs of a stream's layout beyond
// archive/bzip2_stream.h: the stream's end found from its last bytes alone,
// without its header (input read in chunks has its header long gone), and
// with bytes after it.
#ifndef VARNHOLT_ARCHIVE_BZIP2_BLOCKS_H
#define VARNHOLT_ARCHIVE_BZIP2_BLOCKS_H

#include <cstddef>
#include <cstdint>

// If the `size` bytes at `tail` end the way a stream ends (the end magic,
// the combined CRC, zero padding to the byte): the bit offset within `tail`
// where the end magic begins, and the combined CRC.
bool FindStreamTrailer(const unsigned char* tail, size_t size,
                       uint64_t* endMagicBit, uint32_t* combinedCrc);

// The last bit offset in [fromBit, endBit - 80] of `data` where an end
// magic begins (with room for the combined CRC after it), or `endBit` if
// there is none. Looks from the end backwards.
uint64_t FindLastEndMagic(const unsigned char* data, uint64_t fromBit, uint64_t endBit);

#endif
