#include "platform/platform.h"

namespace platform {

namespace {

Platform& Slot() {
  static Platform tables = NativePlatform();
  return tables;
}

}  // namespace

Platform& Os() { return Slot(); }

Platform Install(const Platform& tables) {
  Platform previous = Slot();
  Slot() = tables;
  return previous;
}

}  // namespace platform
