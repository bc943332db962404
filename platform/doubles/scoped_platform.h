// Installs operation tables for one scope and puts the previous ones back
// when it ends.
#ifndef VARNHOLT_PLATFORM_DOUBLES_SCOPED_PLATFORM_H
#define VARNHOLT_PLATFORM_DOUBLES_SCOPED_PLATFORM_H

#include "platform/platform.h"

namespace platform {

class ScopedPlatform {
 public:
  explicit ScopedPlatform(const Platform& tables)
      : previous_(Install(tables)) {}
  ~ScopedPlatform() { Install(previous_); }
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;

  const Platform& Previous() const { return previous_; }

 private:
  Platform previous_;
};

}  // namespace platform

#endif
