#include "archive/update_crc.h"

namespace {

struct CrcTable {
  uint32_t entry[256];
};

CrcTable BuildCrcTable() {
  CrcTable table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t value = i << 24;
    for (int bit = 0; bit < 8; ++bit) {
      value = (value & 0x80000000u) ? (value << 1) ^ 0x04C11DB7u : value << 1;
    }
    table.entry[i] = value;
  }
  return table;
}

}  // namespace

uint32_t UpdateCrc(uint32_t crc, const void* bytes, int32_t count) {
  // Built on the first call; the language makes that first build thread-safe.
  static const CrcTable table = BuildCrcTable();
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  for (int32_t i = 0; i < count; ++i) {
    crc = table.entry[(crc >> 24) ^ p[i]] ^ (crc << 8);
  }
  return crc;
}
