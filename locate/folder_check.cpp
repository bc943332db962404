#include "locate/folder_check.h"

#include "base/append_text.h"
#include "base/path.h"
#include "locate/game_names.h"
#include "platform/platform.h"

namespace {

constexpr char kNoFolderText[] = "Type or pick the game's folder.";
constexpr char kMissingBefore[] = "This folder does not exist:\n\n";
constexpr char kNoGameBefore[] = "Varnholt.exe is not in this folder:\n\n";
constexpr char kNoGameAfter[] = "\n\nInstall the update here anyway?";
// The longest message: its fixed texts, a path and the terminator.
constexpr size_t kMessageSize =
    sizeof kNoGameBefore + kPathSize + sizeof kNoGameAfter;

bool StopAtFirstEntry(const platform::FolderEntry&, void*) { return false; }

// A folder that can be listed exists. It is not made current for the
// test: a relative path must still mean the same folder afterwards.
bool FolderExists(const char* folder) {
  return folder[0] != '\0' &&
         platform::Os().files->ListFolder(folder, StopAtFirstEntry, nullptr);
}

bool HoldsGame(const char* folder) {
  char probe[kPathSize];
  return ComposePath(probe, folder, kGameExecutable) &&
         platform::Os().files->Exists(probe);
}

bool Tell(platform::Window browser, const char* before, const char* folder,
          const char* after, platform::Prompt prompt) {
  char text[kMessageSize];
  size_t used = AppendText(text, 0, sizeof text, before);
  used = AppendText(text, used, sizeof text, folder);
  AppendText(text, used, sizeof text, after);
  return platform::Os().dialogs->AskPlayer(browser, text, kUpdaterCaption,
                                           prompt);
}

}  // namespace

bool AcceptBrowsedFolder(platform::Window browser, const char* folder) {
  if (folder[0] == '\0') {
    Tell(browser, kNoFolderText, "", "", platform::Prompt::kNotice);
    return false;
  }
  if (!FolderExists(folder)) {
    Tell(browser, kMissingBefore, folder, "", platform::Prompt::kNotice);
    return false;
  }
  return HoldsGame(folder) ||
         Tell(browser, kNoGameBefore, folder, kNoGameAfter,
              platform::Prompt::kYesNoDefaultNo);
}
