#include "archive/entry_name.h"

#include <cstring>

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsParentComponent(const char* start, const char* end) {
  return end - start == 2 && start[0] == '.' && start[1] == '.';
}

}  // namespace

bool IsSafeEntryName(const char* name) {
  if (name == nullptr || name[0] == '\0' || IsSeparator(name[0])) return false;
  if (std::strchr(name, ':') != nullptr) return false;
  const char* start = name;
  for (const char* p = name;; ++p) {
    if (*p == '\0' || IsSeparator(*p)) {
      if (IsParentComponent(start, p)) return false;
      if (*p == '\0') return true;
      start = p + 1;
    }
  }
}
