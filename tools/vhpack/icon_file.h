// An icon file (.ico) as the updater's application icon: its images, each
// with the 12 bytes of its directory entry (width, height, colours,
// reserved, planes, bits per pixel, size) that a group icon resource
// repeats, followed there by the id of the icon resource holding it.
#ifndef VARNHOLT_TOOLS_VHPACK_ICON_FILE_H
#define VARNHOLT_TOOLS_VHPACK_ICON_FILE_H

#include <cstdint>
#include <string>
#include <vector>

struct IconImage {
  unsigned char entry[12];
  std::vector<unsigned char> data;
};

struct IconGroup {
  std::vector<IconImage> images;
};

// The most images an icon may hold here.
constexpr size_t kMaxIconImages = 64;

// Reads an icon file's bytes; false with a reason if it is not one (every
// image must lie within the file).
bool ReadIconFile(const std::vector<unsigned char>& bytes, IconGroup* icon, std::string* error);

// The group icon resource for the images, held by icon resources
// `firstId`, `firstId` + 1, ...
std::vector<unsigned char> GroupIconData(const IconGroup& icon, uint16_t firstId);

#endif
