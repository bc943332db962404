// The updater's whole process, which its entry WinMain runs: the
// running-copy test, the window class, the one run. Returns the exit
// status, 0 on every path.
#ifndef VARNHOLT_SHELL_WIN32_UPDATER_PROCESS_H
#define VARNHOLT_SHELL_WIN32_UPDATER_PROCESS_H

#include <windows.h>

int RunUpdaterProcess(HINSTANCE instance);

#endif
