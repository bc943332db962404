#include "tests/win32/window_test_support.h"

#include <windows.h>
#include <commctrl.h>

#include "platform/win32/module_instance.h"

bool WindowsCanBeCreated() {
  HWND probe = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr,
                               nullptr, nullptr, nullptr);
  if (probe == nullptr) return false;
  DestroyWindow(probe);
  return true;
}

void WindowTest::SetUp() {
  InitCommonControls();
  ModuleInstance = GetModuleHandleA(nullptr);
  if (!WindowsCanBeCreated()) GTEST_SKIP() << "no display: windows cannot be created";
}

std::string WindowText(HWND window) {
  char text[512];
  int length = GetWindowTextA(window, text, sizeof text);
  return std::string(text, length > 0 ? length : 0);
}

HWND WaitForWindow(const char* caption, int milliseconds) {
  for (int waited = 0; waited <= milliseconds; waited += 20) {
    HWND found = FindWindowA(nullptr, caption);
    if (found != nullptr) return found;
    Sleep(20);
  }
  return nullptr;
}
