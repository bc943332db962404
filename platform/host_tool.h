// The publisher's machine as vhpack sees it: the one seam between the
// publisher's tool (tools/vhpack) and the operating system, beside the
// updater's tables of platform.h. POSIX fills it in
// platform/posix/posix_host_tool.cpp, Windows in
// platform/win32/win32_host_tool.cpp (wide-character calls throughout);
// nothing of it goes into VHUpdater.exe.
//
// Paths and names are the host's: on POSIX bytes in the locale's encoding,
// on Windows UTF-8 (turned into UTF-16 for every call, so that a name
// outside the ANSI code page works). The tool's messages print them as they
// are.
#ifndef VARNHOLT_PLATFORM_HOST_TOOL_H
#define VARNHOLT_PLATFORM_HOST_TOOL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace platform {
namespace host {

// --- the program's start and its console ---------------------------------

// The command line as host strings: POSIX the given argv, Windows the
// UTF-16 command line (GetCommandLineW) in UTF-8.
std::vector<std::string> Arguments(int argc, char** argv);
// Readies standard output and error for host strings (Windows: a console
// shows them as UTF-8 until the program ends).
void PrepareConsole();
// Is standard error a terminal or console, where a progress line is drawn?
bool StandardErrorIsTerminal();
// What takes a terminal's cursor to the start of its line and clears it.
const char* ClearLine();
// Has the C library give freed blocks of a MiB and more back at once,
// rather than keep them for the thread that freed them: the decoder takes
// and frees blocks of several MiB on many threads (POSIX: glibc's mapping
// threshold fixed at 1 MiB; Windows' heap needs nothing).
void KeepAllocatorFromHoarding();

// --- paths -----------------------------------------------------------------

// `folder` and `name` joined by the host's separator.
std::string JoinPath(const std::string& folder, const std::string& name);
// The folder a path names its last component in ("." for a bare name).
std::string FolderOfPath(const std::string& path);
// A path's last component.
std::string NameOfPath(const std::string& path);
// Do two names in one folder name one entry? On POSIX when they are the
// same bytes; on Windows also when they differ only in case.
bool SameName(const std::string& a, const std::string& b);
// This program's own file; empty if it cannot be told.
std::string OwnProgramPath();

// --- looking at entries ------------------------------------------------------

enum class EntryKind {
  kMissing,   // no entry of that name
  kUnknown,   // it cannot be looked at
  kFile,      // a regular file
  kFolder,
  kLink,      // a symbolic link, or on Windows any reparse point (a junction)
  kFifo,
  kDevice,
  kOther,
};

struct EntryStatus {
  EntryKind kind = EntryKind::kMissing;
  uint64_t size = 0;  // of a file
};

// The entry itself (lstat; a link is a link).
EntryStatus LookAt(const std::string& path);
// What the path leads to (stat; a link is followed).
EntryStatus LookThrough(const std::string& path);

// Tells a folder from every other: equal for two paths of one folder.
struct FolderIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FolderIdentity& o) const { return volume == o.volume && index == o.index; }
};
// The identity of the folder the path leads to; false if it is none.
bool IdentifyFolder(const std::string& path, FolderIdentity* identity);
// The names in a folder, "." and ".." left out, in the file system's
// order, and its identity. With `followLink` false a link (or reparse
// point) in the folder's place is refused. False if it cannot be listed.
bool ListFolder(const std::string& folder, bool followLink, FolderIdentity* identity,
                std::vector<std::string>* names);

// --- reading -------------------------------------------------------------------

// A file open for reading. It is opened without waiting: a FIFO or a device
// named here opens at once and is then refused as not a file.
class InputFile {
 public:
  enum class Opened { kYes, kCannotOpen, kNotAFile };

  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens a regular file; with `followLink` false a link in its place is
  // not followed (and so refused).
  Opened Open(const std::string& path, bool followLink);
  // Its size when it was opened.
  uint64_t Size() const { return size_; }
  // Reads as much of `count` bytes at `offset` as the file holds; how many
  // it read (fewer at its end, or when it was cut short or a read failed).
  size_t ReadAt(uint64_t offset, unsigned char* out, size_t count);
  // Hands the file over as a stdio stream, read from its start, which the
  // caller closes; the InputFile no longer holds it. Null on failure.
  FILE* ToStream();

 private:
  intptr_t handle_ = -1;  // the descriptor, or the HANDLE
  uint64_t size_ = 0;
};

// --- writing -------------------------------------------------------------------

// Creates a new file for writing ("wb"), exclusively and never through a
// link (O_CREAT|O_EXCL|O_NOFOLLOW, CREATE_NEW); null if there is an entry
// of that name or it cannot be made.
FILE* CreateNewFile(const std::string& path);
// Removes the entry itself: a file, or a link (never what it points to).
bool RemoveEntry(const std::string& path);
// Renames `from` to `to`, replacing a file at `to` in one step.
bool RenameReplacing(const std::string& from, const std::string& to);
// Makes a new folder beside `besidePath` (in its folder) that only this
// user writes to, named ".vhpack-", this process's id, "-" and a unique
// suffix; false if none.
bool MakePrivateFolder(const std::string& besidePath, std::string* folder);
// Removes an empty folder.
bool RemoveFolder(const std::string& path);
// Is the folder itself (not a link to one) owned by the user this process
// runs as?
bool IsOwnFolder(const std::string& path);

// --- processes and a stop from outside ---------------------------------------

// This process's id.
uint64_t ProcessId();
// Is there no longer a process of this id?
bool ProcessIsGone(uint64_t id);

// Paths removed when the program is stopped from outside (SIGINT, SIGTERM,
// SIGHUP; on Windows Ctrl+C, Ctrl+Break or the console closing) while they
// are watched: files first, then folders (which must then be empty). A program
// that RunProgram runs meanwhile is stopped first. False if the path is
// too long or too many are watched (it is then not removed).
bool RemoveIfStopped(const std::string& path);
// Stops watching the path.
void KeepIfStopped(const std::string& path);

// The file system of `vhpack extract`, on host paths ('\' separators
// taken too): POSIX the updater's PosixFileSystem, Windows the updater's
// Win32FileSystem reading paths as UTF-8.
std::unique_ptr<FileSystem> NewLocalFileSystem();

// --- running a program -----------------------------------------------------------

// A secret (a password) for a program, handed over through a pipe that the
// program reads as a file, never on its command line.
class SecretPipe {
 public:
  SecretPipe() = default;
  ~SecretPipe();
  SecretPipe(const SecretPipe&) = delete;
  SecretPipe& operator=(const SecretPipe&) = delete;

  // False if it cannot be made (a secret over 4096 bytes included).
  bool Open(const std::string& secret);
  // The path the program reads the secret from.
  const std::string& Path() const { return path_; }
  // Closes this process's end (once the program has what it needs).
  void Close();
  // For RunProgram: the secret and the pipe's end this process holds.
  const std::string& Secret() const { return secret_; }
  intptr_t Handle() const { return handle_; }

 private:
  std::string path_;
  std::string secret_;
  intptr_t handle_ = -1;
};

// The value of an environment variable as a host string (Windows: its
// UTF-16 value in UTF-8); false if it is not set.
bool EnvironmentValue(const std::string& name, std::string* value);

// The exit status of a program that could not be started.
constexpr int kNotStarted = 127;
// RunProgram's answer for a program stopped when its time ran out.
constexpr int kTimedOut = -2;
// Why `program` cannot be run, found before it is: that no `program` (on
// Windows `program`.exe) is an executable file in a folder of PATH; empty
// if one is.
std::string MissingProgram(const std::string& program);
// Runs arguments[0] (looked for on PATH) with the arguments, never through
// a shell, with this process's environment less the variable `hidden`
// (none if empty), without a terminal or console to ask on and with
// nothing on its standard input; its standard output and error go to the
// new file `log`; `secret`, if given, is served while it runs. Waits for it
// at most `timeoutSeconds` (0: without end): its exit status, kNotStarted
// if it could not be started, kTimedOut if it was stopped then, -1 if it
// ended otherwise.
int RunProgram(const std::vector<std::string>& arguments, const std::string& hidden,
               const std::string& log, SecretPipe* secret, int timeoutSeconds);

// --- names in the players' code page -----------------------------------------------

// The host's encoding of names: on POSIX the locale's (setlocale(LC_ALL,
// "") must have run) or UTF-8 when the locale is C, POSIX or plain ASCII; on
// Windows UTF-8.
std::string LocalEncoding();

// Converts names between the host's encoding and a Windows single-byte
// code page (iconv; MultiByteToWideChar and WideCharToMultiByte).
class NameConverter {
 public:
  virtual ~NameConverter() = default;
  // A name in the local encoding in the code page; false when the code page
  // cannot hold it exactly (or it is not valid in the local encoding).
  virtual bool ToCodePage(const std::string& local, std::string* stored) = 0;
  // The Unicode character of one byte of the code page; false if it has
  // none.
  virtual bool ByteCharacter(unsigned char byte, char32_t* character) = 0;
  // One byte of the code page in the local encoding; false if it has none.
  virtual bool ByteToLocal(unsigned char byte, std::string* local) = 0;
};
// Null if the code page `number` and `localEncoding` cannot be converted.
std::unique_ptr<NameConverter> NewNameConverter(int number, const std::string& localEncoding);

}  // namespace host
}  // namespace platform

#endif
