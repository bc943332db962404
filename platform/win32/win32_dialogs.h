// Dialogs on Windows: templates of ModuleInstance run by the platform's
// modal dialog loop, controls changed through user32 and comctl32.
#ifndef VARNHOLT_PLATFORM_WIN32_WIN32_DIALOGS_H
#define VARNHOLT_PLATFORM_WIN32_WIN32_DIALOGS_H

#include "platform/dialogs.h"

namespace platform {

class Win32Dialogs : public Dialogs {
 public:
  // Keeps the outer call record and puts it back, so one dialog may open another.
  intptr_t RunModal(int templateId, Window owner, DialogProc proc,
                    void* param) override;
  void EndDialog(Window dialog, intptr_t result) override;
  void PlaceDialog(Window dialog) override;
  void RestoreWindow(Window window) override;
  void SetAppIcon(Window dialog) override;
  void SetCaption(Window dialog, const char* text) override;
  void SetItemText(Window dialog, int id, const char* text) override;
  // Falls back to the waiting SetItemText when the copy cannot be allocated.
  void PostItemText(Window dialog, int id, const char* text) override;
  // True means the control exists, even when its text is empty or cut to fit.
  bool GetItemText(Window dialog, int id, char* text, int size) override;
  void EnableItem(Window dialog, int id) override;
  void SetProgressRange(Window dialog, int id, int32_t upper) override;
  void SetProgressPos(Window dialog, int id, int32_t position) override;
  // After a note at tick 1000, a position at 1029 is only stored; from 1030 another note may go.
  void PostProgressPos(Window dialog, int id, int32_t position) override;
  bool AskYesNo(const char* text, const char* caption) override;
  // A prompt other than yes/no or retry/cancel gets a lone OK button.
  bool AskPlayer(Window owner, const char* text, const char* caption,
                 Prompt prompt) override;
};

}  // namespace platform

#endif
