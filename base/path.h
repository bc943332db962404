// Path buffers: 260 bytes (Windows' MAX_PATH), at most 259 characters and
// the terminating NUL. A path that would not fit is never composed.
#ifndef VARNHOLT_BASE_PATH_H
#define VARNHOLT_BASE_PATH_H

#include <cstddef>

constexpr size_t kPathSize = 260;

// Copies `from` into the kPathSize-byte buffer `out`. False, with `out`
// untouched, when `from` has more than kPathSize - 1 characters.
bool CopyPath(char* out, const char* from);

// Writes into the kPathSize-byte buffer `out` the folder, a backslash unless
// the folder is empty or already ends with '\' or '/', and the name. `out`
// may be `folder` itself. False, with `out` untouched, when the result would
// need more than kPathSize - 1 characters.
bool ComposePath(char* out, const char* folder, const char* name);

#endif
