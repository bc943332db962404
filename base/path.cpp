/*
 * Both functions measure the whole result before writing anything, so a refusal cannot leave a
 * half-written path.
 */
#include "base/path.h"

#include <cstring>

bool CopyPath(char* out, const char* from) {
  size_t length = std::strlen(from);
  if (length >= kPathSize) return false;
  std::memmove(out, from, length + 1);
  return true;
}

bool ComposePath(char* out, const char* folder, const char* name) {
  size_t folderLength = std::strlen(folder);
  size_t nameLength = std::strlen(name);
  bool separator = folderLength > 0 && folder[folderLength - 1] != '\\' &&
                   folder[folderLength - 1] != '/';
  size_t length = folderLength + (separator ? 1 : 0) + nameLength;
  if (length >= kPathSize) return false;
  // memmove, since `out` may be `folder` itself; `name` must lie outside `out`, which is
  // overwritten before `name` is read.
  std::memmove(out, folder, folderLength);
  if (separator) out[folderLength++] = '\\';
  std::memcpy(out + folderLength, name, nameLength + 1);
  return true;
}
