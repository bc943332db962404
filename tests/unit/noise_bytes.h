// Reproducible bytes that do not compress, for tests and benchmarks: the
// same seed gives the same bytes.
#ifndef VARNHOLT_TESTS_UNIT_NOISE_BYTES_H
#define VARNHOLT_TESTS_UNIT_NOISE_BYTES_H

#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<unsigned char> NoiseBytes(size_t count, uint32_t seed) {
  std::vector<unsigned char> bytes(count);
  uint32_t state = seed * 2654435761u + 1;
  for (unsigned char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<unsigned char>(state >> 24);
  }
  return bytes;
}

#endif
