// The progress dialog from the updater's own template 104, run by RunUpdate's
// second half. This executable's archive resource is no update, so the
// extraction stops at once with the texts for a damaged archive.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>

#include "platform/win32/win32_threads.h"
#include "shell/run_update.h"
#include "tests/win32/window_test_support.h"

namespace {

// How long the dialog may take to open and offer "OK", in all. Far more than it
// needs even on a loaded machine, and well below the test's own timeout,
// so that a dialog that never gets there fails the test with a reason.
constexpr DWORD kPatienceMs = 60000;
// After that, how long the work may take to stop once asked, and the dialog
// to end once pressed.
constexpr DWORD kStopMs = 15000;
// A name as long as they come, far wider than status line 2.
constexpr char kLongLine[] =
    "Error creating file: Data\\Sounds\\Stimmen\\Kapitel 12 Die Rueckkehr\\"
    "Szene 4 Der lange Weg nach Hause durch das Gebirge\\Erzaehler Teil 17.ogg";

struct Observed {
  DWORD dialogThread = 0;
  RECT rect = {};
  std::string button;
  std::string line1;
  std::string line2;
  LONG line2Style = 0;
  std::string longLine2;  // a text far wider than the line, read back
  bool found = false;
  std::string problem;  // empty unless the observer had to end the dialog
};

HWND WaitForDialog(DWORD thread, DWORD deadline) {
  for (;;) {
    HWND dialog = FindThreadWindow(thread, "Update");
    if (dialog != nullptr || DeadlinePassed(deadline)) return dialog;
    Sleep(20);
  }
}

bool WaitForText(HWND window, const char* text, DWORD deadline) {
  while (WindowText(window) != text) {
    if (DeadlinePassed(deadline)) return false;
    Sleep(20);
  }
  return true;
}

void Press(HWND button) {
  DWORD_PTR ignored = 0;
  SendMessageTimeoutA(button, BM_CLICK, 0, 0, SMTO_NORMAL, 5000, &ignored);
}

// The last resort when the dialog cannot be ended from outside: the test
// would otherwise wait for it forever.
void Abandon(const Observed& observed, const char* what) {
  std::fprintf(stderr, "progress dialog test: %s; %s\n", observed.problem.c_str(), what);
  std::fflush(stderr);
  ExitProcess(1);
}

// From another thread: finds the dialog of the test's thread, waits for it
// to offer "OK", reads it and presses the button. Whatever happens it ends
// the dialog within its deadlines, saying why when it had to.
void Observe(void* argument) {
  Observed* observed = static_cast<Observed*>(argument);
  const DWORD deadline = GetTickCount() + kPatienceMs;
  HWND dialog = WaitForDialog(observed->dialogThread, deadline);
  if (dialog == nullptr) {
    observed->problem = "no dialog \"Update\" of the test's thread opened within 60 s";
    Abandon(*observed, "nothing to close");
  }
  HWND button = GetDlgItem(dialog, IDCANCEL);
  const bool offered = WaitForText(button, "OK", deadline);
  observed->found = true;
  GetWindowRect(dialog, &observed->rect);
  observed->button = WindowText(button);
  observed->line1 = WindowText(GetDlgItem(dialog, 1000));
  observed->line2 = WindowText(GetDlgItem(dialog, 1001));
  HWND line2 = GetDlgItem(dialog, 1001);
  observed->line2Style = GetWindowLongA(line2, GWL_STYLE);
  SetWindowTextA(line2, kLongLine);
  observed->longLine2 = WindowText(line2);
  if (!offered) {
    observed->problem = "the button read \"" + observed->button +
                        "\", not \"OK\", 60 s after the test began";
    // A press while the work runs asks it to stop; it then offers "OK".
    Press(button);
    const DWORD stopping = GetTickCount() + kStopMs;
    while (IsWindow(dialog) && WindowText(button) != "OK") {
      if (DeadlinePassed(stopping)) Abandon(*observed, "the work did not stop when asked");
      Sleep(20);
    }
  }
  if (IsWindow(dialog)) Press(button);
  const DWORD ending = GetTickCount() + kStopMs;
  while (IsWindow(dialog)) {
    if (DeadlinePassed(ending)) Abandon(*observed, "pressing \"OK\" did not end the dialog");
    Sleep(20);
  }
}

class Win32ProgressDialogTest : public WindowTest {};

TEST_F(Win32ProgressDialogTest, ShowsOutcomeThenOkEndsDialog) {
  Observed observed;
  observed.dialogThread = GetCurrentThreadId();
  platform::Win32Threads threads;
  ASSERT_TRUE(threads.Start(Observe, &observed));
  RunProgressDialog(nullptr);  // returns once the button has ended it
  ASSERT_TRUE(observed.found);
  EXPECT_EQ(observed.problem, "");
  EXPECT_EQ(observed.rect.left, 100);
  EXPECT_EQ(observed.rect.top, 50);
  EXPECT_EQ(observed.button, "OK");
  EXPECT_EQ(observed.line1, "Error Decompressing Files!");
  EXPECT_EQ(observed.line2, "The update file is damaged.");
  // Status line 2 stays on one line, a long text shortened with an ellipsis
  // as it is drawn, while the control keeps the whole of it.
  EXPECT_EQ(observed.line2Style & SS_ELLIPSISMASK, SS_PATHELLIPSIS);
  EXPECT_EQ(observed.longLine2, kLongLine);
}

}  // namespace
