// vhpack: builds, lists, tests and extracts the updater's archives.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host_tool.h"
#include "tools/vhpack/commands.h"
#include "tools/vhpack/version.h"

namespace {

const char kUsage[] =
    "usage: vhpack COMMAND ...\n"
    "\n"
    "Builds and checks the update archives that VHUpdater.exe installs.\n"
    "\n"
    "  create FOLDER -o ARCHIVE [--level 1-9]   pack a folder\n"
    "  create FOLDER -o UPDATER.exe [--stub EXE] make the updater (and sign it)\n"
    "  list FILE [--json]                       print the entries\n"
    "  test FILE [--json]                       verify every checksum\n"
    "  extract FILE [-C DIR]                    install below DIR\n"
    "\n"
    "Each takes --codepage N, the players' Windows code page that names are\n"
    "stored in (default 1252). With --json, list and test print one JSON\n"
    "document on standard output for scripts (see their --help).\n"
    "\n"
    "FILE is an archive or a built VHUpdater.exe. Each command takes --help;\n"
    "vhpack --version (-V) shows the versions of vhpack and libbzip2 and\n"
    "where the updater stub is.\n"
    "Exit status: 0 success, 1 usage or file error, 2 damaged archive or\n"
    "incomplete extraction.\n";

}  // namespace

int main(int argc, char** argv) {
  // Under a tight limit on memory the heap may not give even its first
  // block, and the first string made would then end the program with a
  // signal (there are no exceptions to catch): say so instead.
  void* first = std::malloc(1);
  if (first == nullptr) {
    std::fputs("vhpack: out of memory\n", stderr);
    return kExitUsage;
  }
  std::free(first);
  // Names on this machine are in the locale's encoding (on Windows the
  // arguments come as UTF-8, whatever the ANSI code page).
  std::setlocale(LC_ALL, "");
  platform::host::PrepareConsole();
  std::vector<std::string> arguments = platform::host::Arguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(&argument[0]);
  pointers.push_back(nullptr);
  argc = static_cast<int>(arguments.size());
  argv = pointers.data();
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  const char* command = argv[1];
  if (IsHelp(command)) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (std::strcmp(command, "--version") == 0 || std::strcmp(command, "-V") == 0) {
    PrintVersion();
    return kExitOk;
  }
  if (std::strcmp(command, "create") == 0) return CreateCommand(argc, argv);
  if (std::strcmp(command, "list") == 0) return ListCommand(argc, argv);
  if (std::strcmp(command, "test") == 0) return TestCommand(argc, argv);
  if (std::strcmp(command, "extract") == 0) return ExtractCommand(argc, argv);
  if (command[0] == '-') return UsageMistake(nullptr, std::string("unknown option ") + command);
  return UsageMistake(nullptr, std::string("unknown command: ") + command);
}
