#include "platform/platform.h"

namespace platform {

namespace {

// Set before main (NativePlatform only takes the addresses of the native
// tables), so that Os() needs no first-use guard.
Platform slot = NativePlatform();

}  // namespace

Platform& Os() { return slot; }

Platform Install(const Platform& tables) {
  Platform previous = slot;
  slot = tables;
  return previous;
}

}  // namespace platform
