#include "shell/run_update.h"

#include <new>

#include "archive/update_job.h"
#include "locate/locate_game.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "shell/install_checks.h"
#include "shell/progress_dialog.h"

void RunUpdate(platform::Window owner) {
  if (!LocateGame()) return;
  // Nothing is written while the game runs or its drive lacks the room.
  if (!CheckBeforeInstall()) return;
  RunProgressDialog(owner);
}

void RunProgressDialog(platform::Window owner) {
  UpdateJob* job = new (std::nothrow) UpdateJob;
  // The dialog ends only once the extraction thread is done with the job.
  platform::Os().dialogs->RunModal(VH_DIALOG_PROGRESS, owner, ProgressDialogProc,
                                   job);
  delete job;
}
