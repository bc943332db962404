// The window class "Downloadable Update" and how a running copy of the
// updater is found by the next one.
//
// A running copy owns one hidden top-level window of the class, its marker,
// which is never shown. A second copy that finds the marker brings forward
// the window that the first copy shows at that moment (its progress dialog,
// search dialog, folder browser or question), restored and activated, and
// ends. A visible window of the class that another program has open is
// itself brought forward.
#ifndef VARNHOLT_SHELL_WIN32_UPDATER_WINDOW_H
#define VARNHOLT_SHELL_WIN32_UPDATER_WINDOW_H

#include <windows.h>

#include <cstdint>

constexpr char kUpdaterClassName[] = "Downloadable Update";

// Registers the class (default window procedure, application icon 101,
// arrow cursor); the class atom, or 0 on failure.
uint16_t RegisterUpdaterClass(HINSTANCE instance);

// Creates this copy's marker window, hidden; null on failure. The class
// must be registered.
HWND CreateUpdaterMarker(HINSTANCE instance);

// True when a window of the class is open; what it stands for has then been
// brought forward.
bool BringRunningCopyForward();

#endif
