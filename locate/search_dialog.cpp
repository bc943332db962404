#include "locate/search_dialog.h"

#include "base/append_text.h"
#include "locate/game_names.h"
#include "locate/search_drives.h"
#include "locate/search_job.h"
#include "platform/platform.h"

namespace {

// The open search dialog's job; touched only by the dialog's thread.
SearchJob* searchDialogJob = nullptr;

// Shows the outcome, then marks the job finished as the last access to it,
// then offers OK.
void FinishSearch(SearchJob* job) {
  platform::Dialogs* dialogs = platform::Os().dialogs;
  if (job->foundFolder != nullptr) {
    dialogs->SetItemText(job->dialog, kSearchStatusLineId, "Found at:");
    dialogs->SetItemText(job->dialog, kSearchFolderLineId, job->foundFolder);
  } else {
    char text[128];
    size_t used = AppendText(text, 0, sizeof text, "Unable to find: \"");
    used = AppendText(text, used, sizeof text, kGameTitle);
    AppendText(text, used, sizeof text, "\".");
    dialogs->SetItemText(job->dialog, kSearchStatusLineId, text);
    dialogs->SetItemText(job->dialog, kSearchFolderLineId, "");
  }
  platform::Window dialog = job->dialog;
  job->finished.store(1);
  dialogs->EnableItem(dialog, platform::kIdOk);
}

void InitSearchDialog(platform::Window dialog, SearchJob* job) {
  platform::Platform& os = platform::Os();
  os.dialogs->SetAppIcon(dialog);
  os.dialogs->PlaceDialog(dialog);
  os.dialogs->SetItemText(dialog, kSearchFolderLineId, "");
  os.dialogs->SetItemText(dialog, kSearchStatusLineId, "Looking in:");
  char caption[128];
  AppendText(caption, AppendText(caption, 0, sizeof caption, "Looking for: "),
             sizeof caption, kGameTitle);
  os.dialogs->SetCaption(dialog, caption);
  searchDialogJob = job;
  if (job == nullptr) return;
  job->dialog = dialog;
  // A search that cannot start is over at once, without a find, so that the
  // dialog can still be ended.
  if (!os.threads->Start(SearchThreadProc, job)) FinishSearch(job);
}

bool SearchRunning() {
  return searchDialogJob != nullptr && searchDialogJob->finished.load() == 0;
}

void EndSearchDialog(platform::Window dialog, intptr_t result) {
  searchDialogJob = nullptr;
  platform::Os().dialogs->EndDialog(dialog, result);
}

// Cancel and close: while the search runs they only ask it to stop.
void CancelOrEnd(platform::Window dialog, intptr_t result) {
  if (SearchRunning()) {
    searchDialogJob->cancelRequested.store(1);
  } else {
    EndSearchDialog(dialog, result);
  }
}

bool OnCommand(platform::Window dialog, uintptr_t first) {
  const platform::Command command = platform::DecodeCommand(first);
  const unsigned id = command.id, code = command.code;
  if (id == platform::kIdOk) {
    if (!SearchRunning()) EndSearchDialog(dialog, platform::kIdOk);
    return true;
  }
  if (id == platform::kIdCancel && code == platform::kButtonClicked) {
    CancelOrEnd(dialog, platform::kIdCancel);
    return true;
  }
  return false;
}

}  // namespace

intptr_t SearchDialogProc(platform::Window dialog, unsigned message,
                          uintptr_t first, intptr_t second) {
  switch (message) {
    case platform::kMsgInitDialog:
      InitSearchDialog(dialog, reinterpret_cast<SearchJob*>(second));
      return 0;
    case platform::kMsgCommand:
      return OnCommand(dialog, first) ? 1 : 0;
    case platform::kMsgClose:
      CancelOrEnd(dialog, 0);
      return 1;
    default:
      return 0;
  }
}

void SearchThreadProc(void* argument) {
  SearchJob* job = static_cast<SearchJob*>(argument);
  if (job == nullptr) return;
  SearchAllDrives(job);
  FinishSearch(job);
}
