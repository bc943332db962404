// Support for the tests that open windows: they need a display (under Wine,
// an X server named by DISPLAY) and are skipped without one.
#ifndef VARNHOLT_TESTS_WIN32_WINDOW_TEST_SUPPORT_H
#define VARNHOLT_TESTS_WIN32_WINDOW_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

// Can this process create windows at all?
bool WindowsCanBeCreated();

// A fixture that prepares the common controls and the module instance,
// and skips the test when no window can be created.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
};

std::string WindowText(HWND window);

// Waits up to `milliseconds` for a top-level window with this caption.
HWND WaitForWindow(const char* caption, int milliseconds);

#endif
