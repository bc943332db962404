// The publisher's machine on Windows: every path in UTF-8 turned into
// UTF-16 for the wide-character calls; links and every other reparse point
// (a junction) never followed where POSIX would not follow a link;
// CreateProcessW with a quoted command line; the code pages through
// MultiByteToWideChar and WideCharToMultiByte.
#include "platform/host_tool.h"

#include <windows.h>
// After windows.h, which they build on.
#include <fcntl.h>
#include <io.h>
#include <sddl.h>
#include <shellapi.h>

#include <cstdlib>
#include <cwchar>
#include <string>
#include <utility>

#include "platform/win32/scoped_handle.h"
#include "platform/win32/utf8_text.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_host_stop.h"

namespace platform {
namespace host {

std::wstring WideFromUtf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0);
  std::wstring wide(length > 0 ? static_cast<size_t>(length) : 0, L'\0');
  if (length > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
  }
  return wide;
}

std::string Utf8FromWide(const wchar_t* text, size_t length) {
  if (length == 0) return std::string();
  int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr,
                                 nullptr);
  std::string utf8(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &utf8[0], size, nullptr,
                        nullptr);
  }
  return utf8;
}

namespace {


constexpr size_t kMaxSecret = 4096;
// The console's output code page at the start, given back at the end.
UINT consoleCodePage = 0;

std::wstring W(const std::string& text) { return WideFromUtf8(text); }
std::string U(const std::wstring& text) { return Utf8FromWide(text.data(), text.size()); }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The last separator of a path, or npos.
size_t LastSeparator(const std::string& path) { return path.find_last_of("\\/"); }

bool IsMissingError(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_INVALID_NAME;
}

// Opens the entry itself (`followLink` false) or what it leads to: folders,
// devices and pipes open too, to be told apart by their handle.
HANDLE OpenEntry(const std::string& path, DWORD access, bool followLink, DWORD share) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return CreateFileW(W(path).c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A disk entry by its attributes: a reparse point is a link, whatever
// else it is.
EntryStatus StatusOfAttributes(DWORD attributes, DWORD sizeHigh, DWORD sizeLow) {
  EntryStatus status;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    status.kind = EntryKind::kLink;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    status.kind = EntryKind::kFolder;
  } else {
    status.kind = EntryKind::kFile;
    status.size = static_cast<uint64_t>(sizeHigh) << 32 | sizeLow;
  }
  return status;
}

EntryStatus StatusOfHandle(HANDLE handle) {
  EntryStatus status;
  DWORD type = GetFileType(handle);
  BY_HANDLE_FILE_INFORMATION info;
  if (type == FILE_TYPE_CHAR) {
    status.kind = EntryKind::kDevice;
  } else if (type == FILE_TYPE_PIPE) {
    status.kind = EntryKind::kFifo;
  } else if (type != FILE_TYPE_DISK || GetFileInformationByHandle(handle, &info) == 0) {
    status.kind = EntryKind::kOther;
  } else {
    status = StatusOfAttributes(info.dwFileAttributes, info.nFileSizeHigh, info.nFileSizeLow);
  }
  return status;
}

EntryStatus Look(const std::string& path, bool followLink) {
  ScopedHandle handle(OpenEntry(path, FILE_READ_ATTRIBUTES, followLink, kShareAll));
  if (handle.Valid()) return StatusOfHandle(handle.Get());
  DWORD error = GetLastError();
  // An entry that cannot be opened may still show its attributes.
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (IsMissingError(error) ||
      GetFileAttributesExW(W(path).c_str(), GetFileExInfoStandard, &data) == 0) {
    EntryStatus status;
    status.kind = IsMissingError(error) ? EntryKind::kMissing : EntryKind::kUnknown;
    return status;
  }
  return StatusOfAttributes(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow);
}

FolderIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return FolderIdentity{info.dwVolumeSerialNumber,
                        static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

// A stdio stream on a handle, which it then owns; null (the handle closed)
// on failure.
FILE* StreamOn(ScopedHandle handle, int flags, const char* mode) {
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle.Get()), flags);
  if (fd < 0) return nullptr;
  handle.Release();  // the descriptor's now
  FILE* file = _fdopen(fd, mode);
  if (file == nullptr) _close(fd);
  return file;
}

// One argument as CommandLineToArgvW and the C runtime read it back:
// quoted when it holds a blank or a quote or is empty, each quote escaped,
// backslashes doubled where a quote follows them.
std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

// The environment block without the variable `hidden` (names compared
// without regard to case, as Windows does).
std::wstring EnvironmentWithout(const std::string& hidden) {
  std::wstring prefix = W(hidden) + L"=";
  std::wstring block;
  wchar_t* strings = GetEnvironmentStringsW();
  for (const wchar_t* e = strings; e != nullptr && *e != L'\0'; e += wcslen(e) + 1) {
    if (hidden.empty() || _wcsnicmp(e, prefix.c_str(), prefix.size()) != 0) {
      block += e;
      block += L'\0';
    }
  }
  if (strings != nullptr) FreeEnvironmentStringsW(strings);
  if (block.empty()) block += L'\0';
  return block + L'\0';
}

// The program's file: `name`.exe in a folder of PATH; empty if none.
std::wstring FindOnPath(const std::string& name) {
  DWORD length = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring path(length, L'\0');
  if (length == 0 || GetEnvironmentVariableW(L"PATH", &path[0], length) == 0) return L"";
  path.resize(wcslen(path.c_str()));
  std::wstring file = W(name) + L".exe";
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find(L';', start);
    if (end == std::wstring::npos) end = path.size();
    std::wstring folder = path.substr(start, end - start);
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') {
      folder = folder.substr(1, folder.size() - 2);
    }
    if (!folder.empty()) {
      std::wstring candidate = folder + (folder.back() == L'\\' ? L"" : L"\\") + file;
      DWORD attributes = GetFileAttributesW(candidate.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return candidate;
      }
    }
    start = end + 1;
  }
  return L"";
}

// Hands the secret to the program once it opens the pipe, while waiting
// for it to end; the pipe is closed after the secret, so that the program
// reads its end.
void ServeSecret(HANDLE process, SecretPipe* secret) {
  HANDLE pipe = reinterpret_cast<HANDLE>(secret->Handle());
  ScopedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.Valid()) return;
  OVERLAPPED connect = {};
  connect.hEvent = event.Get();
  bool connected = ConnectNamedPipe(pipe, &connect) != 0 || GetLastError() == ERROR_PIPE_CONNECTED;
  if (!connected && GetLastError() == ERROR_IO_PENDING) {
    HANDLE both[2] = {connect.hEvent, process};
    DWORD which = WaitForMultipleObjects(2, both, FALSE, INFINITE);
    DWORD ignored = 0;
    connected = which == WAIT_OBJECT_0 && GetOverlappedResult(pipe, &connect, &ignored, FALSE) != 0;
    if (!connected && CancelIo(pipe) != 0) {
      // The connection given up is done with `connect` before it goes.
      GetOverlappedResult(pipe, &connect, &ignored, TRUE);
    }
  }
  if (connected) {
    OVERLAPPED write = {};
    write.hEvent = connect.hEvent;
    ResetEvent(write.hEvent);
    DWORD written = 0;
    const std::string& bytes = secret->Secret();
    if (WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &write) != 0 ||
        GetLastError() == ERROR_IO_PENDING) {
      GetOverlappedResult(pipe, &write, &written, TRUE);
    }
  }
}

ScopedHandle Inheritable(const wchar_t* path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return ScopedHandle(CreateFileW(path, access, kShareAll, &inherit, disposition,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The security identifier of the user this process runs as, as text;
// empty if it cannot be told.
std::wstring UserSid() {
  ScopedHandle token;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive()) == 0) return L"";
  DWORD size = 0;
  GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  ScopedLocal<wchar_t*> sid;
  if (size > 0 && GetTokenInformation(token.Get(), TokenUser, buffer.data(), size, &size) != 0 &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid,
                             sid.Receive()) != 0) {
    return sid.Get();
  }
  return L"";
}

// A security descriptor whose one entry gives this user alone the rights
// `inheritanceAndRights` ("OICI;FA": a folder and all it holds). Holds
// nothing if it cannot be made.
ScopedLocal<PSECURITY_DESCRIPTOR> UserOnly(const wchar_t* inheritanceAndRights) {
  std::wstring user = UserSid();
  ScopedLocal<PSECURITY_DESCRIPTOR> descriptor;
  std::wstring text = std::wstring(L"D:P(A;") + inheritanceAndRights + L";;;" + user + L")";
  if (user.empty() || ConvertStringSecurityDescriptorToSecurityDescriptorW(
                          text.c_str(), SDDL_REVISION_1, descriptor.Receive(), nullptr) == 0) {
    descriptor.Reset();
  }
  return descriptor;
}

void RestoreConsole() { SetConsoleOutputCP(consoleCodePage); }

bool IsConsole(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// Characters that the code page's bytes never give on POSIX either: the C1
// controls and the private use area, where Windows puts bytes that the
// code page leaves undefined.
bool IsUndefined(wchar_t c) { return (c >= 0x80 && c < 0xA0) || (c >= 0xE000 && c < 0xF900); }

class CodePageNames : public NameConverter {
 public:
  explicit CodePageNames(UINT number) : number_(number) {}

  bool ToCodePage(const std::string& local, std::string* stored) override {
    stored->clear();
    if (local.empty()) return true;
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, local.data(),
                                     static_cast<int>(local.size()), nullptr, 0);
    if (length <= 0) return false;
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, local.data(), static_cast<int>(local.size()),
                        &wide[0], length);
    for (wchar_t c : wide) {
      if (IsUndefined(c)) return false;
    }
    BOOL usedDefault = FALSE;
    std::string bytes(wide.size() * 2, '\0');
    int size = WideCharToMultiByte(number_, WC_NO_BEST_FIT_CHARS, wide.data(), length, &bytes[0],
                                   static_cast<int>(bytes.size()), nullptr, &usedDefault);
    if (size <= 0 || usedDefault) return false;
    bytes.resize(static_cast<size_t>(size));
    // Exactly back again: no character was put in place of another.
    std::wstring back(bytes.size(), L'\0');
    if (MultiByteToWideChar(number_, MB_ERR_INVALID_CHARS, bytes.data(), size, &back[0],
                            static_cast<int>(back.size())) != length ||
        back.compare(0, wide.size(), wide) != 0) {
      return false;
    }
    *stored = bytes;
    return true;
  }
  bool ByteCharacter(unsigned char byte, char32_t* character) override {
    wchar_t c = 0;
    if (!ByteWide(byte, &c)) return false;
    *character = c;
    return true;
  }
  bool ByteToLocal(unsigned char byte, std::string* local) override {
    wchar_t c = 0;
    if (!ByteWide(byte, &c)) return false;
    *local = Utf8FromWide(&c, 1);
    return !local->empty();
  }

 private:
  bool ByteWide(unsigned char byte, wchar_t* c) {
    char in = static_cast<char>(byte);
    wchar_t out[2];
    if (MultiByteToWideChar(number_, MB_ERR_INVALID_CHARS, &in, 1, out, 2) != 1 ||
        IsUndefined(out[0])) {
      return false;
    }
    *c = out[0];
    return true;
  }

  UINT number_;
};

}  // namespace

std::vector<std::string> Arguments(int argc, char** argv) {
  int count = 0;
  ScopedLocal<wchar_t**> wide(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!wide.Valid()) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) {
    arguments.push_back(Utf8FromWide(wide.Get()[i], wcslen(wide.Get()[i])));
  }
  return arguments;
}

void PrepareConsole() {
  if (!IsConsole(STD_OUTPUT_HANDLE) && !IsConsole(STD_ERROR_HANDLE)) return;
  consoleCodePage = GetConsoleOutputCP();
  if (consoleCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8) != 0) std::atexit(RestoreConsole);
}

bool StandardErrorIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

// A console may not know the terminal's escape sequences: the line is
// cleared with blanks, which cover the widest line the bar draws.
const char* ClearLine() {
  return "\r                                                                               \r";
}

void KeepAllocatorFromHoarding() {}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && (IsSeparator(folder.back()) || folder.back() == ':')) return folder + name;
  return folder + "\\" + name;
}

std::string FolderOfPath(const std::string& path) {
  size_t slash = LastSeparator(path);
  bool drive = path.size() >= 2 && path[1] == ':';
  if (slash == std::string::npos) return drive ? path.substr(0, 2) : ".";
  // The root keeps its separator: "\", "C:\".
  if (slash == 0 || (drive && slash == 2)) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

std::string NameOfPath(const std::string& path) {
  size_t slash = LastSeparator(path);
  if (slash == std::string::npos && path.size() >= 2 && path[1] == ':') return path.substr(2);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameName(const std::string& a, const std::string& b) {
  std::wstring wideA = W(a), wideB = W(b);
  return CompareStringOrdinal(wideA.data(), static_cast<int>(wideA.size()), wideB.data(),
                              static_cast<int>(wideB.size()), TRUE) == CSTR_EQUAL;
}

std::string OwnProgramPath() {
  std::wstring buffer(32768, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
  if (length == 0 || length >= buffer.size()) return "";
  return Utf8FromWide(buffer.data(), length);
}

EntryStatus LookAt(const std::string& path) { return Look(path, false); }

EntryStatus LookThrough(const std::string& path) { return Look(path, true); }

bool IdentifyFolder(const std::string& path, FolderIdentity* identity) {
  ScopedHandle handle(OpenEntry(path, FILE_READ_ATTRIBUTES, true, kShareAll));
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = handle.Valid() && GetFileInformationByHandle(handle.Get(), &info) != 0 &&
            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (ok) *identity = IdentityOf(info);
  return ok;
}

bool ListFolder(const std::string& folder, bool followLink, FolderIdentity* identity,
                std::vector<std::string>* names) {
  // Held open while it is listed, without delete sharing: the folder
  // cannot be renamed or replaced meanwhile. (Only an access to the data,
  // listing for a folder, takes part in sharing.)
  ScopedHandle handle(OpenEntry(folder, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, followLink,
                                FILE_SHARE_READ | FILE_SHARE_WRITE));
  if (!handle.Valid()) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(handle.Get(), &info) != 0 &&
            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
            (followLink || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0);
  if (ok) {
    *identity = IdentityOf(info);
    WIN32_FIND_DATAW found;
    ScopedFind search(FindFirstFileW(W(JoinPath(folder, "*")).c_str(), &found));
    if (!search.Valid()) {
      ok = GetLastError() == ERROR_FILE_NOT_FOUND;
    } else {
      do {
        std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names->push_back(U(name));
      } while (FindNextFileW(search.Get(), &found) != 0);
      ok = GetLastError() == ERROR_NO_MORE_FILES;
    }
  }
  return ok;
}

InputFile::~InputFile() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

InputFile::Opened InputFile::Open(const std::string& path, bool followLink) {
  // Folders open too, and are then refused as not a file, as on POSIX.
  HANDLE handle = OpenEntry(path, GENERIC_READ, followLink, kShareAll);
  if (handle == INVALID_HANDLE_VALUE) return Opened::kCannotOpen;
  handle_ = reinterpret_cast<intptr_t>(handle);
  EntryStatus status = StatusOfHandle(handle);
  if (status.kind != EntryKind::kFile) return Opened::kNotAFile;
  size_ = status.size;
  return Opened::kYes;
}

size_t InputFile::ReadAt(uint64_t offset, unsigned char* out, size_t count) {
  HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  size_t got = 0;
  while (got < count) {
    OVERLAPPED at = {};
    uint64_t where = offset + got;
    at.Offset = static_cast<DWORD>(where);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    DWORD piece = count - got < 0x40000000u ? static_cast<DWORD>(count - got) : 0x40000000u;
    DWORD read = 0;
    if (ReadFile(handle, out + got, piece, &read, &at) == 0 || read == 0) break;
    got += read;
  }
  return got;
}

FILE* InputFile::ToStream() {
  ScopedHandle handle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
  LARGE_INTEGER start = {};
  if (SetFilePointerEx(handle.Get(), start, nullptr, FILE_BEGIN) == 0) return nullptr;
  return StreamOn(std::move(handle), _O_RDONLY | _O_BINARY, "rb");
}

FILE* CreateNewFile(const std::string& path) {
  // Delete sharing lets a stop from the console remove the file while it
  // is still being written (it goes when the last handle closes).
  ScopedHandle handle(CreateFileW(W(path).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.Valid()) return nullptr;
  FILE* file = StreamOn(std::move(handle), _O_WRONLY | _O_BINARY, "wb");
  if (file == nullptr) DeleteFileW(W(path).c_str());
  return file;
}

bool RemoveEntry(const std::string& path) {
  std::wstring wide = W(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  // A link to a folder (or a junction) is removed as a folder: the link
  // itself goes, never what it points to.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return RemoveDirectoryW(wide.c_str()) != 0;
  }
  return DeleteFileW(wide.c_str()) != 0;
}

bool RenameReplacing(const std::string& from, const std::string& to) {
  return MoveFileExW(W(from).c_str(), W(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool MakePrivateFolder(const std::string& besidePath, std::string* folder) {
  // Only this user may use it, and whatever is made in it.
  ScopedLocal<PSECURITY_DESCRIPTOR> descriptor = UserOnly(L"OICI;FA");
  if (!descriptor.Valid()) return false;
  SECURITY_ATTRIBUTES security = {sizeof security, descriptor.Get(), FALSE};
  unsigned seed = GetTickCount() ^ (GetCurrentProcessId() << 16);
  bool made = false;
  for (int attempt = 0; attempt < 100 && !made; ++attempt) {
    seed = seed * 1103515245u + 12345u;
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = ".vhpack-" + std::to_string(GetCurrentProcessId()) + "-";
    for (int i = 0; i < 6; ++i) name += kLetters[(seed >> (i * 5)) % 36];
    std::string path = JoinPath(FolderOfPath(besidePath), name);
    made = CreateDirectoryW(W(path).c_str(), &security) != 0;
    if (made) *folder = path;
    if (!made && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return made;
}

bool RemoveFolder(const std::string& path) { return RemoveDirectoryW(W(path).c_str()) != 0; }

std::unique_ptr<FileSystem> NewLocalFileSystem() {
  return std::unique_ptr<FileSystem>(new Win32FileSystem(PathCodePage::kUtf8));
}

SecretPipe::~SecretPipe() { Close(); }

void SecretPipe::Close() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

bool SecretPipe::Open(const std::string& secret) {
  if (secret.size() > kMaxSecret) return false;
  static LONG made = 0;
  std::string name = "\\\\.\\pipe\\vhpack-" + std::to_string(GetCurrentProcessId()) + "-" +
                     std::to_string(GetTickCount()) + "-" +
                     std::to_string(InterlockedIncrement(&made));
  // One instance, made here first (no other program's pipe of the name is
  // taken), that only this user may open (by default everyone may read a
  // pipe), for this machine's programs only; its buffer holds the secret.
  ScopedLocal<PSECURITY_DESCRIPTOR> descriptor = UserOnly(L";GA");
  if (!descriptor.Valid()) return false;
  SECURITY_ATTRIBUTES security = {sizeof security, descriptor.Get(), FALSE};
  HANDLE pipe = CreateNamedPipeW(W(name).c_str(),
                                 PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED |
                                     FILE_FLAG_FIRST_PIPE_INSTANCE,
                                 PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                 2 * kMaxSecret, 0, 0, &security);
  if (pipe == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<intptr_t>(pipe);
  path_ = name;
  secret_ = secret;
  return true;
}

bool EnvironmentValue(const std::string& name, std::string* value) {
  const wchar_t* found = _wgetenv(W(name).c_str());
  if (found == nullptr) return false;
  *value = Utf8FromWide(found, wcslen(found));
  return true;
}

std::string MissingProgram(const std::string& program) {
  return FindOnPath(program).empty() ? "no " + program + ".exe on PATH" : "";
}

int RunProgram(const std::vector<std::string>& arguments, const std::string& hidden,
               const std::string& log, SecretPipe* secret, int timeoutSeconds) {
  std::wstring program = FindOnPath(arguments[0]);
  if (program.empty()) return kNotStarted;
  std::wstring commandLine;
  for (const std::string& argument : arguments) {
    commandLine += (commandLine.empty() ? L"" : L" ") + Quoted(W(argument));
  }
  std::wstring environment = EnvironmentWithout(hidden);
  ScopedHandle input = Inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  ScopedHandle output = Inheritable(W(log).c_str(), GENERIC_WRITE, CREATE_NEW);
  HANDLE duplicate = INVALID_HANDLE_VALUE;
  if (output.Valid() &&
      DuplicateHandle(GetCurrentProcess(), output.Get(), GetCurrentProcess(), &duplicate, 0,
                      TRUE, DUPLICATE_SAME_ACCESS) == 0) {
    duplicate = INVALID_HANDLE_VALUE;
  }
  ScopedHandle errors(duplicate);
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = input.Get();
  start.hStdOutput = output.Get();
  start.hStdError = errors.Get();
  PROCESS_INFORMATION child = {};
  // Without a console of its own: a console host would hold the standard
  // handles a moment beyond the program's end, and the log, removed then,
  // would keep its folder from going.
  bool started = input.Valid() && output.Valid() && errors.Valid() &&
                 CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE,
                                CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS, &environment[0],
                                nullptr, &start, &child) != 0;
  // The child has its own copies now.
  input.Reset();
  output.Reset();
  errors.Reset();
  if (!started) return kNotStarted;
  ScopedHandle process(child.hProcess);
  ScopedHandle thread(child.hThread);  // not needed: closed at the end
  SetRunningChild(child.hProcess);
  if (secret != nullptr) {
    ServeSecret(child.hProcess, secret);
    // Closed once served: the program reads the secret and then its end.
    secret->Close();
  }
  DWORD wait = timeoutSeconds > 0 ? static_cast<DWORD>(timeoutSeconds) * 1000 : INFINITE;
  DWORD waited = WaitForSingleObject(child.hProcess, wait);
  if (waited == WAIT_TIMEOUT) {
    TerminateProcess(child.hProcess, 1);
    WaitForSingleObject(child.hProcess, INFINITE);
  }
  DWORD status = 0;
  bool ended = waited == WAIT_OBJECT_0 && GetExitCodeProcess(child.hProcess, &status) != 0;
  SetRunningChild(nullptr);
  if (waited == WAIT_TIMEOUT) return kTimedOut;
  return ended ? static_cast<int>(status) : -1;
}

std::string LocalEncoding() { return "UTF-8"; }

std::unique_ptr<NameConverter> NewNameConverter(int number, const std::string& localEncoding) {
  if (localEncoding != "UTF-8" || IsValidCodePage(static_cast<UINT>(number)) == 0) return nullptr;
  return std::unique_ptr<NameConverter>(new CodePageNames(static_cast<UINT>(number)));
}

}  // namespace host
}  // namespace platform
