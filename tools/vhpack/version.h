// vhpack --version: what a publisher reports with a problem.
#ifndef VARNHOLT_TOOLS_VHPACK_VERSION_H
#define VARNHOLT_TOOLS_VHPACK_VERSION_H

// Prints vhpack's version, libbzip2's and where the updater stub is (or
// that none is found) on standard output.
void PrintVersion();

#endif
