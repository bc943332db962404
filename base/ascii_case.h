// The one case folding of names: ASCII letters only, to lower case. It
// serves the device names and the temporary suffix (ASCII by nature) and
// the browser's matching of a typed path against its tree. Other bytes stay
// as they are.
#ifndef VARNHOLT_BASE_ASCII_CASE_H
#define VARNHOLT_BASE_ASCII_CASE_H

constexpr char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

#endif
