// Handles that tests and doubles make up: the address of any object of
// theirs stands for a window, a tree item or an image list. Nothing ever
// reads through them.
#ifndef VARNHOLT_PLATFORM_DOUBLES_MADE_UP_HANDLES_H
#define VARNHOLT_PLATFORM_DOUBLES_MADE_UP_HANDLES_H

#include "platform/dialogs.h"

namespace platform {

template <typename T>
Window MadeUpWindow(const T* tag) {
  return reinterpret_cast<Window>(const_cast<T*>(tag));
}

}  // namespace platform

#endif
