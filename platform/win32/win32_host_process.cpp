// Processes on Windows: this one's id, whether another still runs, whose
// a folder is, and the paths removed when the console stops the program
// (Ctrl+C, Ctrl+Break, the console closing). The console's handler runs on
// a thread of its own: the watched paths sit in fixed slots written before
// they are marked in use.
#include <windows.h>
// After windows.h, which it builds on.
#include <aclapi.h>

#include <cwchar>

#include "platform/host_tool.h"
#include "platform/win32/win32_host_stop.h"
#include "platform/win32/utf8_text.h"

namespace platform {
namespace host {

namespace {

constexpr int kSlots = 16;
constexpr size_t kSlotPath = 1024;

struct Slot {
  wchar_t path[kSlotPath];
  volatile LONG used;
};

Slot slots[kSlots];
HANDLE volatile runningChild = nullptr;
bool handlerInstalled = false;

BOOL WINAPI OnConsoleStop(DWORD) {
  HANDLE child = runningChild;
  if (child != nullptr) {
    TerminateProcess(child, 1);
    // Its files close as it ends.
    WaitForSingleObject(child, 2000);
  }
  // Files first, then the folders they were in.
  for (const Slot& slot : slots) {
    if (slot.used != 0) DeleteFileW(slot.path);
  }
  for (const Slot& slot : slots) {
    if (slot.used != 0) RemoveDirectoryW(slot.path);
  }
  return FALSE;  // and the program ends as it would have
}

// The user this process runs as, in `buffer`; false if it cannot be told.
bool ProcessUser(unsigned char* buffer, DWORD size) {
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == 0) return false;
  bool ok = GetTokenInformation(token, TokenUser, buffer, size, &size) != 0;
  CloseHandle(token);
  return ok;
}

}  // namespace

void SetRunningChild(HANDLE child) { runningChild = child; }

uint64_t ProcessId() { return GetCurrentProcessId(); }

bool ProcessIsGone(uint64_t id) {
  if (id == 0 || id > 0xFFFFFFFFu) return false;
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

bool IsOwnFolder(const std::string& path) {
  std::wstring wide = WideFromUtf8(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return false;
  }
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                            nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  unsigned char user[256];
  bool ours = ProcessUser(user, sizeof user) &&
              EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user)->User.Sid) != 0;
  LocalFree(descriptor);
  return ours;
}

bool RemoveIfStopped(const std::string& path) {
  std::wstring wide = WideFromUtf8(path);
  if (wide.size() >= kSlotPath) return false;
  if (!handlerInstalled) handlerInstalled = SetConsoleCtrlHandler(OnConsoleStop, TRUE) != 0;
  int free = 0;
  while (free < kSlots && slots[free].used != 0) ++free;
  if (free == kSlots) return false;
  wmemcpy(slots[free].path, wide.c_str(), wide.size() + 1);
  InterlockedExchange(&slots[free].used, 1);
  return true;
}

void KeepIfStopped(const std::string& path) {
  std::wstring wide = WideFromUtf8(path);
  for (Slot& slot : slots) {
    if (slot.used != 0 && wide == slot.path) InterlockedExchange(&slot.used, 0);
  }
}

}  // namespace host
}  // namespace platform
