#ifndef VARNHOLT_ARCHIVE_UPDATE_CRC_H
#define VARNHOLT_ARCHIVE_UPDATE_CRC_H

#include <cstdint>

// The archive's 32-bit checksum: polynomial 0x04C11DB7, most significant bit
// first, no reflection, start 0, no final inversion. Pass 0 to begin; feeding
// bytes A and then B from that result equals one call over A followed by B.
// A count of 0 or less returns `crc` unchanged.
uint32_t UpdateCrc(uint32_t crc, const void* bytes, int32_t count);

#endif
