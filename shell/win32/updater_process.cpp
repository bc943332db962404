// The updater's whole process. It ends at once when a copy of the updater
// already runs (bringing that copy's window forward), else it lets later
// copies do the same to it, registers the window class, marks this copy as
// running and performs the one run. The exit status is 0 on every path.
#include <windows.h>
#include <commctrl.h>

#include "platform/win32/module_instance.h"
#include "shell/run_update.h"
#include "shell/win32/updater_process.h"
#include "shell/win32/updater_window.h"

namespace {

// Libraries that load later come from the system folder only, never from
// the updater's own folder or the current one. Older systems lack the
// call; they keep their default search.
void RestrictDllSearch() {
  constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return;
  FARPROC found = GetProcAddress(kernel, "SetDefaultDllDirectories");
  if (found == nullptr) return;
  reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void (*)()>(found))(kSearchSystem32);
}

}  // namespace

int RunUpdaterProcess(HINSTANCE instance) {
  RestrictDllSearch();
  InitCommonControls();
  if (BringRunningCopyForward()) return 0;
  // A later copy, started while this one runs, may then bring this copy's
  // window to the foreground.
  AllowSetForegroundWindow(ASFW_ANY);
  if (RegisterUpdaterClass(instance) == 0) return 0;
  ModuleInstance = instance;
  HWND marker = CreateUpdaterMarker(instance);
  RunUpdate(nullptr);
  if (marker != nullptr) DestroyWindow(marker);
  return 0;
}
