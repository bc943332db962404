// What each way of putting a small file in place costs under Wine: makes
// 2,000 files of 3,000 to 5,000 bytes in FOLDERS folders below TARGET (made
// anew; it must not exist) one way, and prints the seconds of its two
// halves, writing and putting in place.
//
//   wine_write_ways TARGET WAY [FOLDERS]     (FOLDERS: 40 unless given)
//
// WAY is one of
//   direct      CreateFileW (CREATE_NEW) of the file's own name, WriteFile,
//               CloseHandle
//   staged      the same under NAME.vhpart, then MoveFileExW to NAME
//   looked      as staged, with a FindFirstFileW of NAME.vhpart and one of
//               NAME before each rename
//   handle      NAME.vhpart opened with DELETE access as well and kept
//               open; then renamed through its handle
//               (SetFileInformationByHandle, FileRenameInfo) and closed
//   flushed     as staged, each file flushed (FlushFileBuffers) right
//               after its writes
//   flushN      as direct, but every file kept open and, once all are
//               written, flushed and closed on N threads (flush1, flush4...)
//
// Built by hand, like the benchmark's other Windows programs:
//   i686-w64-mingw32-g++-posix -municode -O2 -static -o ways.exe bench/wine_write_ways.cpp
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

namespace {

const int kFiles = 2000;
char bytes[5000];

HANDLE* openFiles;
volatile LONG nextToFlush = 0;

DWORD WINAPI FlushSome(void*) {
  for (;;) {
    LONG i = InterlockedIncrement(&nextToFlush) - 1;
    if (i >= kFiles) return 0;
    FlushFileBuffers(openFiles[i]);
    CloseHandle(openFiles[i]);
  }
}

double Now() {
  LARGE_INTEGER frequency, count;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&count);
  return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void Names(const wchar_t* target, int i, int folders, wchar_t* name, wchar_t* staged) {
  swprintf(name, MAX_PATH, L"%ls\\F%02d\\file%04d.dat", target, i % folders, i);
  swprintf(staged, MAX_PATH, L"%ls.vhpart", name);
}

bool RenameThroughHandle(HANDLE file, const wchar_t* name) {
  static char buffer[sizeof(FILE_RENAME_INFO) + 2 * MAX_PATH];
  FILE_RENAME_INFO* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer);
  size_t length = wcslen(name);
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(length * sizeof(wchar_t));
  wmemcpy(info->FileName, name, length + 1);
  return SetFileInformationByHandle(file, FileRenameInfo, info,
                                    sizeof(FILE_RENAME_INFO) + info->FileNameLength) != 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: wine_write_ways TARGET WAY [FOLDERS]\n");
    return 2;
  }
  const wchar_t* target = argv[1];
  const wchar_t* way = argv[2];
  int folders = argc > 3 ? _wtoi(argv[3]) : 40;
  bool direct = wcscmp(way, L"direct") == 0, handle = wcscmp(way, L"handle") == 0;
  bool looked = wcscmp(way, L"looked") == 0, flushed = wcscmp(way, L"flushed") == 0;
  int threads = wcsncmp(way, L"flush", 5) == 0 && !flushed ? _wtoi(way + 5) : 0;
  if (folders < 1 || (!direct && !handle && !looked && !flushed && threads < 1 &&
                      wcscmp(way, L"staged") != 0)) {
    fprintf(stderr, "wine_write_ways: unknown way or folder count\n");
    return 2;
  }
  wchar_t name[MAX_PATH], staged[MAX_PATH];
  if (!CreateDirectoryW(target, nullptr)) return 1;
  for (int d = 0; d < folders; ++d) {
    swprintf(name, MAX_PATH, L"%ls\\F%02d", target, d);
    if (!CreateDirectoryW(name, nullptr)) return 1;
  }
  static HANDLE kept[kFiles];
  openFiles = kept;
  double start = Now();
  for (int i = 0; i < kFiles; ++i) {
    Names(target, i, folders, name, staged);
    DWORD access = GENERIC_WRITE | (handle ? DELETE : 0);
    HANDLE file = CreateFileW(direct || threads > 0 ? name : staged, access, FILE_SHARE_READ,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (file == INVALID_HANDLE_VALUE ||
        !WriteFile(file, bytes, 3000 + i % 2000, &written, nullptr)) {
      fprintf(stderr, "wine_write_ways: file %d: error %lu\n", i, GetLastError());
      return 1;
    }
    if (flushed) FlushFileBuffers(file);
    if (handle || threads > 0) {
      kept[i] = file;
    } else {
      CloseHandle(file);
    }
  }
  double written = Now();
  if (threads > 0) {
    HANDLE flushers[64];
    if (threads > 64) threads = 64;
    for (int t = 0; t < threads; ++t) {
      flushers[t] = CreateThread(nullptr, 0, FlushSome, nullptr, 0, nullptr);
    }
    WaitForMultipleObjects(threads, flushers, TRUE, INFINITE);
  }
  for (int i = 0; !direct && threads == 0 && i < kFiles; ++i) {
    Names(target, i, folders, name, staged);
    bool placed;
    if (handle) {
      placed = RenameThroughHandle(kept[i], name);
      CloseHandle(kept[i]);
    } else {
      WIN32_FIND_DATAW found;
      const wchar_t* looks[] = {staged, name};
      for (const wchar_t* look : looks) {
        HANDLE search = looked ? FindFirstFileW(look, &found) : INVALID_HANDLE_VALUE;
        if (search != INVALID_HANDLE_VALUE) FindClose(search);
      }
      placed = MoveFileExW(staged, name, 0) != 0;
    }
    if (!placed) {
      fprintf(stderr, "wine_write_ways: rename %d: error %lu\n", i, GetLastError());
      return 1;
    }
  }
  double done = Now();
  printf("%ls, %d folders: writing %.3f s, putting in place %.3f s, in all %.3f s\n", way, folders,
         written - start, done - written, done - start);
  return 0;
}
