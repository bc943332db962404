#include "tools/vhpack/workers_option.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

bool ParseCount(const char* text, int* count) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > 256) return false;
  *count = static_cast<int>(value);
  return true;
}

}  // namespace

bool TakeWorkersOption(int* argc, char** argv, int* workers) {
  for (int i = 2; i < *argc; ++i) {
    if (std::strncmp(argv[i], "-j", 2) != 0) continue;
    bool joined = argv[i][2] != '\0';
    if (!joined && i + 1 >= *argc) return false;
    if (!ParseCount(joined ? argv[i] + 2 : argv[i + 1], workers)) return false;
    int taken = joined ? 1 : 2;
    for (int j = i; j + taken < *argc; ++j) argv[j] = argv[j + taken];
    *argc -= taken;
    return true;
  }
  return true;
}

int ProcessorWorkers() { return platform::NativePlatform().threads->ProcessorCount(); }
