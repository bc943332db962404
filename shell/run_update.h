// The updater's one run: locate the game, then install the update with the
// progress dialog.
#ifndef VARNHOLT_SHELL_RUN_UPDATE_H
#define VARNHOLT_SHELL_RUN_UPDATE_H

#include "platform/dialogs.h"

// Has the game's folder located and made current, checks that the game is
// closed and its drive has room (the player may Cancel there), then runs
// the progress dialog (owned by `owner`, null for none) with a new job
// until the player dismisses it. Reports nothing: every outcome is told in the dialogs.
void RunUpdate(platform::Window owner);

// The second half of RunUpdate: the progress dialog with a new UpdateJob,
// which is destroyed once the dialog has ended. Without memory for a job the
// dialog still opens, with none.
void RunProgressDialog(platform::Window owner);

#endif
