// The executable's own resources on Windows.
#ifndef VARNHOLT_PLATFORM_WIN32_WIN32_RESOURCES_H
#define VARNHOLT_PLATFORM_WIN32_WIN32_RESOURCES_H

#include "platform/resources.h"

namespace platform {

class Win32Resources : public Resources {
 public:
  // Resource 107 of type "CD_ARCHIVE" of the executable, where it lies in
  // the mapped image.
  bool FindArchive(const unsigned char** bytes, uint32_t* size) override;
};

}  // namespace platform

#endif
