#include "platform/platform.h"
#include "platform/win32/win32_dialogs.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_resources.h"
#include "platform/win32/win32_threads.h"
#include "platform/win32/win32_tree_view.h"

namespace platform {

namespace {

// Objects of the program's whole life, made before main: no first-use
// guard is needed to reach them from any thread.
Win32FileSystem files;
Win32Dialogs dialogs;
Win32Resources resources;
Win32Threads threads;
Win32Registry registry;
Win32TreeView tree;

}  // namespace

Platform NativePlatform() {
  return Platform{&files, &dialogs, &resources, &threads, &registry, &tree};
}

}  // namespace platform
