/*
 * Opens a dialog template of the test executable and checks platform::Win32Dialogs from inside
 * while the modal loop runs. Each dialog procedure acts in the opening message and records what it
 * sees in a struct on the test's side, reached through a file-level pointer that must be set
 * before RunModal. Some procedures start a worker thread there, which changes controls and finally
 * posts WM_CLOSE; the close handler takes the last reading and ends the dialog. Each procedure
 * ends with a result of its own, which RunModal returns, so a test can tell the expected ending
 * from a failure.
 */
#include "platform/win32/win32_dialogs.h"

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "platform/win32/win32_handles.h"
#include "platform/win32/win32_threads.h"
#include "tests/win32/test_resources.h"
#include "tests/win32/window_test_support.h"

namespace {

using platform::Window;

platform::Win32Dialogs dialogs;

using platform::AsHwnd;

// What the dialog saw of itself while it was open.
struct Seen {
  void* param = nullptr;
  int initCalls = 0;
  RECT rect = {};
  // The flags in this struct start opposite to what the tests expect, so a step that never ran
  // shows up as a failure.
  bool visible = false;
  std::string caption;
  std::string line;
  bool gotLine = false;
  char shortCopy[4] = "###";
  bool missingItem = true;
  bool enabledBefore = true;
  bool enabledAfter = false;
  PBRANGE range = {};
  LRESULT position = -1;
  std::string buttonAtClose;
};

// Valid only between the fixture's SetUp and TearDown; the procedures write through it without a
// check.
Seen* seen = nullptr;

// Exercises every control operation on opening, then asks to be closed.
intptr_t ProbeProc(Window dialog, unsigned message, uintptr_t, intptr_t second) {
  HWND window = AsHwnd(dialog);
  if (message == platform::kMsgInitDialog) {
    seen->param = reinterpret_cast<void*>(second);
    ++seen->initCalls;
    dialogs.PlaceDialog(dialog);
    GetWindowRect(window, &seen->rect);
    seen->visible = IsWindowVisible(window) != 0;
    dialogs.SetCaption(dialog, VH_TEST_CAPTION);
    seen->caption = WindowText(window);
    dialogs.SetItemText(dialog, VH_TEST_LINE, "Decompressing Files");
    char text[64];
    seen->gotLine = dialogs.GetItemText(dialog, VH_TEST_LINE, text, sizeof text);
    seen->line = text;
    // Four bytes hold three characters and the terminator, so "Decompressing Files" must come back
    // as "Dec" and not fill the buffer unterminated.
    dialogs.GetItemText(dialog, VH_TEST_LINE, seen->shortCopy,
                        sizeof seen->shortCopy);
    // The template has no item with this number, and the call has to report that by returning
    // false.
    seen->missingItem = dialogs.GetItemText(dialog, 12345, text, sizeof text);
    HWND disabled = GetDlgItem(window, VH_TEST_DISABLED_LINE);
    seen->enabledBefore = IsWindowEnabled(disabled) != 0;
    dialogs.EnableItem(dialog, VH_TEST_DISABLED_LINE);
    seen->enabledAfter = IsWindowEnabled(disabled) != 0;
    HWND bar = GetDlgItem(window, VH_TEST_BAR);
    // Both numbers are above 65535 on purpose. Cut to 16 bits, 300000 would read back as 37856 and
    // 123456 as 57920.
    dialogs.SetProgressRange(dialog, VH_TEST_BAR, 300000);
    dialogs.SetProgressPos(dialog, VH_TEST_BAR, 123456);
    // With a struct given, PBM_GETRANGE fills in both limits, while its return value carries just
    // one of them.
    SendMessageA(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&seen->range));
    seen->position = SendMessageA(bar, PBM_GETPOS, 0, 0);
    // Posted rather than sent, so the close is handled by the modal loop after this opening
    // message has returned.
    PostMessageA(window, WM_CLOSE, 0, 0);
    return 0;
  }
  if (message == platform::kMsgClose) {
    dialogs.EndDialog(dialog, 7);
    // By the convention for dialog procedures, a non-zero result says that the message has been
    // dealt with.
    return 1;
  }
  return 0;
}

// Every test gets a new fixture object and with it a fresh Seen, so no readings carry over from an
// earlier dialog.
class Win32DialogsTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    seen = &state;
  }
  void TearDown() override { seen = nullptr; }
  Seen state;
};

TEST_F(Win32DialogsTest, RunModalHandsParamOverAndReturnsEndResult) {
  int param = 0;
  EXPECT_EQ(dialogs.RunModal(VH_TEST_DIALOG, nullptr, ProbeProc, &param), 7);
  EXPECT_EQ(state.param, &param);
  EXPECT_EQ(state.initCalls, 1);
}

TEST_F(Win32DialogsTest, PlaceDialogMovesToTopLeftAndShows) {
  dialogs.RunModal(VH_TEST_DIALOG, nullptr, ProbeProc, nullptr);
  EXPECT_EQ(state.rect.left, 100);
  EXPECT_EQ(state.rect.top, 50);
  EXPECT_GT(state.rect.right - state.rect.left, 100);  // size kept
  EXPECT_TRUE(state.visible);
}

TEST_F(Win32DialogsTest, ControlOperationsReachTheControls) {
  dialogs.RunModal(VH_TEST_DIALOG, nullptr, ProbeProc, nullptr);
  EXPECT_EQ(state.caption, VH_TEST_CAPTION);
  EXPECT_TRUE(state.gotLine);
  EXPECT_EQ(state.line, "Decompressing Files");
  EXPECT_STREQ(state.shortCopy, "Dec");
  EXPECT_FALSE(state.missingItem);
  EXPECT_FALSE(state.enabledBefore);
  EXPECT_TRUE(state.enabledAfter);
  EXPECT_EQ(state.range.iLow, 0);
  EXPECT_EQ(state.range.iHigh, 300000);
  EXPECT_EQ(state.position, 123456);
}

TEST_F(Win32DialogsTest, MissingTemplateCannotBeOpened) {
  // No procedure here ends its dialog with -1, so this value can only come from a failure to open.
  // The untouched call count confirms that the procedure never saw an opening message.
  EXPECT_EQ(dialogs.RunModal(VH_TEST_MISSING_DIALOG, nullptr, ProbeProc, nullptr),
            -1);
  EXPECT_EQ(state.initCalls, 0);
}

// A worker changes the dialog's controls and asks it to close while the
// main thread runs the modal loop; each call completes on the main thread.
void Worker(void* argument) {
  Window dialog = static_cast<Window>(argument);
  dialogs.SetItemText(dialog, IDCANCEL, "OK");
  dialogs.SetProgressRange(dialog, VH_TEST_BAR, 10);
  dialogs.SetProgressPos(dialog, VH_TEST_BAR, 10);
  // Comes last, so the close handler reads the controls after the three changes above.
  PostMessageA(AsHwnd(dialog), WM_CLOSE, 0, 0);
}

intptr_t WorkerProc(Window dialog, unsigned message, uintptr_t, intptr_t) {
  if (message == platform::kMsgInitDialog) {
    platform::Win32Threads threads;
    // Without a worker nobody would post the close and the dialog would stay open. Ending it with
    // -2 makes the test fail at once instead of hanging.
    if (!threads.Start(Worker, dialog)) dialogs.EndDialog(dialog, -2);
    return 0;
  }
  if (message == platform::kMsgClose) {
    seen->buttonAtClose = WindowText(GetDlgItem(AsHwnd(dialog), IDCANCEL));
    seen->position = SendMessageA(GetDlgItem(AsHwnd(dialog), VH_TEST_BAR),
                                  PBM_GETPOS, 0, 0);
    dialogs.EndDialog(dialog, 3);
    return 1;
  }
  return 0;
}

TEST_F(Win32DialogsTest, WorkerThreadChangesControlsOfOpenDialog) {
  EXPECT_EQ(dialogs.RunModal(VH_TEST_DIALOG, nullptr, WorkerProc, nullptr), 3);
  EXPECT_EQ(state.buttonAtClose, "OK");
  EXPECT_EQ(state.position, 10);
}

// Posted positions: the worker posts while the dialog's thread is blocked
// in its opening message, so a post that waited would never return.
struct PostedRun {
  // Signalled by the worker when its posts have returned; the opening handler waits for it.
  HANDLE posted = nullptr;
  bool postsReturned = false;
  LRESULT shownAfterPosts = -1;
  LRESULT atClose = -1;
};
PostedRun* posted = nullptr;

LRESULT BarPosition(Window dialog) {
  return SendMessageA(GetDlgItem(AsHwnd(dialog), VH_TEST_BAR), PBM_GETPOS, 0, 0);
}

void PostingWorker(void* argument) {
  Window dialog = static_cast<Window>(argument);
  // The dialog's thread sits in the wait of PostingProc during this loop and handles no messages,
  // so each call has to return without its help.
  for (int32_t i = 1; i <= 10000; ++i) dialogs.PostProgressPos(dialog, VH_TEST_BAR, i);
  SetEvent(posted->posted);
  // Gives the last position up to 250 × 20 ms, about 5 s, to appear. BarPosition sends its
  // message, so it also waits until the dialog's thread is handling messages again.
  for (int i = 0; i < 250 && BarPosition(dialog) != 10000; ++i) Sleep(20);
  posted->shownAfterPosts = BarPosition(dialog);
  // A position posted and still pending does not undo one set after it
  // (posted once the last note is old enough to send another).
  Sleep(50);
  dialogs.PostProgressPos(dialog, VH_TEST_BAR, 20000);
  // If the pending 20000 were applied after this call, the bar would read 20000 at the close
  // instead of 50.
  dialogs.SetProgressPos(dialog, VH_TEST_BAR, 50);
  // Posted messages are handled in order, so a note still queued is handled before the close and
  // its effect would be seen there.
  PostMessageA(AsHwnd(dialog), WM_CLOSE, 0, 0);
}

intptr_t PostingProc(Window dialog, unsigned message, uintptr_t, intptr_t) {
  if (message == platform::kMsgInitDialog) {
    // The range has to include 10000 and 20000, because the bar limits a position to its range and
    // would hide a wrong one.
    dialogs.SetProgressRange(dialog, VH_TEST_BAR, 100000);
    platform::Win32Threads threads;
    if (!threads.Start(PostingWorker, dialog)) {
      dialogs.EndDialog(dialog, -2);
      return 0;
    }
    // Blocks the dialog's thread deliberately. A post that needed this thread could not return,
    // the wait would run out after 10 s and the flag would stay false.
    posted->postsReturned = WaitForSingleObject(posted->posted, 10000) == WAIT_OBJECT_0;
    return 0;
  }
  if (message == platform::kMsgClose) {
    posted->atClose = BarPosition(dialog);
    dialogs.EndDialog(dialog, 4);
    return 1;
  }
  return 0;
}

// The icons a dialog has after SetAppIcon: their widths, 0 for none.
struct IconWidths {
  int big = 0;
  int small = 0;
};
IconWidths* iconWidths = nullptr;

// Asks the window for the icon set on it and measures the icon's bitmap. GetIconInfo hands out new
// bitmaps that the caller must delete. A black-and-white icon has no colour bitmap, and its mask
// is double only in height, so the mask's width serves as well.
int IconWidth(HWND window, WPARAM which) {
  HICON icon = reinterpret_cast<HICON>(SendMessageA(window, WM_GETICON, which, 0));
  ICONINFO info;
  if (icon == nullptr || !GetIconInfo(icon, &info)) return 0;
  BITMAP bitmap = {};
  GetObjectA(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return bitmap.bmWidth;
}

intptr_t IconProc(Window dialog, unsigned message, uintptr_t, intptr_t) {
  if (message != platform::kMsgInitDialog) return 0;
  dialogs.SetAppIcon(dialog);
  iconWidths->big = IconWidth(AsHwnd(dialog), ICON_BIG);
  iconWidths->small = IconWidth(AsHwnd(dialog), ICON_SMALL);
  // Ends the dialog while it is still opening, since the icons are read and no close message is
  // needed.
  dialogs.EndDialog(dialog, 6);
  return 0;
}

TEST_F(Win32DialogsTest, AppIconGoesToTheTitleBarInBothSizes) {
  IconWidths widths;
  iconWidths = &widths;
  EXPECT_EQ(dialogs.RunModal(VH_TEST_DIALOG, nullptr, IconProc, nullptr), 6);
  iconWidths = nullptr;
  EXPECT_EQ(widths.big, GetSystemMetrics(SM_CXICON));
  EXPECT_EQ(widths.small, GetSystemMetrics(SM_CXSMICON));
}

// Sends WM_GETTEXT to the control, so a call from a worker waits for the dialog's thread. Text
// beyond 63 characters is cut.
std::string ItemText(Window dialog, int id) {
  char text[64];
  SendMessageA(GetDlgItem(AsHwnd(dialog), id), WM_GETTEXT, sizeof text,
               reinterpret_cast<LPARAM>(text));
  text[sizeof text - 1] = '\0';
  return text;
}

// Does for texts what PostedRun does for positions, with one more reading for a second control.
struct PostedTexts {
  HANDLE posted = nullptr;
  bool postsReturned = false;
  std::string shownAfterPosts;
  std::string otherLine;
  std::string atClose;
};
PostedTexts* texts = nullptr;

void TextWorker(void* argument) {
  Window dialog = static_cast<Window>(argument);
  char text[16] = "name 0000";
  for (int i = 1; i <= 500; ++i) {
    // Writes four digits from right to left, units at index 8 and thousands at index 5. For i =
    // 237 the text becomes "name 0237".
    for (int d = 0, v = i; d < 4; ++d, v /= 10) text[8 - d] = static_cast<char>('0' + v % 10);
    dialogs.PostItemText(dialog, VH_TEST_LINE, text);
  }
  // Lets TextProc return from the opening message; the posts after this point may meet a running
  // message loop.
  SetEvent(texts->posted);
  // A text posted for another control is not lost by the next one (which
  // may wait to show it).
  dialogs.PostItemText(dialog, VH_TEST_DISABLED_LINE, "other line");
  dialogs.PostItemText(dialog, VH_TEST_LINE, "last name");
  for (int i = 0; i < 250 && ItemText(dialog, VH_TEST_LINE) != "last name"; ++i) Sleep(20);
  texts->shownAfterPosts = ItemText(dialog, VH_TEST_LINE);
  texts->otherLine = ItemText(dialog, VH_TEST_DISABLED_LINE);
  // The set text must win: if the earlier post were shown later, the close handler would read
  // "posted before".
  dialogs.PostItemText(dialog, VH_TEST_LINE, "posted before");
  dialogs.SetItemText(dialog, VH_TEST_LINE, "set after");
  PostMessageA(AsHwnd(dialog), WM_CLOSE, 0, 0);
}

intptr_t TextProc(Window dialog, unsigned message, uintptr_t, intptr_t) {
  if (message == platform::kMsgInitDialog) {
    platform::Win32Threads threads;
    if (!threads.Start(TextWorker, dialog)) {
      dialogs.EndDialog(dialog, -2);
      return 0;
    }
    texts->postsReturned = WaitForSingleObject(texts->posted, 10000) == WAIT_OBJECT_0;
    return 0;
  }
  if (message == platform::kMsgClose) {
    texts->atClose = ItemText(dialog, VH_TEST_LINE);
    dialogs.EndDialog(dialog, 5);
    return 1;
  }
  return 0;
}

TEST_F(Win32DialogsTest, PostedTextsNeverWaitAndNeverUndoASetOne) {
  PostedTexts run;
  // A manual-reset event that starts unsignalled, so it stays set even if the worker signals
  // before the dialog's thread begins to wait.
  run.posted = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(run.posted, nullptr);
  texts = &run;
  EXPECT_EQ(dialogs.RunModal(VH_TEST_DIALOG, nullptr, TextProc, nullptr), 5);
  // The worker's last access to the struct comes before it posts the close, so after RunModal the
  // pointer can be cleared and the event closed.
  texts = nullptr;
  CloseHandle(run.posted);
  EXPECT_TRUE(run.postsReturned) << "posting waited for the dialog's thread";
  EXPECT_EQ(run.shownAfterPosts, "last name");
  EXPECT_EQ(run.otherLine, "other line");
  EXPECT_EQ(run.atClose, "set after");
}

TEST_F(Win32DialogsTest, PostedPositionsNeverWaitAndNeverUndoASetOne) {
  PostedRun run;
  run.posted = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(run.posted, nullptr);
  posted = &run;
  EXPECT_EQ(dialogs.RunModal(VH_TEST_DIALOG, nullptr, PostingProc, nullptr), 4);
  posted = nullptr;
  CloseHandle(run.posted);
  EXPECT_TRUE(run.postsReturned) << "posting waited for the dialog's thread";
  EXPECT_EQ(run.shownAfterPosts, 10000);
  EXPECT_EQ(run.atClose, 50);
}

}  // namespace
