// The one case folding of names: ASCII letters only, to lower case, as
// Windows compares the names that matter here (device names, the temporary
// suffix, folder names typed in the browser). Other bytes stay as they are.
#ifndef VARNHOLT_BASE_ASCII_CASE_H
#define VARNHOLT_BASE_ASCII_CASE_H

constexpr char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

#endif
