#include "archive/update_crc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "tests/unit/noise_bytes.h"

namespace {

TEST(UpdateCrc, CheckValues) {
  struct Case {
    const char* text;
    uint32_t expected;
  } cases[] = {
      {"123456789", 0x89A1897Fu},
      {"abc", 0x2C17398Cu},
      {"", 0u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpdateCrc(0, c.text, static_cast<int32_t>(std::strlen(c.text))),
              c.expected)
        << c.text;
  }
}

TEST(UpdateCrc, ChainedCallsEqualOneCall) {
  uint32_t ab = UpdateCrc(0, "ab", 2);
  EXPECT_EQ(UpdateCrc(ab, "c", 1), 0x2C17398Cu);
}

TEST(UpdateCrc, NonPositiveCountKeepsRunningValue) {
  EXPECT_EQ(UpdateCrc(0x12345678u, "abc", 0), 0x12345678u);
  EXPECT_EQ(UpdateCrc(0x12345678u, "abc", -5), 0x12345678u);
}

TEST(UpdateCrc, TableEntriesFromSingleBytes) {
  // A one-byte checksum from 0 is the table entry for that byte.
  const unsigned char one = 1, last = 255;
  EXPECT_EQ(UpdateCrc(0, &one, 1), 0x04C11DB7u);
  EXPECT_EQ(UpdateCrc(0, &last, 1), 0xB1F740B4u);
}

}  // namespace

namespace {

// Known answers over lengths around the runs that are checksummed several
// bytes at a time, computed bit by bit elsewhere; byte i is (i * 7 + 3).
TEST(UpdateCrc, LongInputsMatchKnownAnswers) {
  std::vector<unsigned char> bytes(10241);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
  struct Case {
    int32_t length;
    uint32_t expected;
  } cases[] = {
      {2047, 0x30DC14B7u}, {2048, 0xB492BCFDu},  {2049, 0x31C5207Bu},
      {4096, 0x065BE434u}, {10240, 0x70B06AC7u}, {10241, 0x5D9DFC3Eu},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpdateCrc(0, bytes.data(), c.length), c.expected) << c.length;
  }
  uint32_t whole = UpdateCrc(0x12345678u, bytes.data(), 10241);
  uint32_t split = UpdateCrc(UpdateCrc(0x12345678u, bytes.data(), 3000), bytes.data() + 3000, 7241);
  EXPECT_EQ(whole, 0x7F8A4C32u);
  EXPECT_EQ(split, 0x7F8A4C32u);
}

}  // namespace

namespace {

// The checksum one table look-up per byte, as the definition steps it.
uint32_t OneTableCrc(uint32_t crc, const unsigned char* p, size_t count) {
  uint32_t table[256];
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t value = i << 24;
    for (int bit = 0; bit < 8; ++bit) {
      value = (value & 0x80000000u) ? (value << 1) ^ 0x04C11DB7u : value << 1;
    }
    table[i] = value;
  }
  for (size_t i = 0; i < count; ++i) crc = table[(crc >> 24) ^ p[i]] ^ (crc << 8);
  return crc;
}

// Every length through two runs of the two lanes and a tail of eight-byte
// steps and single bytes, at every alignment of the eight-byte steps, from
// two start values; then lengths of whole pieces and beyond.
TEST(UpdateCrc, EqualsOneTableFormOverLengthsAndAlignments) {
  const std::vector<unsigned char> bytes = NoiseBytes(3 * 10240 + 16, 0x5EEDu);
  for (size_t offset = 0; offset < 8; ++offset) {
    for (size_t length = 0; length <= 2 * 1024 + 24; ++length) {
      for (uint32_t start : {0u, 0xC0FFEE11u}) {
        ASSERT_EQ(UpdateCrc(start, bytes.data() + offset, static_cast<int32_t>(length)),
                  OneTableCrc(start, bytes.data() + offset, length))
            << "offset " << offset << ", length " << length << ", start " << start;
      }
    }
  }
  for (size_t length : {4095u, 10240u, 10247u, 3u * 10240u + 9u}) {
    EXPECT_EQ(UpdateCrc(0x89A1897Fu, bytes.data() + 3, static_cast<int32_t>(length)),
              OneTableCrc(0x89A1897Fu, bytes.data() + 3, length))
        << length;
  }
}

struct FirstUse {
  const unsigned char* bytes;
  int32_t count;
  uint32_t result;
};

void ChecksumOnThread(void* argument) {
  FirstUse* use = static_cast<FirstUse*>(argument);
  use->result = UpdateCrc(0, use->bytes, use->count);
}

// The first calls of a process, from several threads at once (vhpack create
// checksums on every worker): each gets the right value whichever of them
// builds the slice tables. Run alone in its process by CTest; a race shows
// under ThreadSanitizer.
TEST(UpdateCrc, FirstCallsFromSeveralThreads) {
  const std::vector<unsigned char> bytes = NoiseBytes(64 * 1024, 0xF1257u);
  const uint32_t expected = OneTableCrc(0, bytes.data(), bytes.size());
  platform::Threads& threads = *platform::NativePlatform().threads;
  FirstUse uses[8];
  platform::Thread* started[8];
  for (int i = 0; i < 8; ++i) {
    uses[i] = FirstUse{bytes.data(), static_cast<int32_t>(bytes.size()), 0};
    started[i] = threads.StartJoinable(ChecksumOnThread, &uses[i]);
    EXPECT_NE(started[i], nullptr) << i;
  }
  for (int i = 0; i < 8; ++i) {
    if (started[i] == nullptr) continue;
    started[i]->Join();
    delete started[i];
    EXPECT_EQ(uses[i].result, expected) << i;
  }
}

}  // namespace
