#include "platform/win32/win32_dialogs.h"

#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <new>

#include "platform/win32/module_instance.h"
#include "platform/win32/win32_handles.h"
#include "resources/resource_ids.h"

namespace platform {

namespace {

// Posted progress. A worker that posted every position and had each one
// shown in turn would fill the dialog's queue; instead it leaves the newest
// position here and posts one note to the dialog while none is pending, and
// the dialog's thread, on the note, shows whatever is newest then. A
// position set with waiting is stored here too, so that a note still
// pending cannot put the bar back. One progress bar posts at a time.
constexpr UINT kProgressNote = WM_APP + 0x56;  // first parameter: the bar's id
std::atomic<int32_t> postedPosition{0};
std::atomic<bool> notePending{false};
// Each position shown costs the dialog's thread a repaint of the bar, about
// 1.5 ms of processor time under Wine; notes go at most this often. A
// position that finds the last note too recent waits in the slot for the
// next one.
constexpr DWORD kNoteIntervalMs = 30;
DWORD lastNoteAt = 0;  // touched by the posting thread only

// Posted texts, in the same way: the newest text waits here, on the heap,
// with the control it is for, and one note is posted while none is pending.
// Whoever takes it from the slot shows it and frees it. One control posts
// at a time; a text posted for another control while one is pending first
// shows that one, waiting.
constexpr UINT kTextNote = WM_APP + 0x57;
struct PostedText {
  HWND control;  // the text and its terminator follow in the same block
};
std::atomic<PostedText*> postedText{nullptr};

char* TextOf(PostedText* posted) { return reinterpret_cast<char*>(posted + 1); }

PostedText* NewPostedText(HWND control, const char* text) {
  size_t size = 1;
  while (text[size - 1] != '\0') ++size;
  char* block = new (std::nothrow) char[sizeof(PostedText) + size];
  if (block == nullptr) return nullptr;
  PostedText* posted = reinterpret_cast<PostedText*>(block);
  posted->control = control;
  for (size_t i = 0; i < size; ++i) TextOf(posted)[i] = text[i];
  return posted;
}

void FreePostedText(PostedText* posted) { delete[] reinterpret_cast<char*>(posted); }

// Shows and frees a text taken from the slot (null: nothing to show).
void ShowTaken(PostedText* taken) {
  if (taken == nullptr) return;
  SetWindowTextA(taken->control, TextOf(taken));
  FreePostedText(taken);
}

void ShowPostedPosition(HWND dialog, WPARAM id) {
  notePending.store(false, std::memory_order_seq_cst);
  int32_t position = postedPosition.load(std::memory_order_seq_cst);
  SendMessageA(GetDlgItem(dialog, static_cast<int>(id)), PBM_SETPOS,
               static_cast<WPARAM>(position), 0);
}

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
  if (message == kProgressNote) {
    ShowPostedPosition(dialog, first);
    return TRUE;
  }
  if (message == kTextNote) {
    ShowTaken(postedText.exchange(nullptr, std::memory_order_acq_rel));
    return TRUE;
  }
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

// Restored, the window is hidden and shown again, and put back where it
// was: a desktop's window manager brings a window that appears to the
// front and gives it the keyboard (placing it as it likes), where under
// Wine a foreground request from another process reaches no further than
// Wine's own records. Windows grants the request itself once the running
// copy has allowed it (AllowSetForegroundWindow).
void Win32Dialogs::RestoreWindow(Window window) {
  HWND shown = AsHwnd(window);
  ShowWindow(shown, SW_RESTORE);
  RECT place;
  bool placed = GetWindowRect(shown, &place) != 0;
  ShowWindow(shown, SW_HIDE);
  ShowWindow(shown, SW_SHOW);
  if (placed) SetWindowPos(shown, HWND_TOP, place.left, place.top, 0, 0, SWP_NOSIZE);
  SetForegroundWindow(shown);
}

// Icons loaded shared at the system's own sizes belong to the system: they
// are never destroyed.
void Win32Dialogs::SetAppIcon(Window dialog) {
  const struct {
    WPARAM which;
    int width, height;
  } sizes[] = {{ICON_BIG, SM_CXICON, SM_CYICON}, {ICON_SMALL, SM_CXSMICON, SM_CYSMICON}};
  for (const auto& size : sizes) {
    HANDLE icon = LoadImageA(ModuleInstance, MAKEINTRESOURCEA(VH_ICON_APP), IMAGE_ICON,
                             GetSystemMetrics(size.width), GetSystemMetrics(size.height),
                             LR_SHARED);
    if (icon != nullptr) {
      SendMessageA(AsHwnd(dialog), WM_SETICON, size.which, reinterpret_cast<LPARAM>(icon));
    }
  }
}

void Win32Dialogs::SetCaption(Window dialog, const char* text) {
  SetWindowTextA(AsHwnd(dialog), text);
}

void Win32Dialogs::SetItemText(Window dialog, int id, const char* text) {
  // A text posted before this one is shown first, so that it cannot come
  // after it.
  ShowTaken(postedText.exchange(nullptr, std::memory_order_acq_rel));
  SetWindowTextA(Item(dialog, id), text);
}

void Win32Dialogs::PostItemText(Window dialog, int id, const char* text) {
  HWND control = Item(dialog, id);
  PostedText* fresh = NewPostedText(control, text);
  if (fresh == nullptr) {
    SetItemText(dialog, id, text);
    return;
  }
  PostedText* old = postedText.exchange(fresh, std::memory_order_acq_rel);
  if (old != nullptr && old->control == control) {
    // Not yet shown: the note already pending shows the fresh text instead.
    FreePostedText(old);
    return;
  }
  ShowTaken(old);  // another control's text, not to be lost
  if (!PostMessageA(AsHwnd(dialog), kTextNote, 0, 0)) {
    ShowTaken(postedText.exchange(nullptr, std::memory_order_acq_rel));
  }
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
  postedPosition.store(position, std::memory_order_seq_cst);
  SendMessageA(Item(dialog, id), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void Win32Dialogs::PostProgressPos(Window dialog, int id, int32_t position) {
  postedPosition.store(position, std::memory_order_seq_cst);
  DWORD now = GetTickCount();
  if (now - lastNoteAt < kNoteIntervalMs) return;
  if (notePending.exchange(true, std::memory_order_seq_cst)) return;
  lastNoteAt = now;
  if (!PostMessageA(AsHwnd(dialog), kProgressNote, static_cast<WPARAM>(id), 0)) {
    notePending.store(false, std::memory_order_seq_cst);
  }
}

bool Win32Dialogs::AskYesNo(const char* text, const char* caption) {
  return MessageBoxA(nullptr, text, caption, MB_YESNO) == IDYES;
}

bool Win32Dialogs::AskPlayer(Window owner, const char* text,
                             const char* caption, Prompt prompt) {
  UINT style = MB_ICONWARNING | MB_SETFOREGROUND;
  int yes = IDOK;
  if (prompt == Prompt::kYesNoDefaultNo) {
    style |= MB_YESNO | MB_DEFBUTTON2;
    yes = IDYES;
  } else if (prompt == Prompt::kRetryCancel) {
    style |= MB_RETRYCANCEL;
    yes = IDRETRY;
  }
  return MessageBoxA(AsHwnd(owner), text, caption, style) == yes;
}

}  // namespace platform
