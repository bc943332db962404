// The updater as it is, but on a system where no worker thread can be
// started: the progress dialog then has no extraction to run and says so.
#include <windows.h>

#include "platform/platform.h"
#include "shell/win32/updater_process.h"

namespace {

class RefusingThreads : public platform::Threads {
 public:
  bool Start(platform::ThreadProc, void*) override { return false; }
  platform::Thread* StartJoinable(platform::ThreadProc, void*) override { return nullptr; }
  platform::Mutex* NewMutex() override { return nullptr; }
  platform::Semaphore* NewSemaphore() override { return nullptr; }
  int ProcessorCount() override { return 1; }
  uint32_t NowMilliseconds() override { return GetTickCount(); }
};

RefusingThreads refusing;

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  platform::Platform tables = platform::NativePlatform();
  tables.threads = &refusing;
  platform::Install(tables);
  return RunUpdaterProcess(instance);
}
