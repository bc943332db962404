/*
 * Composes and copies paths around the size limit and checks both the returned answer and the
 * bytes left in the buffer. A composed path is the folder, a backslash if the folder is not empty
 * and does not already end in a slash of either kind, and the name. Both calls answer false when
 * the text and its terminator exceed kPathSize, and the tests then look for the buffer's earlier
 * contents.
 */
#include "base/path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(ComposePath, SeparatorOnlyWhereTheFolderLacksOne) {
  struct Case {
    const char* folder;
    const char* name;
    const char* expected;
  } cases[] = {
      {"C:\\", "Varnholt.exe", "C:\\Varnholt.exe"},
      {"C:\\Games", "Varnholt.exe", "C:\\Games\\Varnholt.exe"},
      {"C:\\Games/", "*", "C:\\Games/*"},
      {"C:\\Games\\", "Sub", "C:\\Games\\Sub"},
      {"", "Sub", "Sub"},
  };
  for (const Case& c : cases) {
    char out[kPathSize];
    ASSERT_TRUE(ComposePath(out, c.folder, c.name)) << c.folder;
    EXPECT_STREQ(out, c.expected) << c.folder;
  }
}

TEST(ComposePath, At259CharactersItFitsAndBeyondNothingIsWritten) {
  std::string folder = "C:\\" + std::string(250, 'f');  // 253 characters
  // The folder's 253 characters, one separator and a name of 5 make 259, which with the terminator
  // fills kPathSize; a name of 6 is one too many.
  struct Case {
    size_t nameLength;
    bool fits;
  } cases[] = {{5, true}, {6, false}, {300, false}};
  for (const Case& c : cases) {
    // Room past the buffer that the composition must never touch.
    char guarded[kPathSize + 64];
    std::memset(guarded, '#', sizeof guarded);
    std::string name(c.nameLength, 'n');
    EXPECT_EQ(ComposePath(guarded, folder.c_str(), name.c_str()), c.fits)
        << c.nameLength;
    if (c.fits) {
      EXPECT_EQ(std::string(guarded), folder + "\\" + name);
      EXPECT_EQ(std::strlen(guarded), kPathSize - 1);
    } else {
      EXPECT_EQ(guarded[0], '#') << "a path that does not fit is not begun";
    }
    for (size_t i = kPathSize; i < sizeof guarded; ++i) {
      ASSERT_EQ(guarded[i], '#') << "byte " << i << " written";
    }
  }
}

TEST(ComposePath, MayComposeIntoTheFolderItself) {
  char path[kPathSize] = "d:\\Program Files\\Pellvane\\Varnholt";
  // Output and folder are one buffer, so composing must not destroy the folder before it has been
  // used.
  ASSERT_TRUE(ComposePath(path, path, "Varnholt.exe"));
  EXPECT_STREQ(path, "d:\\Program Files\\Pellvane\\Varnholt\\Varnholt.exe");
}

TEST(CopyPath, RefusesMoreThan259Characters) {
  char out[kPathSize] = "untouched";
  std::string longest(kPathSize - 1, 'x');
  EXPECT_TRUE(CopyPath(out, longest.c_str()));
  EXPECT_EQ(std::string(out), longest);
  std::string tooLong(kPathSize, 'y');
  EXPECT_FALSE(CopyPath(out, tooLong.c_str()));
  EXPECT_EQ(std::string(out), longest);
}

}  // namespace
