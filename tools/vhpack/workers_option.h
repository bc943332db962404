// The "-j N" option of the reading commands: how many threads decode.
#ifndef VARNHOLT_TOOLS_VHPACK_WORKERS_OPTION_H
#define VARNHOLT_TOOLS_VHPACK_WORKERS_OPTION_H

// Removes "-j N" from the arguments after the command (argv[2] on),
// setting *workers to N (1 to 1024, as create takes it); false, with the
// arguments as they were, for a missing or bad count. Without the option
// *workers is left as it is.
bool TakeWorkersOption(int* argc, char** argv, int* workers);

// The processors this process may run on, at most 1024.
int ProcessorWorkers();

#endif
