// The updater's version resource with the publisher's identity put in:
// versions read as Windows keeps them, the strings set in every table and
// added where missing, and a damaged resource refused.
#include "tools/vhpack/version_resource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A node of the version tree, written by hand: (length, value length,
// type, UTF-16 key, padding, value, padding, children).
std::vector<unsigned char> NodeBytes(const std::string& key, uint16_t type,
                                     const std::vector<unsigned char>& value,
                                     const std::vector<std::vector<unsigned char>>& children) {
  // Room for the three 16-bit header fields, which are filled in at the end, once the node's size
  // is known.
  std::vector<unsigned char> out(6, 0);
  for (char c : key) out.insert(out.end(), {static_cast<unsigned char>(c), 0});
  out.insert(out.end(), {0, 0});
  while (out.size() % 4 != 0) out.push_back(0);
  out.insert(out.end(), value.begin(), value.end());
  // Padding goes in before each child, so the node's length covers the gaps between children but
  // no padding after the last one. Each child starts at a multiple of 4, so offsets aligned within
  // a child are also aligned within the whole resource.
  for (const auto& child : children) {
    while (out.size() % 4 != 0) out.push_back(0);
    out.insert(out.end(), child.begin(), child.end());
  }
  // Text values are counted in 16-bit units, terminator included, and binary ones in bytes:
  // Wide("1.0.0") is 12 bytes and gives 6, while the fixed information gives 52.
  size_t valueLength = type == 1 ? value.size() / 2 : value.size();
  out[0] = static_cast<unsigned char>(out.size()), out[1] = static_cast<unsigned char>(out.size() >> 8);
  out[2] = static_cast<unsigned char>(valueLength), out[3] = static_cast<unsigned char>(valueLength >> 8);
  out[4] = static_cast<unsigned char>(type);
  return out;
}

// Widens each character with a zero high byte, so it is right for ASCII only. The terminator is
// part of the result, which keeps a search for a key from matching a longer key that merely begins
// with it.
std::vector<unsigned char> Wide(const std::string& ascii) {
  std::vector<unsigned char> out;
  for (char c : ascii) out.insert(out.end(), {static_cast<unsigned char>(c), 0});
  out.insert(out.end(), {0, 0});
  return out;
}

// The stub's resource: version 1.0.0.0, one table holding CompanyName and
// FileVersion.
std::vector<unsigned char> StubVersion() {
  std::vector<unsigned char> fixed(52, 0);
  // The signature 0xFEEF04BD, low byte first.
  fixed[0] = 0xBD, fixed[1] = 0x04, fixed[2] = 0xEF, fixed[3] = 0xFE;
  fixed[10] = 1;  // file version 1.0 (high word of MS)
  fixed[18] = 1;  // product version 1.0
  auto table = NodeBytes("040904E4", 1, {},
                         {NodeBytes("CompanyName", 1, Wide("Orvessa"), {}),
                          NodeBytes("FileVersion", 1, Wide("1.0.0"), {})});
  // The translation's bytes are the little-endian words 0x0409 and 0x04E4, the same pair that the
  // string table's key spells out.
  return NodeBytes("VS_VERSION_INFO", 0, fixed,
                   {NodeBytes("StringFileInfo", 1, {}, {table}),
                    NodeBytes("VarFileInfo", 1, {}, {NodeBytes("Translation", 0, {9, 4, 0xE4, 4}, {})})});
}

// Reads a little-endian value. The top byte is cast before the shift because a byte of 0x80 or
// more, such as the signature's 0xFE, would not fit a signed int.
uint32_t At32(const std::vector<unsigned char>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// Finds the key's bytes, skips to the next multiple of 4 and compares the value there. For
// CompanyName in a node at offset n, the key starts at n + 6 and takes 24 bytes, so the value is
// at n + 32. The first match of the key decides: a different value there gives false without
// searching on.
bool HasString(const std::vector<unsigned char>& bytes, const std::string& key, const std::string& value) {
  std::vector<unsigned char> k = Wide(key), v = Wide(value);
  for (size_t at = 0; at + k.size() <= bytes.size(); at += 2) {
    if (!std::equal(k.begin(), k.end(), bytes.begin() + at)) continue;
    size_t p = (at + k.size() + 3) & ~size_t{3};
    return p + v.size() <= bytes.size() && std::equal(v.begin(), v.end(), bytes.begin() + p);
  }
  return false;
}

TEST(VersionResource, ParsesVersionNumbers) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t high, low;
  } cases[] = {
      {"2.5", true, 0x20005, 0},         {"2.5.1", true, 0x20005, 0x10000},
      {"2.5.1.7", true, 0x20005, 0x10007}, {"65535.0.0.65535", true, 0xFFFF0000u, 0xFFFF},
      {"2", false, 0, 0},                {"2.5.1.7.9", false, 0, 0},
      {"2..5", false, 0, 0},             {"2.5.", false, 0, 0},
      {"65536.0", false, 0, 0},          {"2.x", false, 0, 0},
      {"-2.5", false, 0, 0},             {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    // Starting from 1 shows that parts left out are really written as 0, as the low half of "2.5"
    // must be.
    uint32_t high = 1, low = 1;
    EXPECT_EQ(ParseVersionNumber(c.text, &high, &low), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(high, c.high) << c.text;
      EXPECT_EQ(low, c.low) << c.text;
    }
  }
}

TEST(VersionResource, PutsTheIdentityInAndKeepsTheRest) {
  std::vector<unsigned char> stub = StubVersion();
  UpdaterIdentity identity;
  identity.fileVersion = "2.5.1.7";
  identity.productVersion = "2.5.1";
  identity.copyright = "(c) 2027 Orvessa";
  std::vector<unsigned char> out;
  std::string error;
  ASSERT_TRUE(RewriteVersionResource(stub.data(), stub.size(), identity, &out, &error)) << error;
  // The fixed information follows the root's 6 bytes and its 32-byte key.
  EXPECT_EQ(At32(out, 40), 0xFEEF04BDu);
  // The root's header and key end at 38, padded to 40. The file version's two halves lie 8 and 12
  // bytes into the fixed information, at 48 and 52, and the product version's follow at 56 and 60.
  EXPECT_EQ(At32(out, 48), 0x20005u);
  EXPECT_EQ(At32(out, 52), 0x10007u);
  EXPECT_EQ(At32(out, 56), 0x20005u);
  EXPECT_EQ(At32(out, 60), 0x10000u);
  // The root's own length must have grown with the strings.
  EXPECT_EQ(out[0] | out[1] << 8, static_cast<int>(out.size()));
  EXPECT_TRUE(HasString(out, "FileVersion", "2.5.1.7"));
  // The stub has neither ProductVersion nor LegalCopyright, so these two must have been added to
  // its table.
  EXPECT_TRUE(HasString(out, "ProductVersion", "2.5.1"));
  EXPECT_TRUE(HasString(out, "LegalCopyright", "(c) 2027 Orvessa"));
  EXPECT_TRUE(HasString(out, "CompanyName", "Orvessa"));  // not given: kept
  EXPECT_FALSE(HasString(out, "FileVersion", "1.0.0"));
  // Given nothing, the same tree comes back.
  ASSERT_TRUE(RewriteVersionResource(stub.data(), stub.size(), UpdaterIdentity(), &out, &error));
  // Compares byte for byte, so NodeBytes has to pad and count lengths just as the rewriter does.
  // It also shows that the earlier contents of out are replaced.
  EXPECT_EQ(out, stub);
}

TEST(VersionResource, RefusesWhatIsNotAVersionResource) {
  std::vector<unsigned char> stub = StubVersion();
  std::vector<unsigned char> wrongSignature = stub;
  // Offset 40 is the first byte of the fixed information's signature.
  wrongSignature[40] ^= 1;
  std::vector<unsigned char> out;
  std::string error;
  // Begins with an empty resource; every cut is shorter than the length the root's header states.
  for (size_t cut = 0; cut < stub.size(); cut += 7) {
    EXPECT_FALSE(RewriteVersionResource(stub.data(), cut, UpdaterIdentity(), &out, &error)) << cut;
  }
  EXPECT_FALSE(RewriteVersionResource(wrongSignature.data(), wrongSignature.size(), UpdaterIdentity(),
                                      &out, &error));
  EXPECT_NE(error.find("damaged"), std::string::npos);
}

TEST(VersionResource, TellsWhatCannotBeWritten) {
  UpdaterIdentity identity;
  identity.fileVersion = "v2";
  EXPECT_NE(IdentityProblem(identity).find("a version is 2 to 4 numbers"), std::string::npos);
  // Cleared so that the problems reported below can only come from the company name.
  identity.fileVersion.clear();
  identity.company = "\xC3";  // cut UTF-8
  EXPECT_NE(IdentityProblem(identity).find("not UTF-8"), std::string::npos);
  // One character over the limit.
  identity.company = std::string(256, 'c');
  EXPECT_NE(IdentityProblem(identity).find("longer than 255"), std::string::npos);
  // Complete two-byte sequences are accepted, and an empty string means that no problem was found.
  identity.company = "\xC3\x89t\xC3\xA9";
  EXPECT_EQ(IdentityProblem(identity), "");
}

}  // namespace
