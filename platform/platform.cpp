#include "platform/platform.h"

#include "platform/null_tree_view.h"

namespace platform {

namespace {

// What a Platform holds when nobody gave it a tree. It has no state, so it
// is ready before any constructor runs.
NullTreeView noTree;

// Set before main (NativePlatform only takes the addresses of the native
// tables), so that Os() needs no first-use guard.
Platform slot = NativePlatform();

}  // namespace

TreeView* NoTreeView() { return &noTree; }

Platform& Os() { return slot; }

Platform Install(const Platform& tables) {
  Platform previous = slot;
  slot = tables;
  return previous;
}

}  // namespace platform
