// The updater's process entry, linked in place of the C runtime's start-up
// objects (the executable links with -nostartfiles). The runtime's own entry
// brings some 7 KiB of code and two sections that the updater has no use
// for: thread-local storage callbacks, run-time pseudo relocations (the
// link refuses to need any: --disable-auto-import), the command-line
// arguments' parsing into argv, the floating-point unit's reset (the
// updater computes nothing in floating point) and a filter for floating-
// point and access faults that only acts on signal handlers, which the
// updater never installs.
//
// What is kept is what the program relies on: msvcrt.dll is told that this
// is a GUI program (its run-time error reports go to a message box), the
// static objects are constructed before WinMain (as the runtime's __main
// does, whose object would bring the only unwind entries left, a section of
// their own in the file), the .dtors list is run at exit, WinMain gets the
// usual arguments, and its result ends the process through exit(), which
// runs the functions registered with atexit as the runtime's entry does.
#include <windows.h>

#include <cstdlib>

using StaticFunction = void (*)();

extern "C" {
void __cdecl __set_app_type(int);  // msvcrt.dll
// The linker's lists of static constructors and destructors: a first word
// (the count, or -1 when a null entry ends the list), then the functions.
extern StaticFunction __CTOR_LIST__[];
extern StaticFunction __DTOR_LIST__[];
}

// The compiler registers static objects' destructors with atexit. msvcrt's
// import library has only the pointer to it, which a call reaches through
// auto-import (refused, see above); the runtime's start-up objects define
// atexit on msvcrt's _onexit, and so does this file.
extern "C" int __cdecl atexit(void (__cdecl* function)(void)) {
  return _onexit(reinterpret_cast<_onexit_t>(function)) == nullptr ? -1 : 0;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line,
                   int show);

namespace {

constexpr int kGuiApp = 2;  // _GUI_APP

void __cdecl RunStaticDestructors() {
  for (StaticFunction* at = __DTOR_LIST__ + 1; *at != nullptr; ++at) (*at)();
}

// The .ctors list from its end, as the runtime's __main runs it.
void RunStaticConstructors() {
  size_t count = reinterpret_cast<size_t>(__CTOR_LIST__[0]);
  if (count == static_cast<size_t>(-1)) {
    for (count = 0; __CTOR_LIST__[count + 1] != nullptr; ++count) {
    }
  }
  for (; count > 0; --count) __CTOR_LIST__[count]();
  atexit(RunStaticDestructors);
}

// The command line without the program's name and the blanks after it, as
// WinMain receives it.
LPSTR CommandTail() {
  char* at = GetCommandLineA();
  bool quoted = false;
  for (; *at != '\0'; ++at) {
    if (*at == '"') quoted = !quoted;
    else if (!quoted && (*at == ' ' || *at == '\t')) break;
  }
  while (*at == ' ' || *at == '\t') ++at;
  return at;
}

}  // namespace

// The name that the linker takes as a GUI program's entry. Windows starts it
// with a stack aligned to 4 bytes only; the runtime libraries, built with
// the compiler's defaults, may assume 16.
extern "C" __attribute__((force_align_arg_pointer, noreturn)) void
WinMainCRTStartup() {
  __set_app_type(kGuiApp);
  RunStaticConstructors();
  STARTUPINFOA startup;
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  int show = (startup.dwFlags & STARTF_USESHOWWINDOW) != 0
                 ? startup.wShowWindow
                 : SW_SHOWDEFAULT;
  std::exit(WinMain(GetModuleHandleA(nullptr), nullptr, CommandTail(), show));
}
