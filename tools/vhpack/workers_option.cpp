#include "tools/vhpack/workers_option.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

bool TakeWorkersOption(int* argc, char** argv, int* workers) {
  for (int i = 2; i < *argc; ++i) {
    if (std::strcmp(argv[i], "-j") != 0) continue;
    if (i + 1 >= *argc) return false;
    char* end = nullptr;
    long value = std::strtol(argv[i + 1], &end, 10);
    if (end == argv[i + 1] || *end != '\0' || value < 1 || value > 1024) return false;
    *workers = static_cast<int>(value);
    for (int j = i; j + 2 < *argc; ++j) argv[j] = argv[j + 2];
    *argc -= 2;
    return true;
  }
  return true;
}

// As many as the processors this process may run on (a taskset, a
// container's or an affinity limit narrows them), within the -j bound.
int ProcessorWorkers() {
  int processors = platform::NativePlatform().threads->ProcessorCount();
  return processors > 1024 ? 1024 : processors;
}
