#include "tools/vhpack/workers_option.h"

#include <cstdlib>

#include "platform/platform.h"

const char kWorkersMistake[] = "-j takes a count of threads from 1 to 1024";

bool ParseWorkers(const char* text, int* workers) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < 1 || value > kMaxWorkers) return false;
  *workers = static_cast<int>(value);
  return true;
}

// As many as the processors this process may run on (a taskset, a
// container's or an affinity limit narrows them), within the -j bound.
int ProcessorWorkers() {
  int processors = platform::NativePlatform().threads->ProcessorCount();
  return processors > kMaxWorkers ? kMaxWorkers : processors;
}
