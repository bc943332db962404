// The one registry value the updater reads.
#ifndef VARNHOLT_PLATFORM_REGISTRY_H
#define VARNHOLT_PLATFORM_REGISTRY_H

namespace platform {

class Registry {
 public:
  virtual ~Registry() = default;
  // Reads a string value of a key under HKEY_LOCAL_MACHINE into `buffer`
  // (`size` bytes, terminator included). The key is opened for reading only.
  // True only when the value is a string (REG_SZ, or REG_EXPAND_SZ expanded)
  // that ends inside the buffer; the buffer's contents are unspecified
  // otherwise.
  virtual bool ReadMachineString(const char* key, const char* valueName,
                                 char* buffer, unsigned size) = 0;
};

}  // namespace platform

#endif
