// The updater's entry.
#include <windows.h>

#include "shell/win32/updater_process.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // The value returned here becomes the exit status of the process.
  return RunUpdaterProcess(instance);
}
