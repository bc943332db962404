// The progress dialog (template 104) and its extraction thread.
//
// The dialog borrows the run's UpdateJob: on opening it places itself, links
// itself to the job and starts the extraction thread. While the thread runs,
// Cancel (or a close request) only asks the extraction to stop; once the
// thread has marked the job finished and relabelled the button "OK", the same
// button ends the dialog. The dialog never ends while the thread still
// touches the job, so its owner may destroy the job once the dialog is over.
#ifndef VARNHOLT_SHELL_PROGRESS_DIALOG_H
#define VARNHOLT_SHELL_PROGRESS_DIALOG_H

#include <atomic>
#include <cstdint>

#include "archive/update_job.h"
#include "platform/dialogs.h"

// What the progress dialog and its thread share: the update, the dialog's
// handle (set before the thread starts) and the two flags, each written by
// one thread only.
struct ProgressJob {
  UpdateJob update;
  platform::Window dialog = nullptr;
  std::atomic<uint8_t> cancelRequested{0};
  std::atomic<uint8_t> finished{0};
};

// Runs the extraction into the current folder, held for the run, and
// shows it in the job's dialog.
void InstallIntoCurrentFolder(ProgressJob& job);

// Opened with the job (or null) as its creation parameter.
intptr_t ProgressDialogProc(platform::Window dialog, unsigned message,
                            uintptr_t first, intptr_t second);

// The extraction thread's entry; `job` is the ProgressJob, or null.
void ExtractionThreadProc(void* job);

#endif
