// The base layer's letter rules at their edges: the characters just beside
// A-Z and a-z, and bytes of the code page above ASCII, which both rules
// leave alone.
#include <gtest/gtest.h>

#include <cstring>

#include "base/ascii_case.h"
#include "base/drive_letter.h"
#include "base/dup_string.h"

namespace {

TEST(DriveIndex, BothCasesOfEveryLetterAndNothingElse) {
  for (int i = 0; i < 26; ++i) {
    EXPECT_EQ(DriveIndex(static_cast<char>('A' + i)), i);
    EXPECT_EQ(DriveIndex(static_cast<char>('a' + i)), i);
  }
  for (char c : {'@', '[', '`', '{', '0', '9', ':', '\\', '\0', '\xC4'}) {
    EXPECT_EQ(DriveIndex(c), -1) << static_cast<int>(c);
  }
}

TEST(LowerAscii, FoldsOnlyTheAsciiCapitals) {
  for (int i = 0; i < 26; ++i) {
    EXPECT_EQ(LowerAscii(static_cast<char>('A' + i)), static_cast<char>('a' + i));
    EXPECT_EQ(LowerAscii(static_cast<char>('a' + i)), static_cast<char>('a' + i));
  }
  // Code page 1252's capital A with diaeresis stays, as do the neighbours.
  for (char c : {'@', '[', '`', '{', '$', '_', '\xC4', '\xB9'}) {
    EXPECT_EQ(LowerAscii(c), c) << static_cast<int>(c);
  }
}

TEST(DupString, CopiesIntoMemoryOfItsOwnAndGivesNullForNull) {
  EXPECT_EQ(DupString(nullptr), nullptr);
  char text[] = "Data\\b.bin";
  char* copy = DupString(text);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, text);
  text[0] = 'X';
  EXPECT_STREQ(copy, "Data\\b.bin");
  delete[] copy;
  char* empty = DupString("");
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  delete[] empty;
}

}  // namespace
