/*
 * Checks the registration of the updater's window class and the search that finds a running copy
 * by it and brings its window forward. The test process plays both copies: it creates the windows
 * and then searches for them. Each fixture unregisters the class afterwards, because a second
 * registration in the same process fails and would break the next test.
 */
#include "shell/win32/updater_window.h"

#include <vector>

#include "resources/resource_ids.h"
#include "tests/win32/window_test_support.h"

namespace {

class UpdaterClassTest : public ::testing::Test {
 protected:
  void TearDown() override { UnregisterClassA(kUpdaterClassName, instance); }
  HINSTANCE instance = GetModuleHandleA(nullptr);
};

TEST_F(UpdaterClassTest, RegistersClassWithItsExactFields) {
  ASSERT_NE(RegisterUpdaterClass(instance), 0);
  WNDCLASSEXA found = {};
  found.cbSize = sizeof found;
  ASSERT_TRUE(GetClassInfoExA(instance, kUpdaterClassName, &found));
  EXPECT_EQ(found.style, static_cast<UINT>(CS_HREDRAW | CS_VREDRAW));
  EXPECT_EQ(found.lpfnWndProc, DefWindowProcA);
  EXPECT_EQ(found.cbClsExtra, 0);
  EXPECT_EQ(found.cbWndExtra, 0);
  EXPECT_EQ(found.hInstance, instance);
  HICON icon = LoadIconA(instance, MAKEINTRESOURCEA(VH_ICON_APP));
  ASSERT_NE(icon, nullptr);
  // LoadIconA returns a shared handle, so loading the same icon again gives an equal one.
  EXPECT_EQ(found.hIcon, icon);
  EXPECT_EQ(found.hCursor, LoadCursorA(nullptr, IDC_ARROW));
  EXPECT_EQ(reinterpret_cast<INT_PTR>(found.hbrBackground), 8);
  EXPECT_EQ(found.lpszMenuName, nullptr);
}

TEST_F(UpdaterClassTest, SecondRegistrationInProcessFails) {
  ASSERT_NE(RegisterUpdaterClass(instance), 0);
  EXPECT_EQ(RegisterUpdaterClass(instance), 0);
}

class RunningCopyTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // A skip in the base SetUp only returns from that function, so it has to be asked for here.
    if (IsSkipped()) return;
    // The search covers the whole desktop, so the window of a real updater would be found in place
    // of the test's own.
    ASSERT_EQ(FindWindowA(kUpdaterClassName, nullptr), nullptr)
        << "another updater runs";
    ASSERT_NE(RegisterUpdaterClass(instance), 0);
  }
  void TearDown() override {
    // Windows go before the class, which cannot be unregistered while one of its windows exists.
    for (HWND window : windows) DestroyWindow(window);
    UnregisterClassA(kUpdaterClassName, instance);
  }
  HWND Keep(HWND window) {
    if (window != nullptr) windows.push_back(window);
    return window;
  }
  // A shown top-level window such as a dialog of the running copy.
  HWND ShownWindow(const char* className) {
    HWND window = Keep(CreateWindowExA(0, className, "shown", WS_POPUP | WS_CAPTION,
                                       10, 10, 200, 100, nullptr, nullptr,
                                       instance, nullptr));
    // Starts minimised and inactive, so that both restoring it and bringing it to the front can be
    // observed.
    if (window != nullptr) ShowWindow(window, SW_SHOWMINNOACTIVE);
    return window;
  }

  HINSTANCE instance = GetModuleHandleA(nullptr);
  std::vector<HWND> windows;
};

TEST_F(RunningCopyTest, NothingRunsWithoutWindowOfClass) {
  EXPECT_FALSE(BringRunningCopyForward());
}

TEST_F(RunningCopyTest, MarkerIsFoundButNeverShown) {
  HWND marker = Keep(CreateUpdaterMarker(instance));
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(FindWindowA(kUpdaterClassName, nullptr), marker);
  EXPECT_FALSE(IsWindowVisible(marker));
  // FindWindowA sees only top-level windows, so the marker must be a child of the desktop and not
  // a message-only window.
  EXPECT_EQ(GetAncestor(marker, GA_PARENT), GetDesktopWindow());
  EXPECT_EQ(GetWindow(marker, GW_OWNER), nullptr);
  EXPECT_TRUE(BringRunningCopyForward());
  EXPECT_FALSE(IsWindowVisible(marker));
}

TEST_F(RunningCopyTest, MarkerBringsShownWindowOfItsCopyForward) {
  HWND marker = Keep(CreateUpdaterMarker(instance));
  ASSERT_NE(marker, nullptr);
  // This window has another class, so the search by class name meets only the marker and must get
  // from there to the shown window.
  HWND shown = ShownWindow("STATIC");
  ASSERT_NE(shown, nullptr);
  ASSERT_TRUE(IsIconic(shown));
  EXPECT_TRUE(BringRunningCopyForward());
  EXPECT_FALSE(IsIconic(shown));
  EXPECT_EQ(GetForegroundWindow(), shown);
  EXPECT_FALSE(IsWindowVisible(marker));
}

// No marker exists here; the window found by class is visible and is itself the one to restore.
TEST_F(RunningCopyTest, ShownWindowOfClassIsItselfBroughtForward) {
  HWND other = ShownWindow(kUpdaterClassName);
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(IsIconic(other));
  EXPECT_TRUE(BringRunningCopyForward());
  EXPECT_FALSE(IsIconic(other));
  EXPECT_EQ(GetForegroundWindow(), other);
}

}  // namespace
