#ifndef VARNHOLT_TOOLS_VHPACK_COMMANDS_H
#define VARNHOLT_TOOLS_VHPACK_COMMANDS_H

// Exit statuses of every command.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;    // bad arguments, or a file that cannot be used
constexpr int kExitDamaged = 2;  // a damaged archive, or an incomplete extraction

int CreateCommand(int argc, char** argv);
int ListCommand(int argc, char** argv);
int TestCommand(int argc, char** argv);
int ExtractCommand(int argc, char** argv);

// Prints "vhpack: " and the message on standard error; returns `status`.
int Fail(int status, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Is this argument a request for help?
bool IsHelp(const char* argument);

#endif
