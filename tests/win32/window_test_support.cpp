/*
 * Lets window tests skip where no window can be created, find a thread's window by caption and
 * time their waits. The caption search reads each candidate through the same time-limited message
 * as a direct text read.
 */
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
  DWORD_PTR length = 0;
  if (SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                          SMTO_NORMAL, 5000, &length) == 0) {
    return std::string();
  }
  return std::string(text, length < sizeof text ? length : 0);
}

namespace {

struct CaptionSearch {
  const char* caption;
  HWND found;
};

BOOL CALLBACK MatchCaption(HWND window, LPARAM argument) {
  CaptionSearch* search = reinterpret_cast<CaptionSearch*>(argument);
  if (WindowText(window) != search->caption) return TRUE;
  search->found = window;
  // FALSE ends the enumeration, so the first match wins.
  return FALSE;
}

}  // namespace

HWND FindThreadWindow(DWORD thread, const char* caption) {
  CaptionSearch search = {caption, nullptr};
  EnumThreadWindows(thread, MatchCaption, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool DeadlinePassed(DWORD deadline) {
  // The signed difference survives the tick counter's wrap: deadline 0xFFFFFFF0 and tick 0x10 give
  // 32, so it has passed. Deadlines must lie less than 2^31 ms away.
  return static_cast<LONG>(GetTickCount() - deadline) >= 0;
}
