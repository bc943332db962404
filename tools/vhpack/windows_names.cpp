/*
 * Checks one path component against the Windows naming rules and returns the first problem found,
 * with an ASCII-only case fold for the reserved names.
 */
#include "tools/vhpack/windows_names.h"

#include <cstring>

#include "base/ascii_case.h"

namespace {

bool IsReservedDeviceName(const std::string& name) {
  // The part before the first full stop decides, less trailing spaces: "Con .txt" gives "con" and
  // is reserved, while "com0" is not.
  std::string base = FoldCase(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  static const char* const kFixed[] = {"con", "prn", "aux", "nul"};
  for (const char* fixed : kFixed) {
    if (base == fixed) return true;
  }
  return base.size() == 4 &&
         (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

}  // namespace

std::string FoldCase(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) {
    c = LowerAscii(c);
  }
  return folded;
}

std::string WindowsNameProblem(const std::string& name) {
  if (name.empty()) return "empty name";
  // Unsigned, so that bytes from 0x80 up do not turn negative and pass for control characters.
  for (unsigned char c : name) {
    if (c < 0x20 || std::strchr("<>:\"/\\|?*", c) != nullptr) {
      return "character Windows forbids in a name";
    }
  }
  if (name.back() == ' ' || name.back() == '.') {
    return "name ends with a space or a full stop";
  }
  if (IsReservedDeviceName(name)) return "reserved device name";
  return std::string();
}
