// Processes on POSIX: this one's id, whether another still runs, and the
// paths removed when a signal stops the program (SIGINT, SIGTERM, SIGHUP).
//
// The handler may only make async-signal-safe calls: the watched paths sit
// in fixed slots written before they are marked in use, and it calls
// kill, unlink, rmdir, sigaction and raise alone.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host_tool.h"
#include "platform/posix/posix_stop.h"

namespace platform {
namespace host {

namespace {

constexpr int kSlots = 16;
constexpr size_t kSlotPath = 4096;
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct Slot {
  char path[kSlotPath];
  volatile sig_atomic_t used;
};

Slot slots[kSlots];
volatile pid_t runningChild = 0;
bool handlersInstalled = false;

extern "C" void OnStopSignal(int signal) {
  pid_t child = runningChild;
  if (child > 0) kill(-child, SIGKILL);
  // Files first, then the folders they were in.
  for (const Slot& slot : slots) {
    if (slot.used != 0) unlink(slot.path);
  }
  for (const Slot& slot : slots) {
    if (slot.used != 0) rmdir(slot.path);
  }
  struct sigaction fallback;
  std::memset(&fallback, 0, sizeof fallback);
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

void InstallHandlers() {
  if (handlersInstalled) return;
  handlersInstalled = true;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnStopSignal;
  sigfillset(&action.sa_mask);
  for (int signal : kStopSignals) {
    struct sigaction previous;
    // A signal ignored when the program started (nohup) stays ignored.
    if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace

void SetRunningChild(pid_t child) { runningChild = child; }

uint64_t ProcessId() { return static_cast<uint64_t>(getpid()); }

bool ProcessIsGone(uint64_t id) {
  pid_t pid = static_cast<pid_t>(id);
  if (pid <= 0 || static_cast<uint64_t>(pid) != id) return false;
  return kill(pid, 0) != 0 && errno == ESRCH;
}

bool IsOwnFolder(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         status.st_uid == geteuid();
}

bool RemoveIfStopped(const std::string& path) {
  if (path.size() >= kSlotPath) return false;
  InstallHandlers();
  int free = 0;
  while (free < kSlots && slots[free].used != 0) ++free;
  if (free == kSlots) return false;
  std::memcpy(slots[free].path, path.c_str(), path.size() + 1);
  slots[free].used = 1;
  return true;
}

void KeepIfStopped(const std::string& path) {
  for (Slot& slot : slots) {
    if (slot.used != 0 && path == slot.path) slot.used = 0;
  }
}

}  // namespace host
}  // namespace platform
