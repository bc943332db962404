// The registry on Windows: one string value read under HKEY_LOCAL_MACHINE.
#ifndef VARNHOLT_PLATFORM_WIN32_WIN32_REGISTRY_H
#define VARNHOLT_PLATFORM_WIN32_WIN32_REGISTRY_H

#include "platform/registry.h"

namespace platform {

class Win32Registry : public Registry {
 public:
  bool ReadMachineString(const char* key, const char* valueName, char* buffer,
                         unsigned size) override;
};

}  // namespace platform

#endif
