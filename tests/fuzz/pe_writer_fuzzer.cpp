// vhpack's executable writer (LayOutUpdater) on arbitrary stubs: besides
// the sanitizers' findings, an executable it writes must give the reader
// exactly the archive put in, and written again with the same archive, the
// same bytes (the layout is its own fixed point).
//
// Input: two bytes of archive length (little-endian, up to 65,535), then
// the stub.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/vhpack/pe_resources.h"
#include "tools/vhpack/pe_writer.h"

namespace {

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "pe writer fuzzer: %s\n", what);
  std::abort();
}

bool Write(const std::vector<unsigned char>& stub, const std::vector<unsigned char>& archive,
           std::vector<unsigned char>* file) {
  UpdaterImage image;
  std::string error;
  if (!LayOutUpdater(stub.data(), stub.size(), static_cast<uint32_t>(archive.size()), &image,
                     &error)) {
    if (error.empty()) Fault("refused without a reason");
    return false;
  }
  if (image.archiveSize != archive.size() || image.checksumOffset + 4 > image.head.size()) {
    Fault("inconsistent layout");
  }
  file->assign(image.head.begin(), image.head.end());
  file->insert(file->end(), archive.begin(), archive.end());
  file->insert(file->end(), image.tail.begin(), image.tail.end());
  if (file->size() != image.FileSize()) Fault("FileSize disagrees with the parts");
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t length = data[0] | size_t{data[1]} << 8;
  std::vector<unsigned char> stub(data + 2, data + size);
  std::vector<unsigned char> archive(length);
  for (size_t i = 0; i < length; ++i) archive[i] = static_cast<unsigned char>(i * 131 + 7);
  std::vector<unsigned char> file;
  if (!Write(stub, archive, &file)) return 0;
  const unsigned char* found = nullptr;
  uint32_t foundSize = 0;
  if (FindPeResource(file.data(), file.size(), "CD_ARCHIVE", 107, &found, &foundSize) !=
          PeResource::kFound ||
      std::vector<unsigned char>(found, found + foundSize) != archive) {
    Fault("the reader does not find the archive that was written");
  }
  std::vector<unsigned char> again;
  if (!Write(file, archive, &again)) Fault("its own output refused as a stub");
  if (again != file) Fault("writing its own output again changed it");
  return 0;
}
