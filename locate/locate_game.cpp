#include "locate/locate_game.h"

#include "base/append_text.h"
#include "base/path.h"
#include "locate/browse_for_game_folder.h"
#include "locate/game_names.h"
#include "locate/search_dialog.h"
#include "locate/search_job.h"
#include "platform/platform.h"

namespace {

constexpr const char* kRegistryKey = "SOFTWARE\\Orvessa\\Varnholt";
constexpr const char* kRegistryValue = "DisplayDevice";
constexpr const char* kDefaultFolder = "C:\\Program Files\\Pellvane\\Varnholt";
constexpr const char* kQuestionText = "Is the game installed here: ";
constexpr const char* kBrowserTitle = "Select the location of the game";
// The question's text: kQuestionText, a path and the terminator.
constexpr size_t kQuestionSize = 288;

void BuildFixedDriveTable(SearchJob* job) {
  for (int i = 0; i < 26; ++i) {
    job->fixedDrive[i] = platform::Os().files->IsFixedDrive(static_cast<char>('a' + i));
  }
}

// The registry folder, read into the candidate and made current.
bool FindRegistryFolder(char* candidate) {
  platform::Platform& os = platform::Os();
  return os.registry->ReadMachineString(kRegistryKey, kRegistryValue,
                                        candidate, kPathSize) &&
         os.files->ChangeDir(candidate);
}

// Makes the default folder current as built in, else on the first fixed
// drive that has it; the candidate then holds the variant made current.
bool MakeDefaultCurrent(const SearchJob& job, char* probe, char* candidate) {
  platform::FileSystem* files = platform::Os().files;
  if (files->ChangeDir(probe)) return true;
  if (probe[0] == '\0' || probe[1] != ':') return false;
  for (int i = 0; i < 26; ++i) {
    if (!job.fixedDrive[i]) continue;
    probe[0] = static_cast<char>('a' + i);
    if (files->ChangeDir(probe)) return CopyPath(candidate, probe);
  }
  return false;
}

// The default folder: true when a variant of it was made current and holds
// the game's executable. The candidate holds the default folder in any case.
bool FindDefaultFolder(const SearchJob& job, char* candidate) {
  char probe[kPathSize];
  CopyPath(probe, kDefaultFolder);
  CopyPath(candidate, kDefaultFolder);
  if (!MakeDefaultCurrent(job, probe, candidate)) return false;
  return ComposePath(probe, probe, kGameExecutable) &&
         platform::Os().files->Exists(probe);
}

bool ConfirmFolder(const char* candidate) {
  char text[kQuestionSize];
  AppendText(text, AppendText(text, 0, sizeof text, kQuestionText), sizeof text,
             candidate);
  return platform::Os().dialogs->AskYesNo(text, kUpdaterCaption);
}

// The search dialog; true, with the found folder in the candidate, when it
// ended with OK after a find.
bool SearchForFolder(SearchJob* job, char* candidate) {
  intptr_t result = platform::Os().dialogs->RunModal(
      kSearchDialogTemplate, nullptr, SearchDialogProc, job);
  return result == platform::kIdOk && job->foundFolder != nullptr &&
         CopyPath(candidate, job->foundFolder);
}

}  // namespace

bool LocateGame() { return LocateGameWith(BrowseForGameFolder); }

bool LocateGameWith(FolderBrowser browse) {
  SearchJob job;
  BuildFixedDriveTable(&job);
  char candidate[kPathSize];
  bool accepted;
  if (FindRegistryFolder(candidate) || FindDefaultFolder(job, candidate)) {
    accepted = ConfirmFolder(candidate);
  } else {
    accepted = SearchForFolder(&job, candidate);
  }
  if (!accepted && !browse(kBrowserTitle, candidate, candidate)) {
    job.ReleaseFoundFolder();
    return false;
  }
  bool current = platform::Os().files->ChangeDir(candidate);
  job.ReleaseFoundFolder();
  return current;
}
