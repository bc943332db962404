// What a Windows game folder can hold.
#ifndef VARNHOLT_TOOLS_VHPACK_WINDOWS_NAMES_H
#define VARNHOLT_TOOLS_VHPACK_WINDOWS_NAMES_H

#include <string>

// Why Windows cannot hold a file or folder of this name (one path
// component), or empty when it can: forbidden characters (< > : " / \ | ? *
// and control characters), reserved device names (CON, PRN, AUX, NUL,
// COM1-9, LPT1-9, with or without an extension), or a trailing space or
// full stop, which Windows drops.
std::string WindowsNameProblem(const std::string& name);

// Folds ASCII letters to lower case, as Windows compares names.
std::string FoldCase(const std::string& name);

#endif
