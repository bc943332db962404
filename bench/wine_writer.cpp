// The physical limit of an install under Wine: makes the folders and writes
// the files of an update, nothing else.
//
//   writer LIST CONTENTS TARGET
//
// LIST holds one line per entry, in the order they are made:
//   "D path"        a folder below TARGET
//   "F size path"   a file below TARGET, whose bytes are the next `size`
//                   bytes of CONTENTS
// CONTENTS is mapped into memory, as an executable's resource is. Each file
// is made with CreateFileA (CREATE_NEW), written with WriteFile in pieces of
// at most 1 MiB and closed; each folder is made with CreateDirectoryA. The
// time from the first folder to the last file's close, taken with
// QueryPerformanceCounter, is printed as "seconds S".
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const DWORD kPiece = 1 << 20;

struct Entry {
  bool folder;
  unsigned long long size;
  char path[MAX_PATH];
};

double Now() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Reads LIST into entries whose paths are already joined to `target`.
Entry* ReadList(const char* list, const char* target, size_t* count) {
  FILE* file = fopen(list, "r");
  if (file == nullptr) return nullptr;
  size_t capacity = 1024, used = 0;
  Entry* entries = static_cast<Entry*>(malloc(capacity * sizeof(Entry)));
  char line[MAX_PATH + 64];
  while (entries != nullptr && fgets(line, sizeof line, file) != nullptr) {
    line[strcspn(line, "\r\n")] = '\0';
    if (line[0] == '\0') continue;
    if (used == capacity) {
      capacity *= 2;
      Entry* grown = static_cast<Entry*>(realloc(entries, capacity * sizeof(Entry)));
      if (grown == nullptr) break;
      entries = grown;
    }
    Entry& entry = entries[used];
    entry.folder = line[0] == 'D';
    const char* path = line + 2;
    entry.size = 0;
    if (!entry.folder) {
      char* end = nullptr;
      entry.size = strtoull(path, &end, 10);
      path = end + 1;
    }
    if (snprintf(entry.path, sizeof entry.path, "%s\\%s", target, path) >=
        static_cast<int>(sizeof entry.path)) {
      fclose(file);
      free(entries);
      return nullptr;
    }
    ++used;
  }
  fclose(file);
  *count = used;
  return entries;
}

bool WriteAll(HANDLE file, const char* bytes, unsigned long long size) {
  while (size > 0) {
    DWORD piece = size < kPiece ? static_cast<DWORD>(size) : kPiece;
    DWORD written = 0;
    if (!WriteFile(file, bytes, piece, &written, nullptr) || written != piece) return false;
    bytes += piece;
    size -= piece;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: writer LIST CONTENTS TARGET\n");
    return 3;
  }
  size_t count = 0;
  Entry* entries = ReadList(argv[1], argv[3], &count);
  if (entries == nullptr) {
    printf("cannot read %s\n", argv[1]);
    return 1;
  }
  HANDLE contents = CreateFileA(argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (contents == INVALID_HANDLE_VALUE) {
    printf("cannot open %s\n", argv[2]);
    return 1;
  }
  LARGE_INTEGER length;
  GetFileSizeEx(contents, &length);
  const char* bytes = "";
  HANDLE mapping = nullptr;
  if (length.QuadPart > 0) {
    mapping = CreateFileMappingA(contents, nullptr, PAGE_READONLY, 0, 0, nullptr);
    bytes = mapping != nullptr
                ? static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0))
                : nullptr;
    if (bytes == nullptr) {
      printf("cannot map %s\n", argv[2]);
      return 1;
    }
  }
  const char* next = bytes;
  double start = Now();
  for (size_t i = 0; i < count; ++i) {
    Entry& entry = entries[i];
    if (entry.folder) {
      if (!CreateDirectoryA(entry.path, nullptr)) {
        printf("cannot make %s (error %lu)\n", entry.path, GetLastError());
        return 1;
      }
      continue;
    }
    HANDLE file = CreateFileA(entry.path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE || !WriteAll(file, next, entry.size)) {
      printf("cannot write %s (error %lu)\n", entry.path, GetLastError());
      return 1;
    }
    CloseHandle(file);
    next += entry.size;
  }
  double seconds = Now() - start;
  printf("seconds %.6f\n", seconds);
  return 0;
}
