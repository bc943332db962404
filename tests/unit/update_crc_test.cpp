#include "archive/update_crc.h"

#include <gtest/gtest.h>

#include <cstring>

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
