#ifndef VARNHOLT_BASE_DUP_STRING_H
#define VARNHOLT_BASE_DUP_STRING_H

// A heap copy of a NUL-terminated string, owned by the caller and released
// with delete[]. Null for a null string or when memory runs out.
char* DupString(const char* text);

#endif
