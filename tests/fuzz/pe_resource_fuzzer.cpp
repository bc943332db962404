// vhpack's executable reader (FindPeResource) on arbitrary bytes: besides
// the sanitizers' findings, a resource it returns must lie inside the image.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/vhpack/pe_resources.h"

namespace {

void Check(const std::vector<unsigned char>& image, const char* type, uint16_t id) {
  const unsigned char* data = nullptr;
  uint32_t size = 0;
  if (FindPeResource(image.data(), image.size(), type, id, &data, &size) != PeResource::kFound) {
    return;
  }
  const unsigned char* begin = image.data();
  if (data < begin || data > begin + image.size() ||
      size > static_cast<size_t>(begin + image.size() - data)) {
    std::fprintf(stderr, "pe fuzzer: resource outside the image\n");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly `size` bytes, so that any read past them is seen.
  std::vector<unsigned char> image(data, data + size);
  LooksLikePeImage(image.data(), image.size());
  Check(image, "CD_ARCHIVE", 107);
  Check(image, "cd_archive", 107);
  Check(image, "RCDATA", 1);
  return 0;
}
