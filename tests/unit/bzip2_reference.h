// What the bzip2 tests compare against: libbzip2's own one-call
// compression, and reproducible bytes that do not compress.
#ifndef VARNHOLT_TESTS_UNIT_BZIP2_REFERENCE_H
#define VARNHOLT_TESTS_UNIT_BZIP2_REFERENCE_H

#include <bzlib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/unit/noise_bytes.h"

namespace bzip2_reference {

using Bytes = std::vector<unsigned char>;

// The stream libbzip2 makes of the input in one call at this level.
inline Bytes CompressInOneCall(const Bytes& input, int level) {
  static char none = 0;  // the library refuses a null source, even for no bytes
  Bytes out(input.size() + input.size() / 50 + 1000);
  unsigned size = static_cast<unsigned>(out.size());
  int result = BZ2_bzBuffToBuffCompress(
      reinterpret_cast<char*>(out.data()), &size,
      input.empty() ? &none : const_cast<char*>(reinterpret_cast<const char*>(input.data())),
      static_cast<unsigned>(input.size()), level, 0, 0);
  EXPECT_EQ(result, BZ_OK);
  out.resize(result == BZ_OK ? size : 0);
  return out;
}

// Bytes from a xorshift generator: the same seed, the same bytes.
inline Bytes Noise(size_t count, uint32_t seed) { return NoiseBytes(count, seed); }

}  // namespace bzip2_reference

#endif
