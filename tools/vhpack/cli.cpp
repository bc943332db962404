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

void Warn(const char* format, ...) {
  std::fputs("vhpack: warning: ", stderr);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
}
