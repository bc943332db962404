// What the Windows side of the host seam shares between its files: the
// program that RunProgram runs, which a stop from the console ends first.
#ifndef VARNHOLT_PLATFORM_WIN32_WIN32_HOST_STOP_H
#define VARNHOLT_PLATFORM_WIN32_WIN32_HOST_STOP_H

#include <windows.h>

namespace platform {
namespace host {

// The program being run, or null.
void SetRunningChild(HANDLE child);

}  // namespace host
}  // namespace platform

#endif
