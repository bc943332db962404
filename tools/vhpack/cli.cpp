/*
 * Formats vhpack's messages and writes failures and warnings to standard error; the failure
 * functions hand back an exit status, so a command can report and return in one statement.
 */
#include "tools/vhpack/cli.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

bool IsHelp(const char* argument) {
  return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0;
}

int Fail(int status, const char* format, ...) {
  std::fputs("vhpack: ", stderr);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
  return status;
}

int UsageMistake(const char* command, const std::string& mistake) {
  // Goes through "%s" because a '%' inside the mistake would otherwise be read as a conversion.
  Fail(kExitUsage, "%s", mistake.c_str());
  std::fprintf(stderr, "Try 'vhpack %s%s--help' for more.\n", command != nullptr ? command : "",
               command != nullptr ? " " : "");
  return kExitUsage;
}

std::string FormatText(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // vsnprintf uses up the list it is given, so measuring and writing each need their own: "%d"
  // with 42 measures 2, then writes 2 characters.
  va_list again;
  va_copy(again, arguments);
  int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(&text[0], text.size() + 1, format, again);
  va_end(again);
  return text;
}

void Warn(const char* format, ...) {
  std::fputs("vhpack: warning: ", stderr);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
}
