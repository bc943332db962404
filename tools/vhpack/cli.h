// What every vhpack command shares with the program's entry: the exit
// statuses, the one-line failure report, the report of a usage mistake and
// the help argument.
#ifndef VARNHOLT_TOOLS_VHPACK_CLI_H
#define VARNHOLT_TOOLS_VHPACK_CLI_H

#include <string>

// Exit statuses of every command.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;    // bad arguments, or a file that cannot be used
constexpr int kExitDamaged = 2;  // a damaged archive, or an incomplete extraction

// Prints "vhpack: " and the message on standard error; returns `status`.
int Fail(int status, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The message that Fail would print, without "vhpack: " and the newline.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints "vhpack: warning: " and the message on standard error.
void Warn(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A usage mistake: "vhpack: " and the mistake, then the hint "Try 'vhpack
// COMMAND --help' for more." (without a command, 'vhpack --help'), on
// standard error. Returns kExitUsage.
int UsageMistake(const char* command, const std::string& mistake);

// Is this argument a request for help?
bool IsHelp(const char* argument);

#endif
