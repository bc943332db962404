// Comparison of two byte sequences that says where they differ: their
// sizes and the first offset at which they part, with the bytes there.
// Printing the whole of two buffers of megabytes (as EXPECT_EQ would) helps
// no one.
#ifndef VH_TESTS_UNIT_SAME_BYTES_H_
#define VH_TESTS_UNIT_SAME_BYTES_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

namespace vh_test {

// EXPECT_TRUE(SameBytes(got, want)) for any two containers of bytes or
// characters (std::string, std::vector<unsigned char>, ...).
template <typename A, typename B>
::testing::AssertionResult SameBytes(const A& got, const B& want) {
  size_t common = std::min<size_t>(got.size(), want.size());
  size_t at = 0;
  while (at < common && static_cast<unsigned char>(got[at]) == static_cast<unsigned char>(want[at]))
    ++at;
  if (at == common && got.size() == want.size()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << got.size() << " bytes, expected " << want.size() << "; they differ from offset "
          << at;
  if (at < common) {
    failure << " (0x" << std::hex << static_cast<unsigned>(static_cast<unsigned char>(got[at]))
            << ", expected 0x" << static_cast<unsigned>(static_cast<unsigned char>(want[at]))
            << std::dec << ")";
  }
  return failure;
}

}  // namespace vh_test

#endif  // VH_TESTS_UNIT_SAME_BYTES_H_
