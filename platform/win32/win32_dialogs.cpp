#include "platform/win32/win32_dialogs.h"

#include <windows.h>
#include <commctrl.h>

#include "platform/win32/module_instance.h"
#include "platform/win32/win32_handles.h"

namespace platform {

namespace {

// What RunModal hands to the opening message: the portable procedure and
// the caller's parameter.
struct ModalCall {
  DialogProc proc;
  void* param;
};

// The call of the dialog being created: the messages it receives before its
// opening message (WM_SETFONT among them) go to its procedure as well.
const ModalCall* creatingCall = nullptr;

HWND Item(Window dialog, int id) { return GetDlgItem(AsHwnd(dialog), id); }

// The platform calls dialog procedures with its own calling convention; this
// one passes every message on to the portable procedure. The opening message
// brings the call record, whose procedure the dialog then keeps in its
// DWLP_USER slot; messages that come before it go to the procedure of the
// dialog being created.
INT_PTR CALLBACK Trampoline(HWND dialog, UINT message, WPARAM first,
                            LPARAM second) {
  DialogProc proc;
  if (message == WM_INITDIALOG) {
    const ModalCall* call = reinterpret_cast<const ModalCall*>(second);
    proc = call->proc;
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(proc));
    second = reinterpret_cast<LPARAM>(call->param);
  } else {
    proc = reinterpret_cast<DialogProc>(GetWindowLongPtrA(dialog, DWLP_USER));
    if (proc == nullptr && creatingCall != nullptr) proc = creatingCall->proc;
    if (proc == nullptr) return FALSE;
  }
  return proc(AsWindow(dialog), message, first, second);
}

}  // namespace

intptr_t Win32Dialogs::RunModal(int templateId, Window owner, DialogProc proc,
                                void* param) {
  ModalCall call{proc, param};
  const ModalCall* outer = creatingCall;
  creatingCall = &call;
  intptr_t result = DialogBoxParamA(ModuleInstance, MAKEINTRESOURCEA(templateId),
                                    AsHwnd(owner), Trampoline,
                                    reinterpret_cast<LPARAM>(&call));
  creatingCall = outer;
  return result;
}

void Win32Dialogs::EndDialog(Window dialog, intptr_t result) {
  ::EndDialog(AsHwnd(dialog), result);
}

void Win32Dialogs::PlaceDialog(Window dialog) {
  SetWindowPos(AsHwnd(dialog), HWND_TOP, 100, 50, 0, 0,
               SWP_NOSIZE | SWP_SHOWWINDOW);
}

void Win32Dialogs::RestoreWindow(Window window) {
  ShowWindow(AsHwnd(window), SW_RESTORE);
  SetForegroundWindow(AsHwnd(window));
}

void Win32Dialogs::SetCaption(Window dialog, const char* text) {
  SetWindowTextA(AsHwnd(dialog), text);
}

void Win32Dialogs::SetItemText(Window dialog, int id, const char* text) {
  SetWindowTextA(Item(dialog, id), text);
}

bool Win32Dialogs::GetItemText(Window dialog, int id, char* text, int size) {
  if (size <= 0) return false;
  text[0] = '\0';
  HWND item = Item(dialog, id);
  if (item == nullptr) return false;
  GetWindowTextA(item, text, size);
  return true;
}

void Win32Dialogs::EnableItem(Window dialog, int id) {
  EnableWindow(Item(dialog, id), TRUE);
}

void Win32Dialogs::SetProgressRange(Window dialog, int id, int32_t upper) {
  SendMessageA(Item(dialog, id), PBM_SETRANGE32, 0, upper);
}

void Win32Dialogs::SetProgressPos(Window dialog, int id, int32_t position) {
  SendMessageA(Item(dialog, id), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

bool Win32Dialogs::AskYesNo(const char* text, const char* caption) {
  return MessageBoxA(nullptr, text, caption, MB_YESNO) == IDYES;
}

}  // namespace platform
