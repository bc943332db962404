// A small console program that finds, reads and drives the windows of
// another program running in the same Wine prefix. The end-to-end runner
// calls it once per step; each call prints its result on one line of
// standard output and tells success through its exit status:
//   0  done (or the awaited state was reached)
//   1  the awaited state was not reached in time, or a check said no
//   2  the window or the control does not exist
//   3  the command line is wrong
//
// Windows are named by their exact caption; controls by their decimal id.
// Waiting commands poll every 20 ms until their time limit (milliseconds).
#include <windows.h>
#include <commctrl.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

enum Status { kDone = 0, kNotReached = 1, kMissing = 2, kUsage = 3 };

const DWORD kDefaultWaitMs = 10000;
const DWORD kPollMs = 20;

struct Args {
  int count;
  char** values;
  const char* At(int i) const { return i < count ? values[i] : nullptr; }
};

bool ParseNumber(const char* text, long* value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  long parsed = strtol(text, &end, 10);
  if (*end != '\0') return false;
  *value = parsed;
  return true;
}

// An optional time limit at position i; the default when it is absent.
bool ParseWait(const Args& args, int i, DWORD* ms) {
  if (args.At(i) == nullptr) {
    *ms = kDefaultWaitMs;
    return true;
  }
  long value = 0;
  if (!ParseNumber(args.At(i), &value) || value < 0) return false;
  *ms = static_cast<DWORD>(value);
  return true;
}

// --- finding windows -------------------------------------------------------

struct CaptionSearch {
  const char* caption;
  bool visibleOnly;
  HWND found;
  int count;
};

BOOL CALLBACK MatchCaption(HWND window, LPARAM param) {
  CaptionSearch* search = reinterpret_cast<CaptionSearch*>(param);
  if (search->visibleOnly && !IsWindowVisible(window)) return TRUE;
  char title[512];
  int length = GetWindowTextA(window, title, sizeof title);
  if (length < 0 || strcmp(title, search->caption) != 0) return TRUE;
  if (search->found == nullptr) search->found = window;
  ++search->count;
  return TRUE;
}

CaptionSearch SearchTopLevel(const char* caption, bool visibleOnly) {
  CaptionSearch search = {caption, visibleOnly, nullptr, 0};
  EnumWindows(MatchCaption, reinterpret_cast<LPARAM>(&search));
  return search;
}

HWND FindTopLevel(const char* caption, bool visibleOnly) {
  return SearchTopLevel(caption, visibleOnly).found;
}

// Polls `done` until it holds or `ms` have passed; true when it held.
template <typename Check>
bool WaitFor(DWORD ms, Check done) {
  DWORD start = GetTickCount();
  for (;;) {
    if (done()) return true;
    if (GetTickCount() - start >= ms) return false;
    Sleep(kPollMs);
  }
}

int Missing(const char* what, const char* name) {
  printf("missing %s %s\n", what, name);
  return kMissing;
}

// Finds the window now, or reports it missing.
bool Window(const char* caption, HWND* window) {
  *window = FindTopLevel(caption, false);
  if (*window == nullptr) Missing("window", caption);
  return *window != nullptr;
}

// Finds a control of a window now, or reports whichever is missing.
bool Control(const Args& args, HWND* control) {
  long id = 0;
  if (!ParseNumber(args.At(1), &id)) {
    Missing("control with the id", args.At(1));
    return false;
  }
  HWND window = nullptr;
  if (!Window(args.At(0), &window)) return false;
  *control = GetDlgItem(window, static_cast<int>(id));
  if (*control == nullptr) Missing("control", args.At(1));
  return *control != nullptr;
}

// Reads a window's text through WM_GETTEXT, which works across processes.
void ReadText(HWND window, char* text, size_t size) {
  text[0] = '\0';
  SendMessageA(window, WM_GETTEXT, size, reinterpret_cast<LPARAM>(text));
  text[size - 1] = '\0';
}

// --- commands ---------------------------------------------------------------

// wait CAPTION [MS]: a visible top-level window with the caption exists.
int CmdWait(const Args& args) {
  DWORD ms = 0;
  if (args.At(0) == nullptr || !ParseWait(args, 1, &ms)) return kUsage;
  HWND window = nullptr;
  bool seen = WaitFor(ms, [&] {
    window = FindTopLevel(args.At(0), true);
    return window != nullptr;
  });
  if (!seen) {
    printf("timeout %s\n", args.At(0));
    return kNotReached;
  }
  printf("window %p\n", static_cast<void*>(window));
  return kDone;
}

// gone CAPTION [MS]: no top-level window with the caption exists any more.
int CmdGone(const Args& args) {
  DWORD ms = 0;
  if (args.At(0) == nullptr || !ParseWait(args, 1, &ms)) return kUsage;
  bool gone = WaitFor(ms, [&] { return FindTopLevel(args.At(0), false) == nullptr; });
  printf(gone ? "gone\n" : "present\n");
  return gone ? kDone : kNotReached;
}

// gone-class CLASS [MS]: waits until no top-level window of the class is
// left (the updater's hidden marker of a running copy among them).
int CmdGoneClass(const Args& args) {
  DWORD ms = 0;
  if (args.At(0) == nullptr || !ParseWait(args, 1, &ms)) return kUsage;
  bool gone = WaitFor(ms, [&] { return FindWindowA(args.At(0), nullptr) == nullptr; });
  printf(gone ? "gone\n" : "present\n");
  return gone ? kDone : kNotReached;
}

// count CAPTION: prints how many top-level windows have the caption.
int CmdCount(const Args& args) {
  if (args.At(0) == nullptr) return kUsage;
  printf("%d\n", SearchTopLevel(args.At(0), false).count);
  return kDone;
}

// absent CAPTION MS [ALLOWED]: prints "watching", then watches for MS
// milliseconds; fails as soon as more than ALLOWED (default 0) windows with
// the caption exist, visible or not. Prints the most it saw.
int CmdAbsent(const Args& args) {
  DWORD ms = 0;
  long allowed = 0;
  if (args.At(0) == nullptr || args.At(1) == nullptr || !ParseWait(args, 1, &ms))
    return kUsage;
  if (args.At(2) != nullptr && !ParseNumber(args.At(2), &allowed)) return kUsage;
  printf("watching\n");
  fflush(stdout);
  int most = 0;
  bool appeared = WaitFor(ms, [&] {
    int count = SearchTopLevel(args.At(0), false).count;
    if (count > most) most = count;
    return count > allowed;
  });
  printf("%s %d\n", appeared ? "appeared" : "absent", most);
  return appeared ? kNotReached : kDone;
}

// text CAPTION ID: prints the control's text.
int CmdText(const Args& args) {
  if (args.At(1) == nullptr) return kUsage;
  HWND control = nullptr;
  if (!Control(args, &control)) return kMissing;
  char text[1024];
  ReadText(control, text, sizeof text);
  printf("%s\n", text);
  return kDone;
}

// wait-text CAPTION ID TEXT [MS]: the control's text equals TEXT. Prints
// the last text read either way.
int CmdWaitText(const Args& args) {
  DWORD ms = 0;
  if (args.At(2) == nullptr || !ParseWait(args, 3, &ms)) return kUsage;
  char text[1024] = "";
  bool missing = false;
  bool reached = WaitFor(ms, [&] {
    HWND window = FindTopLevel(args.At(0), false);
    long id = 0;
    if (window == nullptr || !ParseNumber(args.At(1), &id)) {
      missing = true;
      return true;
    }
    HWND control = GetDlgItem(window, static_cast<int>(id));
    if (control == nullptr) {
      missing = true;
      return true;
    }
    ReadText(control, text, sizeof text);
    return strcmp(text, args.At(2)) == 0;
  });
  if (missing) return Missing("window or control", args.At(1));
  printf("%s\n", text);
  return reached ? kDone : kNotReached;
}

// progress CAPTION ID: prints the progress bar's position and range.
int CmdProgress(const Args& args) {
  if (args.At(1) == nullptr) return kUsage;
  HWND bar = nullptr;
  if (!Control(args, &bar)) return kMissing;
  // PBRANGE lives in this process; the bar answers the upper bound as the
  // result and the lower bound with wParam TRUE, so no pointer is passed.
  long low = static_cast<long>(SendMessageA(bar, PBM_GETRANGE, TRUE, 0));
  long high = static_cast<long>(SendMessageA(bar, PBM_GETRANGE, FALSE, 0));
  long pos = static_cast<long>(SendMessageA(bar, PBM_GETPOS, 0, 0));
  printf("pos %ld min %ld max %ld\n", pos, low, high);
  return kDone;
}

// wait-progress CAPTION ID MIN [MS]: the progress bar's position is at
// least MIN. Prints the last position read.
int CmdWaitProgress(const Args& args) {
  DWORD ms = 0;
  long least = 0;
  if (!ParseNumber(args.At(2), &least) || !ParseWait(args, 3, &ms)) return kUsage;
  HWND bar = nullptr;
  if (!Control(args, &bar)) return kMissing;
  long pos = 0;
  bool reached = WaitFor(ms, [&] {
    if (!IsWindow(bar)) return true;
    pos = static_cast<long>(SendMessageA(bar, PBM_GETPOS, 0, 0));
    return pos >= least;
  });
  if (!IsWindow(bar)) return Missing("control", args.At(1));
  printf("pos %ld\n", pos);
  return reached ? kDone : kNotReached;
}

// rect CAPTION: prints the window's screen rectangle.
int CmdRect(const Args& args) {
  if (args.At(0) == nullptr) return kUsage;
  HWND window = nullptr;
  if (!Window(args.At(0), &window)) return kMissing;
  RECT rect;
  GetWindowRect(window, &rect);
  printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right, rect.bottom);
  return kDone;
}

// enabled CAPTION [ID]: prints 1 when the window (or its control) is
// enabled, 0 otherwise; the exit status says the same.
int CmdEnabled(const Args& args) {
  if (args.At(0) == nullptr) return kUsage;
  HWND target = nullptr;
  if (args.At(1) != nullptr ? !Control(args, &target) : !Window(args.At(0), &target))
    return kMissing;
  bool enabled = IsWindowEnabled(target) != FALSE;
  printf("%d\n", enabled ? 1 : 0);
  return enabled ? kDone : kNotReached;
}

// visible CAPTION: prints 1 when the window is visible, 0 otherwise.
int CmdVisible(const Args& args) {
  if (args.At(0) == nullptr) return kUsage;
  HWND window = nullptr;
  if (!Window(args.At(0), &window)) return kMissing;
  bool visible = IsWindowVisible(window) != FALSE;
  printf("%d\n", visible ? 1 : 0);
  return visible ? kDone : kNotReached;
}

// iconic CAPTION: prints 1 when the window is minimised, 0 otherwise.
int CmdIconic(const Args& args) {
  if (args.At(0) == nullptr) return kUsage;
  HWND window = nullptr;
  if (!Window(args.At(0), &window)) return kMissing;
  bool iconic = IsIconic(window) != FALSE;
  printf("%d\n", iconic ? 1 : 0);
  return iconic ? kDone : kNotReached;
}

// foreground CAPTION [MS]: the visible window with the caption is the
// foreground window (the one whose controls receive the keys).
int CmdForeground(const Args& args) {
  DWORD ms = 0;
  if (args.At(0) == nullptr || !ParseWait(args, 1, &ms)) return kUsage;
  const char* caption = args.At(0);
  bool reached = WaitFor(ms, [caption] {
    HWND window = FindTopLevel(caption, true);
    return window != nullptr && GetForegroundWindow() == window;
  });
  char title[512] = "";
  HWND foreground = GetForegroundWindow();
  if (foreground != nullptr) GetWindowTextA(foreground, title, sizeof title);
  printf("foreground %s\n", title);
  return reached ? kDone : kNotReached;
}

// minimize CAPTION: minimises the window, as its title bar's button would.
int CmdMinimize(const Args& args) {
  if (args.At(0) == nullptr) return kUsage;
  HWND window = nullptr;
  if (!Window(args.At(0), &window)) return kMissing;
  ShowWindow(window, SW_MINIMIZE);
  bool iconic = WaitFor(5000, [window] { return IsIconic(window) != FALSE; });
  printf("iconic %d\n", iconic ? 1 : 0);
  return iconic ? kDone : kNotReached;
}

// watch-progress CAPTION ID MS: reads the progress bar every 20 ms until it
// reaches its upper bound or MS have passed; prints how many different
// positions it saw, whether one ever went back, and the last one:
// "seen N back B last P max M". Done when the bar reached its bound.
int CmdWatchProgress(const Args& args) {
  long id = 0;
  DWORD ms = 0;
  if (args.At(1) == nullptr || !ParseNumber(args.At(1), &id) || !ParseWait(args, 2, &ms))
    return kUsage;
  HWND bar = nullptr;
  if (!Control(args, &bar)) return kMissing;
  LRESULT last = -1, upper = 0;
  int seen = 0;
  bool back = false;
  bool reached = WaitFor(ms, [&] {
    if (!IsWindow(bar)) return false;
    LRESULT position = SendMessageA(bar, PBM_GETPOS, 0, 0);
    upper = SendMessageA(bar, PBM_GETRANGE, FALSE, 0);
    if (position != last) ++seen;
    if (position < last) back = true;
    last = position;
    return upper > 0 && position == upper;
  });
  printf("seen %d back %d last %ld max %ld\n", seen, back ? 1 : 0, static_cast<long>(last),
         static_cast<long>(upper));
  return reached ? kDone : kNotReached;
}

// class CAPTION: prints the window's class name.
int CmdClass(const Args& args) {
  if (args.At(0) == nullptr) return kUsage;
  HWND window = nullptr;
  if (!Window(args.At(0), &window)) return kMissing;
  char name[256] = "";
  GetClassNameA(window, name, sizeof name);
  printf("%s\n", name);
  return kDone;
}

// click CAPTION ID [TIMES]: presses the button as a mouse click would
// (BM_CLICK), TIMES times (default 1) back to back. The presses are posted
// to the button's queue, in order, and the command returns at once: what
// they lead to is for the caller to wait for. (A BM_CLICK sent across
// processes takes about two seconds under Wine before it returns.)
int CmdClick(const Args& args) {
  long times = 1;
  if (args.At(1) == nullptr || (args.At(2) != nullptr && !ParseNumber(args.At(2), &times)) ||
      times < 1)
    return kUsage;
  HWND button = nullptr;
  if (!Control(args, &button)) return kMissing;
  for (long i = 0; i < times; ++i) {
    if (!PostMessageA(button, BM_CLICK, 0, 0)) {
      printf("not posted %lu\n", static_cast<unsigned long>(GetLastError()));
      return kNotReached;
    }
  }
  printf("clicked\n");
  return kDone;
}

// command CAPTION ID: posts the button's BN_CLICKED command to its window.
int CmdCommand(const Args& args) {
  if (args.At(1) == nullptr) return kUsage;
  HWND button = nullptr;
  if (!Control(args, &button)) return kMissing;
  int id = GetDlgCtrlID(button);
  PostMessageA(GetParent(button), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
  printf("posted\n");
  return kDone;
}

// close CAPTION: posts a close request to the window.
int CmdClose(const Args& args) {
  if (args.At(0) == nullptr) return kUsage;
  HWND window = nullptr;
  if (!Window(args.At(0), &window)) return kMissing;
  PostMessageA(window, WM_CLOSE, 0, 0);
  printf("posted\n");
  return kDone;
}

// --- hold-class: a window of another program's class ------------------------

LRESULT CALLBACK HoldWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_SIZE && wparam == SIZE_RESTORED) {
    printf("restored\n");
    fflush(stdout);
  }
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcA(window, message, wparam, lparam);
}

// hold-class CLASS CAPTION [MS]: registers CLASS, opens a minimised
// top-level window of it titled CAPTION, prints "open", and keeps it open
// until it is closed or MS (default: 60 s) have passed. Prints "restored"
// each time the window returns from minimised to its normal size.
int CmdHoldClass(const Args& args) {
  if (args.At(1) == nullptr) return kUsage;
  DWORD ms = 60000;
  if (args.At(2) != nullptr && !ParseWait(args, 2, &ms)) return kUsage;
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = HoldWindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = args.At(0);
  if (RegisterClassExA(&windowClass) == 0) {
    printf("cannot register %s\n", args.At(0));
    return kNotReached;
  }
  HWND window = CreateWindowExA(0, args.At(0), args.At(1), WS_OVERLAPPEDWINDOW, 300, 300,
                                320, 200, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) {
    printf("cannot create %s\n", args.At(0));
    return kNotReached;
  }
  ShowWindow(window, SW_SHOWMINNOACTIVE);
  printf("open %d\n", IsIconic(window) ? 1 : 0);
  fflush(stdout);
  SetTimer(window, 1, ms, nullptr);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER && message.hwnd == window) {
      DestroyWindow(window);
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  printf("closed\n");
  return kDone;
}

// --- hold-file: a file that another program has open ----------------------

// hold-file PATH [MS]: opens the file for reading and writing without
// sharing it, prints "held", and keeps it open for MS (default: 60 s), then
// prints "released". Any other open of the file fails with a sharing
// violation meanwhile, as when another program holds it.
int CmdHoldFile(const Args& args) {
  if (args.At(0) == nullptr) return kUsage;
  DWORD ms = 60000;
  if (args.At(1) != nullptr && !ParseWait(args, 1, &ms)) return kUsage;
  HANDLE file = CreateFileA(args.At(0), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    printf("cannot open %lu\n", static_cast<unsigned long>(GetLastError()));
    return kNotReached;
  }
  printf("held\n");
  fflush(stdout);
  Sleep(ms);
  CloseHandle(file);
  printf("released\n");
  return kDone;
}

// --- the folder browser: its edit box and its tree ----------------------------

// set-text CAPTION ID TEXT: replaces the control's text, as typing would.
int CmdSetText(const Args& args) {
  if (args.At(2) == nullptr) return kUsage;
  HWND control = nullptr;
  if (!Control(args, &control)) return kMissing;
  SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(args.At(2)));
  printf("set\n");
  return kDone;
}

// The label of an item of another process's tree. The request and its text
// buffer are placed in that process's memory at `remote`.
bool RemoteLabel(HWND tree, HANDLE process, char* remote, HTREEITEM item,
                 char* label, int size) {
  TVITEMA query = {};
  query.mask = TVIF_TEXT | TVIF_HANDLE;
  query.hItem = item;
  query.pszText = remote + sizeof query;
  query.cchTextMax = size;
  SIZE_T moved = 0;
  if (!WriteProcessMemory(process, remote, &query, sizeof query, &moved) ||
      !SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(remote)) ||
      !ReadProcessMemory(process, remote + sizeof query, label, size, &moved)) {
    return false;
  }
  label[size - 1] = '\0';
  return true;
}

// Writes the labels of `item` and its ancestors, from the top down and
// joined by backslashes, into `path`.
bool RemoteItemPath(HWND tree, HANDLE process, char* remote, HTREEITEM item,
                    char* path, size_t size) {
  path[0] = '\0';
  for (int depth = 0; item != nullptr && depth < 128; ++depth) {
    char label[260];
    if (!RemoteLabel(tree, process, remote, item, label, sizeof label)) return false;
    size_t labelLength = strlen(label), pathLength = strlen(path);
    size_t joined = labelLength + (pathLength > 0 ? 1 : 0) + pathLength;
    if (joined >= size) return false;
    memmove(path + joined - pathLength, path, pathLength + 1);
    memcpy(path, label, labelLength);
    if (pathLength > 0) path[labelLength] = '\\';
    item = reinterpret_cast<HTREEITEM>(SendMessageA(
        tree, TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(item)));
  }
  return item == nullptr;
}

// tree-path CAPTION ID: prints the path of labels of the tree's selected
// item ("C:\Games\Varnholt"), or "(none)" when nothing is selected.
int CmdTreePath(const Args& args) {
  if (args.At(1) == nullptr) return kUsage;
  HWND tree = nullptr;
  if (!Control(args, &tree)) return kMissing;
  HTREEITEM item = reinterpret_cast<HTREEITEM>(
      SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (item == nullptr) {
    printf("(none)\n");
    return kDone;
  }
  DWORD id = 0;
  GetWindowThreadProcessId(tree, &id);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE,
                               FALSE, id);
  if (process == nullptr) return Missing("process of", args.At(0));
  char* remote = static_cast<char*>(
      VirtualAllocEx(process, nullptr, 4096, MEM_COMMIT, PAGE_READWRITE));
  char path[2048];
  bool read = remote != nullptr &&
              RemoteItemPath(tree, process, remote, item, path, sizeof path);
  if (remote != nullptr) VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  CloseHandle(process);
  if (!read) {
    printf("unreadable\n");
    return kNotReached;
  }
  printf("%s\n", path);
  return kDone;
}

// default CAPTION: prints the id of the window's default push button, the
// one that Enter presses (a message box marks it so, not through
// DM_GETDEFID), or 0 when none is.
BOOL CALLBACK NoteDefaultButton(HWND child, LPARAM found) {
  if ((SendMessageA(child, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) == 0) return TRUE;
  *reinterpret_cast<int*>(found) = GetDlgCtrlID(child);
  return FALSE;
}

int CmdDefault(const Args& args) {
  HWND window = nullptr;
  if (!Window(args.At(0), &window)) return kMissing;
  int found = 0;
  EnumChildWindows(window, NoteDefaultButton, reinterpret_cast<LPARAM>(&found));
  printf("%d\n", found);
  return kDone;
}

// The screen rectangle of `item`'s label.
bool RemoteLabelRect(HWND tree, HANDLE process, char* remote, HTREEITEM item,
                     RECT* label) {
  // TVM_GETITEMRECT takes the item in the RECT it fills.
  *label = RECT{};
  memcpy(label, &item, sizeof item);
  if (!WriteProcessMemory(process, remote, label, sizeof *label, nullptr) ||
      !SendMessageA(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(remote)) ||
      !ReadProcessMemory(process, remote, label, sizeof *label, nullptr)) {
    return false;
  }
  MapWindowPoints(tree, nullptr, reinterpret_cast<POINT*>(label), 2);
  return true;
}

// root-rects CAPTION ID: prints, one line per top-level item of the tree,
// the screen rectangle of its label: "LEFT TOP RIGHT BOTTOM". What the
// tree draws left of it (an expand button or not) is then in a screenshot.
int CmdRootRects(const Args& args) {
  if (args.At(1) == nullptr) return kUsage;
  HWND tree = nullptr;
  if (!Control(args, &tree)) return kMissing;
  DWORD id = 0;
  GetWindowThreadProcessId(tree, &id);
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE,
                               FALSE, id);
  if (process == nullptr) return Missing("process of", args.At(0));
  char* remote = static_cast<char*>(
      VirtualAllocEx(process, nullptr, 4096, MEM_COMMIT, PAGE_READWRITE));
  HTREEITEM item = reinterpret_cast<HTREEITEM>(
      SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
  bool read = remote != nullptr;
  for (int items = 0; read && item != nullptr && items < 26; ++items) {
    RECT label;
    read = RemoteLabelRect(tree, process, remote, item, &label);
    if (read) printf("%ld %ld %ld %ld\n", label.left, label.top, label.right, label.bottom);
    item = reinterpret_cast<HTREEITEM>(SendMessageA(
        tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)));
  }
  if (remote != nullptr) VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  CloseHandle(process);
  return read ? kDone : kNotReached;
}

struct Command {
  const char* name;
  int (*run)(const Args&);
  const char* usage;
};

const Command kCommands[] = {
    {"wait", CmdWait, "wait CAPTION [MS]"},
    {"gone", CmdGone, "gone CAPTION [MS]"},
    {"gone-class", CmdGoneClass, "gone-class CLASS [MS]"},
    {"count", CmdCount, "count CAPTION"},
    {"absent", CmdAbsent, "absent CAPTION MS [ALLOWED]"},
    {"text", CmdText, "text CAPTION ID"},
    {"wait-text", CmdWaitText, "wait-text CAPTION ID TEXT [MS]"},
    {"progress", CmdProgress, "progress CAPTION ID"},
    {"wait-progress", CmdWaitProgress, "wait-progress CAPTION ID MIN [MS]"},
    {"rect", CmdRect, "rect CAPTION"},
    {"enabled", CmdEnabled, "enabled CAPTION [ID]"},
    {"visible", CmdVisible, "visible CAPTION"},
    {"iconic", CmdIconic, "iconic CAPTION"},
    {"foreground", CmdForeground, "foreground CAPTION [MS]"},
    {"minimize", CmdMinimize, "minimize CAPTION"},
    {"watch-progress", CmdWatchProgress, "watch-progress CAPTION ID MS"},
    {"class", CmdClass, "class CAPTION"},
    {"click", CmdClick, "click CAPTION ID [TIMES]"},
    {"command", CmdCommand, "command CAPTION ID"},
    {"close", CmdClose, "close CAPTION"},
    {"hold-class", CmdHoldClass, "hold-class CLASS CAPTION [MS]"},
    {"hold-file", CmdHoldFile, "hold-file PATH [MS]"},
    {"set-text", CmdSetText, "set-text CAPTION ID TEXT"},
    {"tree-path", CmdTreePath, "tree-path CAPTION ID"},
    {"default", CmdDefault, "default CAPTION"},
    {"root-rects", CmdRootRects, "root-rects CAPTION ID"},
};

int Usage() {
  fprintf(stderr, "usage: driver COMMAND ARGS...\n");
  for (const Command& command : kCommands) fprintf(stderr, "  %s\n", command.usage);
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // Plain "\n" line ends, whatever the console does.
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc < 2) return Usage();
  Args args = {argc - 2, argv + 2};
  for (const Command& command : kCommands) {
    if (strcmp(argv[1], command.name) != 0) continue;
    int status = command.run(args);
    if (status == kUsage) return Usage();
    fflush(stdout);
    return status;
  }
  return Usage();
}
