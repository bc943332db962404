#include "shell/install_checks.h"

#include "base/append_text.h"
#include "archive/install_space.h"
#include "archive/table_reader.h"
#include "archive/update_job.h"
#include "locate/game_names.h"
#include "platform/platform.h"
#include "shell/size_text.h"

namespace {

constexpr char kGameRunning[] =
    "Varnholt.exe is in use: the game seems to be running.\n\n"
    "Close the game, then press Retry. Cancel installs nothing.";
constexpr char kNoRoom[] =
    "There is not enough free space for the update on the game's drive.\n\n"
    "Needed: ";
constexpr char kFree[] = "\nFree: ";
constexpr char kMakeRoom[] =
    "\n\nMake room, then press Retry. Cancel installs nothing.";
constexpr char kCurrentFolder[] = ".";

bool AskRetry(const char* text) {
  return platform::Os().dialogs->AskPlayer(nullptr, text, kUpdaterCaption,
                                           platform::Prompt::kRetryCancel);
}

bool GameClosed() {
  while (platform::Os().files->IsInUse(kGameExecutable)) {
    if (!AskRetry(kGameRunning)) return false;
  }
  return true;
}

// Opens the update and checks its table into `job`, as the extraction will
// do again. False when it cannot: the extraction then tells why.
bool LoadTable(UpdateJob& job) {
  uint32_t tableSize = 0;
  if (OpenArchive(job, &tableSize) != TableResult::kLoaded) return false;
  CloseArchive(job);
  return true;
}

bool ShortOfRoom(const UpdateJob& job, char* text, size_t size) {
  uint64_t free = 0;
  if (!platform::Os().files->FreeSpace(kCurrentFolder, &free)) return false;
  uint64_t needed = InstallSpaceNeeded(job.entries, job.entryCount);
  if (free >= needed) return false;
  // Needed rounded up and free rounded down: the two never read alike.
  size_t used = AppendText(text, 0, size, kNoRoom);
  used = AppendSize(text, used, size, needed, Rounding::kUp);
  used = AppendText(text, used, size, kFree);
  used = AppendSize(text, used, size, free, Rounding::kDown);
  AppendText(text, used, size, kMakeRoom);
  return true;
}

bool RoomForUpdate() {
  // A job of its own, on this stack: the table and the decoder are
  // released when it ends.
  UpdateJob job;
  bool goOn = true;
  if (LoadTable(job)) {
    char text[sizeof kNoRoom + sizeof kFree + sizeof kMakeRoom + 64];
    while (goOn && ShortOfRoom(job, text, sizeof text)) goOn = AskRetry(text);
  }
  return goOn;
}

}  // namespace

bool CheckBeforeInstall() { return GameClosed() && RoomForUpdate(); }
