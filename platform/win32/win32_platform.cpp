#include "platform/platform.h"
#include "platform/win32/win32_dialogs.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_resources.h"
#include "platform/win32/win32_threads.h"
#include "platform/win32/win32_tree_view.h"

namespace platform {

Platform NativePlatform() {
  static Win32FileSystem files;
  static Win32Dialogs dialogs;
  static Win32Resources resources;
  static Win32Threads threads;
  static Win32Registry registry;
  static Win32TreeView tree;
  return Platform{&files, &dialogs, &resources, &threads, &registry, &tree};
}

}  // namespace platform
