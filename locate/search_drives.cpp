/*
 * Searches the fixed drives depth first for the game's executable. SearchFolder tests a folder and
 * lists it, and VisitEntry calls SearchFolder again for each subfolder that qualifies. A folder
 * with the game is recorded in the job, but only one that also holds the updater ends the search,
 * so a later find replaces an earlier one.
 */
#include "locate/search_drives.h"

#include "base/path.h"
#include "locate/game_names.h"
#include "locate/search_dialog.h"
#include "platform/platform.h"

namespace {

// One folder level of the search: its own buffer for the paths it composes.
struct SearchLevel {
  SearchJob* job;
  const char* folder;
  bool found;
  char path[kPathSize];
};

bool HoldsFile(SearchLevel* level, const char* name) {
  return ComposePath(level->path, level->folder, name) &&
         platform::Os().files->Exists(level->path);
}

// Searches one listed subfolder; false stops the listing.
bool VisitEntry(const platform::FolderEntry& entry, void* context) {
  SearchLevel* level = static_cast<SearchLevel*>(context);
  // Following a link back to a parent folder would search the same folders again, one level deeper
  // each time.
  if (!entry.isFolder || entry.isLink || entry.name[0] == '.') return true;
  if (!ComposePath(level->path, level->folder, entry.name)) return true;
  // The child borrows this path as its folder and composes in its own level's buffer, so the text
  // stays intact until it returns.
  if (SearchFolder(level->job, level->path)) {
    level->found = true;
    return false;
  }
  return level->job->cancelRequested.load() == 0;
}

}  // namespace

bool SearchFolder(SearchJob* job, const char* folder) {
  platform::Platform& os = platform::Os();
  os.dialogs->SetItemText(job->dialog, kSearchFolderLineId, folder);
  SearchLevel level;
  level.job = job;
  level.folder = folder;
  level.found = false;
  if (HoldsFile(&level, kGameExecutable)) {
    job->ReplaceFoundFolder(folder);
    if (HoldsFile(&level, kUpdaterExecutable)) return true;
  }
  // The listing's pattern must fit as well: folder, separator and "*".
  if (!ComposePath(level.path, folder, "*")) return false;
  if (!os.files->ListFolder(folder, VisitEntry, &level)) return false;
  return level.found;
}

bool SearchAllDrives(SearchJob* job) {
  char root[4] = "A:\\";
  for (int i = 0; i < 26; ++i) {
    if (!job->fixedDrive[i]) continue;
    root[0] = static_cast<char>('A' + i);
    if (SearchFolder(job, root)) return true;
    if (job->cancelRequested.load() != 0) return false;
  }
  // False does not mean nothing was found: a game folder without the updater is still in
  // job->foundFolder.
  return false;
}
