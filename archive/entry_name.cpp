#include "archive/entry_name.h"

#include <cstring>

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsParentComponent(const char* start, const char* end) {
  return end - start == 2 && start[0] == '.' && start[1] == '.';
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Windows opens a device, not a file, for a component whose part before its
// first '.', trailing blanks dropped, is CON, PRN, AUX, NUL, CONIN$, CONOUT$,
// or COM or LPT with one digit (superscripts 1 to 3 included), in any case:
// "nul", "COM1.txt" and "Aux .dat" all name devices.
bool IsDeviceComponent(const char* start, const char* end) {
  const char* stem = start;
  while (stem != end && *stem != '.') ++stem;
  while (stem != start && stem[-1] == ' ') --stem;
  size_t length = static_cast<size_t>(stem - start);
  char text[8] = {};
  if (length < 3 || length > 7) return false;
  for (size_t i = 0; i < length; ++i) text[i] = Lower(start[i]);
  static const char* const kDevices[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  for (const char* device : kDevices) {
    if (std::strcmp(text, device) == 0) return true;
  }
  unsigned char digit = static_cast<unsigned char>(text[3]);
  bool numbered = length == 4 && ((digit >= '0' && digit <= '9') || digit == 0xB9 ||
                                  digit == 0xB2 || digit == 0xB3);
  return numbered && (std::strncmp(text, "com", 3) == 0 || std::strncmp(text, "lpt", 3) == 0);
}

}  // namespace

bool IsSafeEntryName(const char* name) {
  if (name == nullptr || name[0] == '\0' || IsSeparator(name[0])) return false;
  if (std::strchr(name, ':') != nullptr) return false;
  const char* start = name;
  for (const char* p = name;; ++p) {
    if (*p == '\0' || IsSeparator(*p)) {
      if (IsParentComponent(start, p) || IsDeviceComponent(start, p)) return false;
      if (*p == '\0') return true;
      start = p + 1;
    }
  }
}

bool IsTemporaryEntryName(const char* name) {
  size_t length = std::strlen(name);
  size_t suffix = sizeof kTempSuffix - 1;
  if (length < suffix) return false;
  for (size_t i = 0; i < suffix; ++i) {
    char c = name[length - suffix + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kTempSuffix[i]) return false;
  }
  return true;
}
