#ifndef VARNHOLT_TOOLS_VHPACK_COMMANDS_H
#define VARNHOLT_TOOLS_VHPACK_COMMANDS_H

#include "tools/vhpack/cli.h"

// The commands, each called with the program's whole argument list.
int CreateCommand(int argc, char** argv);
int ListCommand(int argc, char** argv);
int TestCommand(int argc, char** argv);
int ExtractCommand(int argc, char** argv);

#endif
