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

// The window's text. A window of another thread is asked by a message that
// gives up after a few seconds (giving ""), so a thread that no longer
// dispatches cannot stall the one that reads.
std::string WindowText(HWND window);

// The top-level window with this caption that `thread` made, or null. Only
// the thread's own windows count: another process on the same desktop may
// show a window of the same caption.
HWND FindThreadWindow(DWORD thread, const char* caption);

// Has the GetTickCount() time `deadline` passed?
bool DeadlinePassed(DWORD deadline);

#endif
