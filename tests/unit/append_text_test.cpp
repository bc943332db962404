/*
 * Checks that appending to a text in a bounded buffer cuts what does not fit, keeps the terminator
 * within the bound and returns the new length.
 */
#include "base/append_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct AppendCase {
  const char* start;
  const char* text;
  size_t size;
  const char* expected;
};

// The buffer is larger than `size` and filled with a marker: nothing may be
// written at or past `size`.
TEST(AppendTextTest, AppendsWhatFitsAndNeverWritesPastTheBound) {
  // The bound counts the terminator: "ab" and "cdef" in 5 bytes leave room for two more
  // characters, giving "abcd".
  const AppendCase cases[] = {
      {"", "", 1, ""},
      {"", "abc", 1, ""},
      {"", "abc", 4, "abc"},
      {"", "abcd", 4, "abc"},
      {"ab", "cd", 5, "abcd"},
      {"ab", "cdef", 5, "abcd"},
      {"ab", "cd", 3, "ab"},
      {"ab", "", 8, "ab"},
  };
  for (const AppendCase& c : cases) {
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    // The extra byte copies the terminator over the marker.
    std::memcpy(buffer, c.start, std::strlen(c.start) + 1);
    size_t length = AppendText(buffer, std::strlen(c.start), c.size, c.text);
    SCOPED_TRACE(std::string(c.start) + " + " + c.text + " in " + std::to_string(c.size));
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(length, std::strlen(c.expected));
    for (size_t i = c.size; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], '#') << i;
  }
}

}  // namespace
