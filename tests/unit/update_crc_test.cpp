#include "archive/update_crc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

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
