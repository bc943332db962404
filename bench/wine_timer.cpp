// The Wine benchmark's clock: a console program that runs in the same
// prefix as the program it times and measures with QueryPerformanceCounter.
//
//   timer press QUESTION YES CAPTION BUTTON TEXT LINE MS
//       Waits for the visible window titled QUESTION, posts a press of its
//       button YES and starts the clock; stops it once the button BUTTON of
//       the window titled CAPTION reads TEXT. Prints
//       "seconds S" and, on the next line, the text of the control LINE;
//       then presses BUTTON, so that the program ends.
//   timer run COMMAND-LINE
//       Starts the command line, waits for its end; prints "seconds S" and
//       "status N" (its exit status).
//   timer noop
//       Does nothing: what starting a program costs.
//
// Exit status: 0 done, 1 not reached within MS milliseconds, 3 usage.
// Windows are polled every 5 ms; their texts are read with GetWindowTextA,
// which asks the server, not the window's thread.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const DWORD kPollMs = 5;

double Now() {
  static LARGE_INTEGER frequency = {};
  if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

struct Search {
  const char* caption;
  bool visibleOnly;
  HWND found;
};

BOOL CALLBACK Match(HWND window, LPARAM param) {
  Search* search = reinterpret_cast<Search*>(param);
  if (search->visibleOnly && !IsWindowVisible(window)) return TRUE;
  char title[512];
  if (GetWindowTextA(window, title, sizeof title) < 0 || strcmp(title, search->caption) != 0)
    return TRUE;
  search->found = window;
  return FALSE;
}

HWND Find(const char* caption, bool visibleOnly) {
  Search search = {caption, visibleOnly, nullptr};
  EnumWindows(Match, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Polls until `done` holds or `ms` have passed; true when it held.
template <typename Check>
bool WaitFor(DWORD ms, Check done) {
  DWORD start = GetTickCount();
  for (;;) {
    if (done()) return true;
    if (GetTickCount() - start >= ms) return false;
    Sleep(kPollMs);
  }
}

int Press(char** argv) {
  const char* question = argv[0];
  int yes = atoi(argv[1]);
  const char* caption = argv[2];
  int buttonId = atoi(argv[3]);
  const char* text = argv[4];
  int lineId = atoi(argv[5]);
  DWORD ms = static_cast<DWORD>(atol(argv[6]));

  HWND box = nullptr;
  if (!WaitFor(ms, [&] { return (box = Find(question, true)) != nullptr; })) {
    printf("no window %s\n", question);
    return 1;
  }
  HWND yesButton = GetDlgItem(box, yes);
  if (yesButton == nullptr) {
    printf("no button %d\n", yes);
    return 1;
  }
  double start = Now();
  PostMessageA(yesButton, BM_CLICK, 0, 0);
  HWND dialog = nullptr, button = nullptr;
  char read[256] = "";
  bool reached = WaitFor(ms, [&] {
    if (button == nullptr) {
      dialog = Find(caption, false);
      if (dialog != nullptr) button = GetDlgItem(dialog, buttonId);
      if (button == nullptr) return false;
    }
    if (GetWindowTextA(button, read, sizeof read) < 0) read[0] = '\0';
    return strcmp(read, text) == 0;
  });
  double seconds = Now() - start;
  if (!reached) {
    printf("timeout, the button reads %s\n", read);
    return 1;
  }
  char line[512] = "";
  HWND lineControl = GetDlgItem(dialog, lineId);
  if (lineControl != nullptr) GetWindowTextA(lineControl, line, sizeof line);
  printf("seconds %.6f\n%s\n", seconds, line);
  fflush(stdout);
  PostMessageA(button, BM_CLICK, 0, 0);
  return 0;
}

int Run(char* commandLine) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  double start = Now();
  if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    printf("cannot start (error %lu)\n", GetLastError());
    return 1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  double seconds = Now() - start;
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  printf("seconds %.6f\nstatus %lu\n", seconds, status);
  return 0;
}

// The command line after the program's name and the word "run", as given.
char* RestOfCommandLine() {
  char* line = GetCommandLineA();
  for (int word = 0; word < 2; ++word) {
    bool quoted = false;
    while (*line == ' ' || *line == '\t') ++line;
    for (; *line != '\0' && (quoted || (*line != ' ' && *line != '\t')); ++line)
      if (*line == '"') quoted = !quoted;
  }
  while (*line == ' ' || *line == '\t') ++line;
  return line;
}

int Usage() {
  fprintf(stderr,
          "usage: timer press QUESTION YES CAPTION BUTTON TEXT LINE MS\n"
          "       timer run COMMAND-LINE\n"
          "       timer noop\n");
  return 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "noop") == 0) return 0;
  if (argc == 9 && strcmp(argv[1], "press") == 0) return Press(argv + 2);
  if (argc >= 3 && strcmp(argv[1], "run") == 0) return Run(RestOfCommandLine());
  return Usage();
}
