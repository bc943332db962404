// Faults that only the Win32 tables see: registry values of every type and
// length, and files that another program holds open.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_registry.h"
#include "tests/win32/temp_folder.h"

namespace {

// A key of this test's own under HKEY_LOCAL_MACHINE, removed at the end.
class RegistryValueFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[96];
    std::snprintf(name, sizeof name, "SOFTWARE\\VarnholtUpdaterFaults\\run-%lu",
                  GetCurrentProcessId());
    keyName = name;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    RegCloseKey(key);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, keyName.c_str());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\VarnholtUpdaterFaults");
  }

  platform::Win32Registry registry;
  std::string keyName;
  HKEY key = nullptr;
};

// The reader's buffer has guard bytes on both sides; whatever the value,
// nothing outside the buffer is written, and a value is taken only when it
// is a string whose text and terminator fit.
TEST_F(RegistryValueFaultTest, EveryTypeAndLengthIsReadOrRefusedWithinTheBuffer) {
  const DWORD types[] = {REG_NONE, REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD,
                         REG_DWORD_BIG_ENDIAN, REG_LINK, REG_MULTI_SZ, REG_QWORD};
  const size_t lengths[] = {0, 1, 2, 8, 100, 258, 259, 260, 261, 1000, 70000};
  constexpr unsigned kSize = 260;
  constexpr size_t kGuard = 64;
  for (DWORD type : types) {
    for (size_t length : lengths) {
      for (bool terminated : {true, false}) {
        SCOPED_TRACE("type " + std::to_string(type) + ", " + std::to_string(length) +
                     " characters" + (terminated ? ", terminated" : ""));
        std::string text(length, 'p');
        for (size_t i = 3; i < length; i += 40) text[i] = '\\';
        std::vector<unsigned char> data(text.begin(), text.end());
        if (terminated) data.push_back(0);
        ASSERT_EQ(RegSetValueExA(key, "DisplayDevice", 0, type, data.data(),
                                 static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
        std::vector<char> block(kGuard + kSize + kGuard, '#');
        char* buffer = block.data() + kGuard;
        bool read = registry.ReadMachineString(keyName.c_str(), "DisplayDevice", buffer, kSize);
        for (size_t i = 0; i < kGuard; ++i) {
          ASSERT_EQ(block[i], '#') << "written before the buffer";
          ASSERT_EQ(block[kGuard + kSize + i], '#') << "written after the buffer";
        }
        bool isString = type == REG_SZ || type == REG_EXPAND_SZ;
        bool fits = length + 1 <= kSize;
        EXPECT_EQ(read, isString && fits);
        if (read) {
          EXPECT_EQ(std::string(buffer), text);
        }
      }
    }
  }
}

// A file that another program holds open without sharing is reported as
// busy, so that the extraction tries it again; a refusal of another kind is
// not. (Wine answers a replacement of the held file with access denied,
// so only its removal is checked here.)
TEST(BusyFileFaultTest, AFileHeldWithoutSharingIsBusyAReadOnlyOneIsNot) {
  TempFolder temp;
  platform::Win32FileSystem files;
  const std::string held = temp / "held.dat", readOnly = temp / "readonly.dat";
  ASSERT_TRUE(WriteWholeFile(held, "held"));
  ASSERT_TRUE(WriteWholeFile(temp / "fresh.dat", "new"));
  ASSERT_TRUE(WriteWholeFile(readOnly, "old"));
  ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
  platform::FileFailure failure;
  std::unique_ptr<platform::InstallFolder> folder(files.HoldFolder(temp.Path().c_str(), &failure));
  ASSERT_NE(folder, nullptr);
  HANDLE handle = CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(folder->Remove("held.dat"));
  EXPECT_EQ(folder->LastFailure().kind, platform::FileError::kBusy);

  EXPECT_FALSE(folder->Replace("fresh.dat", "readonly.dat"));
  EXPECT_EQ(folder->LastFailure().kind, platform::FileError::kReadOnly);
  EXPECT_EQ(folder->CreateNew("no such folder\\x.dat"), nullptr);
  EXPECT_EQ(folder->LastFailure().kind, platform::FileError::kNotFound);

  CloseHandle(handle);
  EXPECT_TRUE(folder->Replace("fresh.dat", "held.dat")) << "free again once the other program let go";
  EXPECT_EQ(ReadWholeFile(held), "new");
  folder.reset();
  SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
