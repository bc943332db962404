#include "archive/entry_name.h"

#include <cstring>

#include "base/ascii_case.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Do the bytes before `end` end in the temporary suffix, in any case?
bool EndsInTempSuffix(const char* start, const char* end) {
  size_t suffix = sizeof kTempSuffix - 1;
  if (static_cast<size_t>(end - start) < suffix) return false;
  const char* tail = end - suffix;
  for (size_t i = 0; i < suffix; ++i) {
    if (LowerAscii(tail[i]) != kTempSuffix[i]) return false;
  }
  return true;
}

// Windows opens a device, not a file, for a component whose part before its
// first '.', trailing blanks dropped, is CON, PRN, AUX, NUL, CONIN$, CONOUT$,
// or COM or LPT with one digit (0 to 9, and the superscripts 1 to 3 of code
// page 1252, bytes B9, B2, B3), in any case: "nul", "COM1.txt" and
// "Aux .dat" all name devices.
bool IsDeviceComponent(const char* start, const char* end) {
  const char* stem = start;
  while (stem != end && *stem != '.') ++stem;
  while (stem != start && stem[-1] == ' ') --stem;
  size_t length = static_cast<size_t>(stem - start);
  char text[8] = {};
  if (length < 3 || length > 7) return false;
  for (size_t i = 0; i < length; ++i) text[i] = LowerAscii(start[i]);
  static const char* const kDevices[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  for (const char* device : kDevices) {
    if (std::strcmp(text, device) == 0) return true;
  }
  unsigned char digit = static_cast<unsigned char>(text[3]);
  bool numbered = length == 4 && ((digit >= '0' && digit <= '9') || digit == 0xB9 ||
                                  digit == 0xB2 || digit == 0xB3);
  return numbered && (std::strncmp(text, "com", 3) == 0 || std::strncmp(text, "lpt", 3) == 0);
}

// The problem of one component, the bytes from start to end, or null.
const char* ComponentProblem(const char* start, const char* end) {
  size_t length = static_cast<size_t>(end - start);
  if (length == 0) return "an empty component";
  for (const char* p = start; p != end; ++p) {
    if (static_cast<unsigned char>(*p) < 0x20) return "a control character";
    if (std::strchr("<>:\"|?*", *p) != nullptr) {
      return "a character Windows forbids (< > : \" | ? *)";
    }
  }
  if (length <= 2 && start[0] == '.' && start[length - 1] == '.') {
    return "a . or .. component";
  }
  if (end[-1] == ' ' || end[-1] == '.') return "a component ends in a space or full stop";
  if (IsDeviceComponent(start, end)) return "a name Windows takes for a device";
  if (EndsInTempSuffix(start, end)) return "a component ends in the temporary suffix .vhpart";
  if (length > kMaxComponent) return "a component longer than 255 bytes";
  return nullptr;
}

}  // namespace

const char* EntryNameProblem(const char* name, bool isFile) {
  if (name == nullptr || name[0] == '\0') return "an empty name";
  if (IsSeparator(name[0])) return "a rooted name";
  if (std::strlen(name) > kMaxEntryName) return "a name longer than 259 bytes";
  const char* start = name;
  for (const char* p = name;; ++p) {
    if (*p != '\0' && !IsSeparator(*p)) continue;
    if (const char* problem = ComponentProblem(start, p)) return problem;
    if (*p == '\0') {
      bool fits = !isFile || static_cast<size_t>(p - start) <= kMaxFileComponent;
      return fits ? nullptr : "a file name longer than 248 bytes, with no room for .vhpart";
    }
    start = p + 1;
  }
}

bool IsTemporaryEntryName(const char* name) {
  return EndsInTempSuffix(name, name + std::strlen(name));
}
