// Resources held in memory: the archive is whatever bytes the front end
// hands over (vhpack reads them from a file; tests build them).
#ifndef VARNHOLT_PLATFORM_MEMORY_RESOURCES_H
#define VARNHOLT_PLATFORM_MEMORY_RESOURCES_H

#include "platform/resources.h"

namespace platform {

class MemoryResources : public Resources {
 public:
  // The bytes stay owned by the caller and must outlive their use; null for
  // no archive.
  void SetArchive(const unsigned char* bytes, uint32_t size) {
    bytes_ = bytes;
    size_ = size;
  }
  bool FindArchive(const unsigned char** bytes, uint32_t* size) override {
    if (bytes_ == nullptr) return false;
    *bytes = bytes_;
    *size = size_;
    return true;
  }

 private:
  const unsigned char* bytes_ = nullptr;
  uint32_t size_ = 0;
};

}  // namespace platform

#endif
