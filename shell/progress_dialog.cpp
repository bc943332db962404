#include "shell/progress_dialog.h"

#include "archive/extract_archive.h"
#include "platform/platform.h"
#include "shell/progress_report.h"

namespace {

constexpr char kDoneLabel[] = "OK";
constexpr char kNotStarted[] = "The installation could not be started.";

// The job of the open progress dialog; touched by the main thread only.
ProgressJob* progressJob = nullptr;

void Open(platform::Window dialog, ProgressJob* job) {
  platform::Platform& os = platform::Os();
  os.dialogs->SetAppIcon(dialog);
  os.dialogs->PlaceDialog(dialog);
  progressJob = job;
  if (job == nullptr) return;
  job->dialog = dialog;
  if (!os.threads->Start(ExtractionThreadProc, job)) {
    // Nothing will run: the work counts as over, the lines say why, and
    // the next press ends the dialog.
    job->finished.store(1, std::memory_order_release);
    os.dialogs->SetItemText(dialog, kStatusLine1Id, kIncompleteText);
    os.dialogs->SetItemText(dialog, kStatusLine2Id, kNotStarted);
    os.dialogs->SetItemText(dialog, platform::kIdCancel, kDoneLabel);
  }
}

bool IsFinished() {
  return progressJob == nullptr ||
         progressJob->finished.load(std::memory_order_acquire) != 0;
}

// Cancel and close requests: stop the work if it runs, else end the dialog.
void Press(platform::Window dialog) {
  if (!IsFinished()) {
    progressJob->cancelRequested.store(1, std::memory_order_relaxed);
    return;
  }
  progressJob = nullptr;
  platform::Os().dialogs->EndDialog(dialog, 0);
}

// The Enter key: the dialog has no button of id IDOK, so the dialog manager
// sends IDOK. Once the work is over it ends the dialog as the OK button
// does; while the work runs it does nothing, so that Enter never stops an
// update.
void PressEnter(platform::Window dialog) {
  if (IsFinished()) Press(dialog);
}

bool IsClick(uintptr_t first, int id) {
  const platform::Command command = platform::DecodeCommand(first);
  return command.id == static_cast<unsigned>(id) &&
         command.code == platform::kButtonClicked;
}

}  // namespace

void InstallIntoCurrentFolder(ProgressJob& job) {
  DialogReport report(job.dialog, job.cancelRequested);
  platform::FileFailure failure;
  platform::InstallFolder* folder = platform::Os().files->HoldFolder(".", &failure);
  if (folder == nullptr) {
    ExtractArchiveWithoutFolder(job.update, failure, report);
    return;
  }
  ExtractArchive(job.update, *folder, report);
  delete folder;
}

intptr_t ProgressDialogProc(platform::Window dialog, unsigned message,
                            uintptr_t first, intptr_t second) {
  switch (message) {
    case platform::kMsgInitDialog:
      Open(dialog, reinterpret_cast<ProgressJob*>(second));
      return 0;  // no keyboard focus set by the dialog manager
    case platform::kMsgCommand:
      if (IsClick(first, platform::kIdCancel)) {
        Press(dialog);
        return 1;
      }
      if (IsClick(first, platform::kIdOk)) {
        PressEnter(dialog);
        return 1;
      }
      return 0;
    case platform::kMsgClose:
      Press(dialog);
      return 1;
    default:
      return 0;
  }
}

void ExtractionThreadProc(void* argument) {
  ProgressJob* job = static_cast<ProgressJob*>(argument);
  if (job == nullptr) return;
  InstallIntoCurrentFolder(*job);
  platform::Window dialog = job->dialog;
  // The last access to the job: from here on the dialog may end and its
  // owner destroy the job.
  job->finished.store(1, std::memory_order_release);
  platform::Os().dialogs->SetItemText(dialog, platform::kIdCancel, kDoneLabel);
}
