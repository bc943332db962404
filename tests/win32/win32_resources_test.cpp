#include "platform/win32/win32_resources.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/win32/test_resources.h"

namespace {

// The test executable carries resource 107 of type "CD_ARCHIVE" made from
// this text (see test_resources.rc).
TEST(Win32ResourcesTest, FindsArchiveBytesInExecutable) {
  platform::Win32Resources resources;
  const unsigned char* bytes = nullptr;
  uint32_t size = 0;
  ASSERT_TRUE(resources.FindArchive(&bytes, &size));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), size),
            VH_TEST_ARCHIVE_TEXT);
}

}  // namespace
