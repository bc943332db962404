// Dialog windows, their controls, the Yes/No question and the other message
// boxes.
//
// A Window is the platform's window handle (an HWND on Windows); elsewhere it
// is whatever the installed Dialogs hands out. Calls made from a worker thread
// on a dialog of the main thread are carried out on the main thread while the
// worker waits (as Windows does for SetWindowTextA and SendMessageA), all but
// PostItemText and PostProgressPos, which never wait.
#ifndef VARNHOLT_PLATFORM_DIALOGS_H
#define VARNHOLT_PLATFORM_DIALOGS_H

#include <cstdint>

namespace platform {

// Handles are pointers to types that are never defined, one type for each
// kind, so that one kind cannot be passed for another. Only the platform's
// own files turn them into the system's handles and back.
struct WindowHandle;
using Window = WindowHandle*;

// The messages the dialog procedures answer, with the platform's values.
constexpr unsigned kMsgClose = 0x0010;       // WM_CLOSE
constexpr unsigned kMsgInitDialog = 0x0110;  // WM_INITDIALOG
constexpr unsigned kMsgCommand = 0x0111;     // WM_COMMAND
constexpr unsigned kMsgNotify = 0x004E;      // WM_NOTIFY

constexpr int kIdOk = 1;      // IDOK
constexpr int kIdCancel = 2;  // IDCANCEL
constexpr unsigned kButtonClicked = 0;  // BN_CLICKED

// A kMsgCommand's first parameter, taken apart: the control's id in its low
// 16 bits, the notification code in the next 16 (LOWORD and HIWORD).
struct Command {
  unsigned id;
  unsigned code;
};
constexpr Command DecodeCommand(uintptr_t first) {
  return Command{static_cast<unsigned>(first & 0xFFFF),
                 static_cast<unsigned>((first >> 16) & 0xFFFF)};
}

// A dialog procedure: TRUE (1) for a message it handled, FALSE (0) otherwise.
// `first` and `second` are the message's two parameters (WPARAM, LPARAM).
using DialogProc = intptr_t (*)(Window dialog, unsigned message,
                                uintptr_t first, intptr_t second);

// The message boxes of AskPlayer, each with a warning sign.
enum class Prompt {
  kYesNoDefaultNo,  // Yes and No, No the default button: true for Yes
  kRetryCancel,     // Retry (the default) and Cancel: true for Retry
  kNotice,          // OK alone: true once it is closed
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // Runs a modal dialog from a template of the executable and returns the
  // value it was ended with, or -1 when it could not be opened. `param`
  // arrives as the second parameter of kMsgInitDialog.
  virtual intptr_t RunModal(int templateId, Window owner, DialogProc proc,
                            void* param) = 0;
  virtual void EndDialog(Window dialog, intptr_t result) = 0;
  // Top-left corner at screen pixel (100, 50), size kept, on top, shown.
  virtual void PlaceDialog(Window dialog) = 0;
  // Brings an open window forward, restored and activated.
  virtual void RestoreWindow(Window window) = 0;
  // Gives the dialog's title bar (and the task bar) the updater's own icon,
  // in both sizes; where windows have no icons, nothing.
  virtual void SetAppIcon(Window /*dialog*/) {}

  virtual void SetCaption(Window dialog, const char* text) = 0;
  virtual void SetItemText(Window dialog, int id, const char* text) = 0;
  // The same without waiting for the dialog's thread, which shows the text
  // when it next gets to it: a newer posted text replaces one not yet
  // shown, and a later SetItemText is never undone by one posted before it.
  // Where nothing waits anyway, this is SetItemText.
  virtual void PostItemText(Window dialog, int id, const char* text) {
    SetItemText(dialog, id, text);
  }
  // Copies at most size-1 characters and a terminator; false if the control
  // does not exist.
  virtual bool GetItemText(Window dialog, int id, char* text, int size) = 0;
  virtual void EnableItem(Window dialog, int id) = 0;
  // Progress bar: range 0 to upper (PBM_SETRANGE32), position (PBM_SETPOS).
  virtual void SetProgressRange(Window dialog, int id, int32_t upper) = 0;
  virtual void SetProgressPos(Window dialog, int id, int32_t position) = 0;
  // The same without waiting for the dialog's thread: the bar shows the
  // newest position posted when that thread next gets to it, and a later
  // SetProgressPos is never undone by a position posted before it. Where
  // nothing waits anyway, this is SetProgressPos.
  virtual void PostProgressPos(Window dialog, int id, int32_t position) {
    SetProgressPos(dialog, id, position);
  }

  // The Yes/No question with no owner window; true for Yes.
  virtual bool AskYesNo(const char* text, const char* caption) = 0;
  // A message box of the given kind, owned by `owner` (null for none) and
  // modal to it; true for Yes, Retry or OK.
  virtual bool AskPlayer(Window owner, const char* text, const char* caption,
                         Prompt prompt) = 0;
};

}  // namespace platform

#endif
