#include "tools/vhpack/workers_option.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

bool ParseWorkers(const char* text, int* workers) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < 1 || value > kMaxWorkers) return false;
  *workers = static_cast<int>(value);
  return true;
}

bool TakeWorkersOption(int* argc, char** argv, int* workers) {
  for (int i = 2; i < *argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strncmp(argv[i], "-j", 2) != 0) continue;
    bool joined = argv[i][2] != '\0';
    int taken = joined ? 1 : 2;
    if (!joined && i + 1 >= *argc) return false;
    if (!ParseWorkers(joined ? argv[i] + 2 : argv[i + 1], workers)) return false;
    for (int j = i; j + taken < *argc; ++j) argv[j] = argv[j + taken];
    *argc -= taken;
    return true;
  }
  return true;
}

// As many as the processors this process may run on (a taskset, a
// container's or an affinity limit narrows them), within the -j bound.
int ProcessorWorkers() {
  int processors = platform::NativePlatform().threads->ProcessorCount();
  return processors > kMaxWorkers ? kMaxWorkers : processors;
}
