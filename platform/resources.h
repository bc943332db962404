// The executable's own resources that the logic reads as bytes.
#ifndef VARNHOLT_PLATFORM_RESOURCES_H
#define VARNHOLT_PLATFORM_RESOURCES_H

#include <cstdint>

namespace platform {

class Resources {
 public:
  virtual ~Resources() = default;
  // The update archive (resource 107 of type "CD_ARCHIVE"): read-only bytes
  // valid for the life of the process. False when there is none.
  virtual bool FindArchive(const unsigned char** bytes, uint32_t* size) = 0;
};

}  // namespace platform

#endif
