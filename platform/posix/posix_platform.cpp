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

// Objects of the program's whole life, made before main: no first-use
// guard is needed to reach them from any thread.
PosixFileSystem files;
NullDialogs dialogs;
MemoryResources resources;
PosixThreads threads;
NoRegistry registry;
NullTreeView tree;

}  // namespace

Platform NativePlatform() {
  return Platform{&files, &dialogs, &resources, &threads, &registry, &tree};
}

}  // namespace platform
