// The "-j N" option, the one parser of it for every command: how many
// threads compress or decode.
#ifndef VARNHOLT_TOOLS_VHPACK_WORKERS_OPTION_H
#define VARNHOLT_TOOLS_VHPACK_WORKERS_OPTION_H

// The most threads -j takes.
constexpr int kMaxWorkers = 1024;

// Reads the count given to -j: a whole number from 1 to kMaxWorkers;
// false if it is not one.
bool ParseWorkers(const char* text, int* workers);

// Removes "-j N" or "-jN" from the arguments after the command (argv[2]
// on, up to a "--"), setting *workers to N; false, with the arguments as
// they were, for a missing or bad count. Without the option *workers is
// left as it is.
bool TakeWorkersOption(int* argc, char** argv, int* workers);

// The processors this process may run on, at most kMaxWorkers.
int ProcessorWorkers();

#endif
