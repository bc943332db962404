// The progress dialog from the updater's own template 104, run by RunUpdate's
// second half. This executable's archive resource is no update, so the
// extraction stops at once with the texts for a damaged archive.
#include <windows.h>
#include <commctrl.h>

#include "platform/win32/win32_threads.h"
#include "shell/run_update.h"
#include "tests/win32/window_test_support.h"

namespace {

struct Observed {
  RECT rect = {};
  std::string button;
  std::string line1;
  std::string line2;
  bool found = false;
};

// From another thread: waits for the dialog to offer "OK", reads it, and
// presses the button.
void Observe(void* argument) {
  Observed* observed = static_cast<Observed*>(argument);
  HWND dialog = WaitForWindow("Update", 10000);
  if (dialog == nullptr) return;
  HWND button = GetDlgItem(dialog, IDCANCEL);
  for (int waited = 0; waited < 10000 && WindowText(button) != "OK"; waited += 20) {
    Sleep(20);
  }
  observed->found = true;
  GetWindowRect(dialog, &observed->rect);
  observed->button = WindowText(button);
  observed->line1 = WindowText(GetDlgItem(dialog, 1000));
  observed->line2 = WindowText(GetDlgItem(dialog, 1001));
  SendMessageA(button, BM_CLICK, 0, 0);
}

class Win32ProgressDialogTest : public WindowTest {};

TEST_F(Win32ProgressDialogTest, ShowsOutcomeThenOkEndsDialog) {
  Observed observed;
  platform::Win32Threads threads;
  ASSERT_TRUE(threads.Start(Observe, &observed));
  RunProgressDialog(nullptr);  // returns once the button has ended it
  ASSERT_TRUE(observed.found);
  EXPECT_EQ(observed.rect.left, 100);
  EXPECT_EQ(observed.rect.top, 50);
  EXPECT_EQ(observed.button, "OK");
  EXPECT_EQ(observed.line1, "Error Decompressing Files!");
  EXPECT_EQ(observed.line2, "The update file is damaged.");
}

}  // namespace
