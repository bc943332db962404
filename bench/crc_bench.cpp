// Throughput of UpdateCrc, the checksum that the extraction runs over every
// decoded byte and vhpack create runs twice over every file.
//
// The sizes are one extraction piece (10,240 bytes, the common case), a
// short last piece, and a megabyte as vhpack create reads them. The bytes
// are fixed pseudo-random data; the checksum's cost does not depend on them.
// Before timing, the program compares UpdateCrc with a plain bit-by-bit
// form of the checksum over many lengths and refuses to time a wrong one.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "archive/update_crc.h"
#include "tests/unit/noise_bytes.h"

namespace {

std::vector<unsigned char> Bytes(size_t count) {
  return NoiseBytes(count, 0x2545F491u);
}

// The checksum's definition, one bit at a time.
uint32_t BitwiseCrc(uint32_t crc, const unsigned char* p, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    crc ^= static_cast<uint32_t>(p[i]) << 24;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
  }
  return crc;
}

bool MatchesDefinition() {
  const std::vector<unsigned char> bytes = Bytes(3 * 10240 + 7);
  for (size_t count = 0; count <= bytes.size(); count += count < 4200 ? 1 : 997) {
    for (uint32_t start : {0u, 0x89A1897Fu}) {
      if (UpdateCrc(start, bytes.data(), static_cast<int32_t>(count)) !=
          BitwiseCrc(start, bytes.data(), count)) {
        std::fprintf(stderr, "UpdateCrc differs from the definition over %zu bytes\n", count);
        return false;
      }
    }
  }
  return true;
}

void BM_UpdateCrc(benchmark::State& state) {
  const std::vector<unsigned char> bytes = Bytes(static_cast<size_t>(state.range(0)));
  uint32_t crc = 0;
  for (auto _ : state) {
    crc = UpdateCrc(crc, bytes.data(), static_cast<int32_t>(bytes.size()));
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes.size()));
}

}  // namespace

BENCHMARK(BM_UpdateCrc)->Arg(100)->Arg(10240)->Arg(1 << 20);

int main(int argc, char** argv) {
  if (!MatchesDefinition()) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
