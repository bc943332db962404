// What the POSIX side of the host seam shares between its files: the
// program that RunProgram runs, which a stop from outside ends first.
#ifndef VARNHOLT_PLATFORM_POSIX_POSIX_STOP_H
#define VARNHOLT_PLATFORM_POSIX_POSIX_STOP_H

#include <sys/types.h>

namespace platform {
namespace host {

// The process group of the program being run (its own session), or 0.
void SetRunningChild(pid_t child);

}  // namespace host
}  // namespace platform

#endif
