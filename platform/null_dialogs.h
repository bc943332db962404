// Dialogs for a process with no windows: texts and progress go nowhere, no
// dialog opens and every question is answered No.
#ifndef VARNHOLT_PLATFORM_NULL_DIALOGS_H
#define VARNHOLT_PLATFORM_NULL_DIALOGS_H

#include "platform/dialogs.h"

namespace platform {

class NullDialogs : public Dialogs {
 public:
  intptr_t RunModal(int, Window, DialogProc, void*) override { return -1; }
  void EndDialog(Window, intptr_t) override {}
  void PlaceDialog(Window) override {}
  void RestoreWindow(Window) override {}
  void SetCaption(Window, const char*) override {}
  void SetItemText(Window, int, const char*) override {}
  bool GetItemText(Window, int, char* text, int size) override {
    if (size > 0) text[0] = '\0';
    return false;
  }
  void EnableItem(Window, int) override {}
  void SetProgressRange(Window, int, int32_t) override {}
  void SetProgressPos(Window, int, int32_t) override {}
  bool AskYesNo(const char*, const char*) override { return false; }
  bool AskPlayer(Window, const char*, const char*, Prompt prompt) override {
    return prompt == Prompt::kNotice;
  }
};

}  // namespace platform

#endif
