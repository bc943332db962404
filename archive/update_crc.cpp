#include "archive/update_crc.h"

#include <atomic>

namespace {

// Runs of two lanes of this many bytes are checksummed lane by lane at
// once (see UpdateCrc).
constexpr int32_t kLane = 512;
// Bytes taken per step through the slice tables.
constexpr int32_t kSlice = 8;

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

// The small tables, computed by the compiler: constant data in the program.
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

// The slice tables: slice[k][i] is the register after feeding byte i and
// then k + 1 zero bytes to a register of 0. 7 KiB, built by the first call
// that finds them missing rather than stored in the program, so that the
// updater's file stays small. Named into .bss: with a section of its own
// per variable (-fdata-sections) the Windows compiler would put these
// zeros in a data section, bytes of the file.
#if defined(__GNUC__)
__attribute__((section(".bss")))
#endif
uint32_t slice[kSlice - 1][256];

// kUnbuilt, then kBuilding while one thread writes the slice tables, then
// kBuilt once every entry is written. Only the thread that moved the state
// from kUnbuilt writes them; no thread reads them before it sees kBuilt.
enum SliceState : int { kUnbuilt, kBuilding, kBuilt };
std::atomic<int> sliceState{kUnbuilt};

void BuildSlices() {
  for (int i = 0; i < 256; ++i) {
    uint32_t value = tables.entry[i];
    for (int k = 0; k < kSlice - 1; ++k) {
      value = tables.entry[value >> 24] ^ (value << 8);
      slice[k][i] = value;
    }
  }
}

// Are the slice tables there to read? Builds them if no thread has begun
// to; false while another thread is still building them.
bool SlicesReady() {
  int state = sliceState.load(std::memory_order_acquire);
  if (state == kBuilt) return true;
  if (state != kUnbuilt ||
      !sliceState.compare_exchange_strong(state, kBuilding, std::memory_order_acquire)) {
    return false;
  }
  BuildSlices();
  sliceState.store(kBuilt, std::memory_order_release);
  return true;
}

// The register after eight more bytes: the first four XORed into it as the
// definition would feed them, then each of the eight bytes looked up in
// the slice that moves it on over the bytes after it.
uint32_t Step8(uint32_t crc, const unsigned char* p) {
  crc ^= static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
  return slice[6][crc >> 24] ^ slice[5][(crc >> 16) & 0xFFu] ^ slice[4][(crc >> 8) & 0xFFu] ^
         slice[3][crc & 0xFFu] ^ slice[2][p[4]] ^ slice[1][p[5]] ^ slice[0][p[6]] ^
         tables.entry[p[7]];
}

}  // namespace

// Eight bytes per step through the slice tables. Each step's look-ups wait
// on the step before, so a single register leaves the processor idle part
// of the time; two registers over two lanes of a run keep it busy. The
// second lane starts from 0, and since the checksum of A then B is the
// checksum of A moved on over |B| zero bytes XOR the checksum of B from 0,
// the lanes are joined with SkipLane. The last bytes, and every byte while
// another thread builds the slice tables, go one table look-up at a time.
uint32_t UpdateCrc(uint32_t crc, const void* bytes, int32_t count) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  if (count >= kSlice && SlicesReady()) {
    for (; count >= 2 * kLane; count -= 2 * kLane, p += 2 * kLane) {
      uint32_t a = crc, b = 0;
      for (int32_t i = 0; i < kLane; i += kSlice) {
        a = Step8(a, p + i);
        b = Step8(b, p + kLane + i);
      }
      crc = SkipLane(tables, a) ^ b;
    }
    for (; count >= kSlice; count -= kSlice, p += kSlice) crc = Step8(crc, p);
  }
  return Bytewise(tables, crc, p, count);
}
