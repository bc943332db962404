#include "platform/win32/win32_registry.h"

#include <windows.h>

#include <cstring>
#include <new>

namespace platform {

namespace {

// The value's data may lack its terminator. Text without one is accepted
// only when there is room to add it; then it is added.
bool TerminatedInBuffer(char* buffer, DWORD length, unsigned size) {
  if (std::memchr(buffer, '\0', length) != nullptr) return true;
  if (length >= size) return false;
  buffer[length] = '\0';
  return true;
}

// Expands the environment variables of `text` in place, within `size`
// bytes; false when the result does not fit.
bool ExpandInPlace(char* text, unsigned size) {
  char* expanded = new (std::nothrow) char[size];
  if (expanded == nullptr) return false;
  DWORD needed = ExpandEnvironmentStringsA(text, expanded, size);
  bool fits = needed != 0 && needed <= size;
  if (fits) std::memcpy(text, expanded, needed);
  delete[] expanded;
  return fits;
}

}  // namespace

bool Win32Registry::ReadMachineString(const char* key, const char* valueName,
                                      char* buffer, unsigned size) {
  if (size == 0) return false;
  // Read access only: the updater never writes the registry, and a process
  // without administrator rights is refused any wider access to this root.
  HKEY opened;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, &opened) !=
      ERROR_SUCCESS) {
    return false;
  }
  DWORD type = REG_NONE;
  DWORD length = size;
  LONG read = RegQueryValueExA(opened, valueName, nullptr, &type,
                               reinterpret_cast<BYTE*>(buffer), &length);
  RegCloseKey(opened);
  if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return false;
  }
  if (!TerminatedInBuffer(buffer, length, size)) return false;
  return type == REG_SZ || ExpandInPlace(buffer, size);
}

}  // namespace platform
