// The "-j N" option, the one parser of it for every command: how many
// threads compress or decode.
#ifndef VARNHOLT_TOOLS_VHPACK_WORKERS_OPTION_H
#define VARNHOLT_TOOLS_VHPACK_WORKERS_OPTION_H

// The most threads -j takes.
constexpr int kMaxWorkers = 1024;

// Reads the count given to -j: a whole number from 1 to kMaxWorkers;
// false if it is not one.
bool ParseWorkers(const char* text, int* workers);
// The usage mistake of a count that ParseWorkers refuses.
extern const char kWorkersMistake[];

// The processors this process may run on, at most kMaxWorkers.
int ProcessorWorkers();

#endif
