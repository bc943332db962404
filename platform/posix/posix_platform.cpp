#include "platform/memory_resources.h"
#include "platform/null_dialogs.h"
#include "platform/null_tree_view.h"
#include "platform/platform.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_threads.h"

namespace platform {

namespace {

// POSIX has no registry: no value exists.
class NoRegistry : public Registry {
 public:
  bool ReadMachineString(const char*, const char*, char*, unsigned) override {
    return false;
  }
};

}  // namespace

Platform NativePlatform() {
  static PosixFileSystem files;
  static NullDialogs dialogs;
  static MemoryResources resources;
  static PosixThreads threads;
  static NoRegistry registry;
  static NullTreeView tree;
  return Platform{&files, &dialogs, &resources, &threads, &registry, &tree};
}

}  // namespace platform
