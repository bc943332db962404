#include "archive/update_crc.h"

namespace {

// Runs of four lanes of this many bytes are checksummed lane by lane at
// once (see UpdateCrc).
constexpr int32_t kLane = 512;

struct CrcTables {
  // The 256-entry table: entry i is the register after feeding byte i to a
  // register of 0.
  uint32_t entry[256];
  // Entry b is a register holding only bit b, moved on over kLane zero
  // bytes.
  uint32_t skipLane[32];
};

uint32_t Bytewise(const CrcTables& t, uint32_t crc, const unsigned char* p,
                  int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    crc = t.entry[(crc >> 24) ^ p[i]] ^ (crc << 8);
  }
  return crc;
}

// The register moved on over kLane zero bytes. The step is linear, so this
// is the XOR of the images of the register's set bits.
uint32_t SkipLane(const CrcTables& t, uint32_t crc) {
  uint32_t moved = 0;
  for (int bit = 0; bit < 32; ++bit) {
    moved ^= t.skipLane[bit] & (0u - ((crc >> bit) & 1u));
  }
  return moved;
}

// The tables, computed by the compiler: constant data in the program, with
// nothing to build at run time and so nothing for threads to race on.
constexpr CrcTables BuildCrcTables() {
  CrcTables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t value = i << 24;
    for (int bit = 0; bit < 8; ++bit) {
      value = (value & 0x80000000u) ? (value << 1) ^ 0x04C11DB7u : value << 1;
    }
    t.entry[i] = value;
  }
  for (int bit = 0; bit < 32; ++bit) {
    uint32_t value = 1u << bit;
    for (int32_t i = 0; i < kLane; ++i) value = t.entry[value >> 24] ^ (value << 8);
    t.skipLane[bit] = value;
  }
  return t;
}

constexpr CrcTables tables = BuildCrcTables();

// Known answers: the first entries of the table, and the last one.
static_assert(tables.entry[1] == 0x04C11DB7u && tables.entry[2] == 0x09823B6Eu &&
                  tables.entry[255] == 0xB1F740B4u,
              "checksum table");

}  // namespace

// One table look-up, two shifts and two XORs per byte, as the definition
// says. Each byte's look-up waits on the one before, so a single register
// leaves the processor idle most of the time; four registers over four
// lanes of a run keep it busy. The second to fourth lanes start from 0, and
// since the checksum of A then B is the checksum of A moved on over |B| zero
// bytes XOR the checksum of B from 0, the lanes are joined with SkipLane.
uint32_t UpdateCrc(uint32_t crc, const void* bytes, int32_t count) {
  const CrcTables& t = tables;
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  for (; count >= 4 * kLane; count -= 4 * kLane, p += 4 * kLane) {
    uint32_t a = crc, b = 0, c = 0, d = 0;
    for (int32_t i = 0; i < kLane; ++i) {
      a = t.entry[(a >> 24) ^ p[i]] ^ (a << 8);
      b = t.entry[(b >> 24) ^ p[i + kLane]] ^ (b << 8);
      c = t.entry[(c >> 24) ^ p[i + 2 * kLane]] ^ (c << 8);
      d = t.entry[(d >> 24) ^ p[i + 3 * kLane]] ^ (d << 8);
    }
    crc = SkipLane(t, SkipLane(t, SkipLane(t, a) ^ b) ^ c) ^ d;
  }
  return Bytewise(t, crc, p, count);
}
