// The command line of vhpack create, read with getopt_long: "--opt value",
// "--opt=value", "-j4", "--" before a folder that begins with '-'. An
// option given twice is refused, except those that add to a list
// (--timestamp, --exclude).
#ifndef VARNHOLT_TOOLS_VHPACK_CREATE_OPTIONS_H
#define VARNHOLT_TOOLS_VHPACK_CREATE_OPTIONS_H

#include <string>
#include <vector>

#include "tools/vhpack/updater_output.h"

struct CreateOptions {
  std::string folder;          // the folder to pack (none with --archive)
  std::string output;          // -o
  int level = 9;               // --level: bzip2's block size in 100k units
  int workers = 1;             // -j
  int codePage = 0;            // --codepage
  bool allowTildeNames = false;  // --allow-tilde-names
  bool dryRun = false;           // --dry-run: list what would be packed
  bool excludeVcs = false;       // --exclude-vcs
  std::vector<std::string> excludes;  // --exclude PATTERN
  UpdaterOutputOptions exe;
};

enum class CreateParse {
  kGo,
  kHelp,   // --help: print the usage, exit 0
  kUsage,  // a mistake: *error names it
};

// Reads the arguments after "create" (argv[2] on) into *options, whose
// defaults stay where nothing is given. getopt_long's state is reset
// first, so that it may be called more than once.
CreateParse ParseCreateOptions(int argc, char** argv, CreateOptions* options, std::string* error);

#endif
