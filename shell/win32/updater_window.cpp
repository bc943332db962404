/*
 * Lets one copy of the updater find another through a window class looked up by name.
 * RegisterUpdaterClass has to succeed before CreateUpdaterMarker can make a window of the class.
 * BringRunningCopyForward must run before this copy creates its own marker, or it would find
 * itself.
 */
#include "shell/win32/updater_window.h"

#include "platform/platform.h"
#include "platform/win32/win32_handles.h"
#include "resources/resource_ids.h"

namespace {

BOOL CALLBACK TakeFirstShown(HWND window, LPARAM found) {
  if (!IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  // FALSE ends the enumeration, so a later window cannot replace this one.
  return FALSE;
}

// The first shown top-level window of the thread that owns `marker`, in the
// order the platform lists them (topmost first); null when it shows none.
HWND ShownWindowBeside(HWND marker) {
  DWORD thread = GetWindowThreadProcessId(marker, nullptr);
  HWND found = nullptr;
  // The id is 0 when the marker was destroyed after it was found.
  if (thread != 0) {
    EnumThreadWindows(thread, TakeFirstShown, reinterpret_cast<LPARAM>(&found));
  }
  return found;
}

}  // namespace

uint16_t RegisterUpdaterClass(HINSTANCE instance) {
  WNDCLASSEXA windowClass;
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(VH_ICON_APP));
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  // A system colour is given as its index plus one, which keeps index 0 apart from a null brush:
  // COLOR_MENUTEXT is 7, so 8 is stored.
  windowClass.hbrBackground =
      reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_MENUTEXT + 1));
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = kUpdaterClassName;
  windowClass.hIconSm = LoadIconA(instance, MAKEINTRESOURCEA(VH_ICON_APP));
  return RegisterClassExA(&windowClass);
}

HWND CreateUpdaterMarker(HINSTANCE instance) {
  // A pop-up without WS_VISIBLE and without size: it never appears.
  return CreateWindowExA(0, kUpdaterClassName, "", WS_POPUP, 0, 0, 0, 0,
                         nullptr, nullptr, instance, nullptr);
}

bool BringRunningCopyForward() {
  HWND found = FindWindowA(kUpdaterClassName, nullptr);
  if (found == nullptr) return false;
  HWND shown = IsWindowVisible(found) ? found : ShownWindowBeside(found);
  if (shown != nullptr) platform::Os().dialogs->RestoreWindow(platform::AsWindow(shown));
  // True even when nothing is shown, so the caller still ends.
  return true;
}
