/*
 * Checks how a string read from the registry copes with the value's type, length and terminator,
 * using real values under HKEY_LOCAL_MACHINE. The fixture makes a key before each test; the test
 * writes raw bytes through the open handle, then reads them back by key path through the class
 * under test. Creating the key needs write access to the machine hive, so without it SetUp fails
 * and the test body does not run.
 */
#include "platform/win32/win32_registry.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A key of this test's own under HKEY_LOCAL_MACHINE, removed at the end.
class Win32RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[96];
    // The process id keeps test processes that run at the same time out of each other's key.
    std::snprintf(name, sizeof name, "SOFTWARE\\VarnholtUpdaterTests\\run-%lu",
                  GetCurrentProcessId());
    keyName = name;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, nullptr,
                              0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    RegCloseKey(key);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, keyName.c_str());
    // RegDeleteKeyA refuses a key that has subkeys, so the shared parent stays while another run
    // still has its key there.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\VarnholtUpdaterTests");
  }

  void Set(const char* value, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(RegSetValueExA(key, value, 0, type,
                             static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
  }
  void SetText(const char* value, DWORD type, const char* text) {
    // The + 1 stores the terminator too.
    Set(value, type, text, static_cast<DWORD>(std::strlen(text) + 1));
  }
  bool Read(const char* value, char* buffer, unsigned size) {
    return registry.ReadMachineString(keyName.c_str(), value, buffer, size);
  }

  platform::Win32Registry registry;
  std::string keyName;
  HKEY key = nullptr;
};

TEST_F(Win32RegistryTest, ReadsStringValue) {
  SetText("DisplayDevice", REG_SZ, "C:\\Games\\Varnholt");
  char buffer[260];
  ASSERT_TRUE(Read("DisplayDevice", buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "C:\\Games\\Varnholt");
}

TEST_F(Win32RegistryTest, ExpandsExpandableString) {
  SetText("DisplayDevice", REG_EXPAND_SZ, "%SystemRoot%\\Games");
  char root[MAX_PATH];
  DWORD length = GetEnvironmentVariableA("SystemRoot", root, sizeof root);
  ASSERT_GT(length, 0u);
  // On a short buffer the call returns the size it needs, so a smaller length proves that root was
  // filled.
  ASSERT_LT(length, sizeof root);
  char buffer[260];
  ASSERT_TRUE(Read("DisplayDevice", buffer, sizeof buffer));
  EXPECT_EQ(std::string(buffer), std::string(root) + "\\Games");
}

TEST_F(Win32RegistryTest, RefusesExpansionThatOverflowsBuffer) {
  // The stored text fits the buffer; its expansion does not.
  ASSERT_TRUE(SetEnvironmentVariableA("VH_TEST_FOLDER",
                                      "C:\\Games\\Orvessa\\Varnholt\\Data"));
  // 16 characters and a terminator fit in 20 bytes; the expansion needs 31.
  SetText("DisplayDevice", REG_EXPAND_SZ, "%VH_TEST_FOLDER%");
  char buffer[20];
  EXPECT_FALSE(Read("DisplayDevice", buffer, sizeof buffer));
  SetEnvironmentVariableA("VH_TEST_FOLDER", nullptr);
}

TEST_F(Win32RegistryTest, RefusesValueThatIsNoString) {
  const DWORD number = 42;
  Set("DisplayDevice", REG_DWORD, &number, sizeof number);
  // These four bytes are terminated text, so only the type can be the ground for refusal.
  Set("Bytes", REG_BINARY, "C:\\", 4);
  char buffer[260];
  EXPECT_FALSE(Read("DisplayDevice", buffer, sizeof buffer));
  EXPECT_FALSE(Read("Bytes", buffer, sizeof buffer));
}

TEST_F(Win32RegistryTest, RefusesUnterminatedStringThatFillsBuffer) {
  Set("DisplayDevice", REG_SZ, "C:\\Games", 8);  // no terminator
  // The eight characters fill the buffer and leave no room for a terminator.
  char buffer[8];
  EXPECT_FALSE(Read("DisplayDevice", buffer, sizeof buffer));
}

TEST_F(Win32RegistryTest, TerminatesShortUnterminatedString) {
  Set("DisplayDevice", REG_SZ, "C:\\Games", 8);  // no terminator
  char buffer[260];
  // The filler makes a missing terminator show up, where a stray zero byte could hide it.
  std::memset(buffer, '#', sizeof buffer);
  ASSERT_TRUE(Read("DisplayDevice", buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "C:\\Games");
}

TEST_F(Win32RegistryTest, RefusesStringLongerThanBuffer) {
  SetText("DisplayDevice", REG_SZ, "C:\\Games\\Varnholt");
  char buffer[10];
  EXPECT_FALSE(Read("DisplayDevice", buffer, sizeof buffer));
}

TEST_F(Win32RegistryTest, MissingValueOrKeyReadsNothing) {
  char buffer[260];
  EXPECT_FALSE(Read("DisplayDevice", buffer, sizeof buffer));
  EXPECT_FALSE(registry.ReadMachineString("SOFTWARE\\VarnholtUpdaterTests\\none",
                                          "DisplayDevice", buffer,
                                          sizeof buffer));
}

}  // namespace
