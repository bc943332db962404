#include "tools/vhpack/icon_file.h"

#include <cstring>

namespace {

uint32_t Get16(const std::vector<unsigned char>& b, size_t at) {
  return static_cast<uint32_t>(b[at] | b[at + 1] << 8);
}
uint32_t Get32(const std::vector<unsigned char>& b, size_t at) {
  return Get16(b, at) | Get16(b, at + 2) << 16;
}

}  // namespace

bool ReadIconFile(const std::vector<unsigned char>& bytes, IconGroup* icon, std::string* error) {
  icon->images.clear();
  size_t count = bytes.size() >= 6 ? Get16(bytes, 4) : 0;
  if (bytes.size() < 6 || Get16(bytes, 0) != 0 || Get16(bytes, 2) != 1 || count == 0 ||
      bytes.size() < 6 + 16 * count) {
    *error = "not an icon file (.ico)";
    return false;
  }
  if (count > kMaxIconImages) {
    *error = "an icon of more than 64 images";
    return false;
  }
  for (size_t i = 0; i < count; ++i) {
    size_t at = 6 + 16 * i;
    uint32_t size = Get32(bytes, at + 8), offset = Get32(bytes, at + 12);
    if (size == 0 || offset > bytes.size() || size > bytes.size() - offset) {
      *error = "an icon file whose images do not lie within it";
      return false;
    }
    IconImage image;
    std::memcpy(image.entry, &bytes[at], sizeof image.entry);
    image.data.assign(bytes.begin() + offset, bytes.begin() + offset + size);
    icon->images.push_back(image);
  }
  return true;
}

std::vector<unsigned char> GroupIconData(const IconGroup& icon, uint16_t firstId) {
  size_t count = icon.images.size();
  std::vector<unsigned char> out = {0, 0, 1, 0, static_cast<unsigned char>(count),
                                    static_cast<unsigned char>(count >> 8)};
  for (size_t i = 0; i < count; ++i) {
    out.insert(out.end(), icon.images[i].entry, icon.images[i].entry + 12);
    uint16_t id = static_cast<uint16_t>(firstId + i);
    out.push_back(static_cast<unsigned char>(id));
    out.push_back(static_cast<unsigned char>(id >> 8));
  }
  return out;
}
