// A small 32-bit executable in the shape the linker gives the updater, for
// vhpack's executable writer: a code section, the resource section and,
// after it, a discardable section of base relocations.
#ifndef VARNHOLT_TESTS_POSIX_STUB_FIXTURE_H
#define VARNHOLT_TESTS_POSIX_STUB_FIXTURE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace stub_fixture {

// File offsets and RVAs of the fixture's parts.
constexpr size_t kPe = 0x40, kOptional = kPe + 24, kSectionTable = kOptional + 224;
constexpr size_t kText = kSectionTable, kResources = kText + 40, kRelocations = kResources + 40;
constexpr size_t kResourceRaw = 0x400;
constexpr uint32_t kResourceRva = 0x2000;
constexpr size_t kTypeCount = kResourceRaw + 14;  // the root's id-entry count
constexpr size_t kArchiveLeaf = kResourceRaw + 128, kIconLeaf = kResourceRaw + 144;
constexpr size_t kArchiveTypeName = kResourceRaw + 160;

uint16_t Get16(const std::vector<unsigned char>& image, size_t at);
uint32_t Get32(const std::vector<unsigned char>& image, size_t at);
void Put16(std::vector<unsigned char>& image, size_t at, uint16_t value);
void Put32(std::vector<unsigned char>& image, size_t at, uint32_t value);

// The resources: type "CD_ARCHIVE" / 107 / language 0x409 holding
// `archive`, and type 3 (icon) / 1 / 0x409 holding `icon`.
std::vector<unsigned char> MakeStub(const std::string& archive, const std::string& icon);

}  // namespace stub_fixture

#endif
