#include "platform/win32/win32_install_folder.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "platform/win32/win32_file_calls.h"

namespace platform {

namespace {

// The record behind a FolderFile.
struct Win32FolderFile {
  HANDLE handle;
  bool failed;  // a write failed; Close reports it
};

Win32FolderFile* Of(FolderFile* file) { return reinterpret_cast<Win32FolderFile*>(file); }

// Folders on the way are held so that nobody may delete, rename or replace
// them; reading and writing inside them stays open to all. Only an access
// to the data takes part in sharing (one to the attributes alone does not):
// listing is that access for a folder.
constexpr DWORD kHoldSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kHoldAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES;

bool SameName(const wchar_t* a, size_t aLength, const wchar_t* b, size_t bLength) {
  return CompareStringOrdinal(a, static_cast<int>(aLength), b, static_cast<int>(bLength), TRUE) ==
         CSTR_EQUAL;
}

// A character Windows does not take in a name, or gives a meaning of its
// own (a stream after ':', wildcards for the look-up).
bool IsReservedCharacter(wchar_t c) {
  return c < 0x20 || std::strchr("<>:\"|?*", c < 0x80 ? static_cast<char>(c) : 'a') != nullptr;
}

// An empty, "." or ".." component, or one Windows would read otherwise
// than it stands (it drops a final blank or full stop).
bool IsBadComponent(const wchar_t* start, size_t length) {
  if (length == 0) return true;
  if (start[length - 1] == L'.' || start[length - 1] == L' ') return true;
  for (size_t i = 0; i < length; ++i) {
    if (IsReservedCharacter(start[i])) return true;
  }
  return false;
}

// Turns '/' into '\' from `start` on and checks every component; the
// offset of the last component in *leaf.
bool CheckComponents(WidePath* path, size_t start, size_t* leaf) {
  size_t begin = start;
  for (size_t i = start; i <= path->length; ++i) {
    wchar_t& c = path->text[i];
    if (c == L'/') c = L'\\';
    if (c != L'\\' && c != L'\0') continue;
    if (IsBadComponent(path->text + begin, i - begin)) return false;
    if (c == L'\\') begin = i + 1;
  }
  *leaf = begin;
  return true;
}

// "\\?\C:\x" is given as "C:\x" and "\\?\UNC\server\x" as "\\server\x",
// the forms every call takes with their usual rules.
void DropLongPathPrefix(WidePath* path) {
  const wchar_t* text = path->text;
  size_t skip = 0;
  if (std::wcsncmp(text, L"\\\\?\\UNC\\", 8) == 0) {
    skip = 6;
    path->text[6] = L'\\';
  } else if (std::wcsncmp(text, L"\\\\?\\", 4) == 0) {
    skip = 4;
  }
  std::memmove(path->text, path->text + skip, (path->length - skip + 1) * sizeof(wchar_t));
  path->length -= skip;
}

// The path the system knows the handle's entry by, in the form above.
bool FinalPath(HANDLE handle, WidePath* path) {
  DWORD length = GetFinalPathNameByHandleW(handle, path->text, kWidePathSize,
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= kWidePathSize) return false;
  path->length = length;
  DropLongPathPrefix(path);
  return true;
}

bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

}  // namespace

// Each call of the system's is made in one place: every place that calls
// one costs the updater an entry in its relocations.
void Flusher::Lock() { AcquireSRWLockExclusive(&lock_); }
void Flusher::Unlock() { ReleaseSRWLockExclusive(&lock_); }
void Flusher::WaitFor(CONDITION_VARIABLE* condition) {
  SleepConditionVariableSRW(condition, &lock_, INFINITE, 0);
}
void Flusher::WakeFlushers() { WakeAllConditionVariable(&burst_); }
// Only the handing thread waits on changed_.
void Flusher::WakeHander() { WakeAllConditionVariable(&changed_); }

bool Flusher::Start() {
  for (HANDLE& thread : threads_) {
    if (thread == nullptr) thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
  }
  return threads_[0] != nullptr;
}

Flusher::~Flusher() {
  Lock();
  stopping_ = draining_ = true;
  WakeFlushers();
  Unlock();
  for (HANDLE thread : threads_) {
    if (thread == nullptr) continue;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
}

void Flusher::Hand(HANDLE file) {
  Lock();
  while (put_ - taken_ == kRing) WaitFor(&changed_);
  ring_[put_++ % kRing] = file;
  if (put_ - taken_ == kRing) {
    draining_ = true;
    WakeFlushers();
  }
  Unlock();
}

// Takes files in the order handed, until it is stopped and the ring is
// empty. The lock is held but while a file is flushed and closed.
inline void Flusher::FlushAll() {
  Lock();
  for (;;) {
    while (!draining_ || (taken_ == put_ && !stopping_)) {
      WaitFor(&burst_);
    }
    if (taken_ == put_) break;
    // A full ring holds the handing thread back until this take.
    if (put_ - taken_ == kRing) WakeHander();
    const size_t place = taken_++;
    HANDLE file = ring_[place % kRing];
    draining_ = taken_ != put_ || stopping_;
    Unlock();
    // A failed flush's error is kept: the close after it sets none.
    bool done = FlushFileBuffers(file) != 0;
    done = CloseHandle(file) != 0 && done;
    DWORD error = done ? ERROR_SUCCESS : GetLastError();
    Lock();
    if (error_ == ERROR_SUCCESS) {
      error_ = error;
      failed_ = place - waited_;
    }
    // A wait returns once the last file handed is flushed.
    if (++flushed_ == put_) WakeHander();
  }
  Unlock();
}

DWORD WINAPI Flusher::Run(void* flusher) {
  static_cast<Flusher*>(flusher)->FlushAll();
  return 0;
}

DWORD Flusher::Wait(size_t* failed) {
  Lock();
  draining_ = true;
  WakeFlushers();
  while (flushed_ != put_) WaitFor(&changed_);
  DWORD error = error_;
  *failed = failed_;
  waited_ = put_;
  error_ = 0;
  Unlock();
  return error;
}

Win32InstallFolder* Win32InstallFolder::Hold(UINT codePage, const char* path,
                                             FileFailure* failure) {
  *failure = FileFailure();
  WidePath wide;
  BY_HANDLE_FILE_INFORMATION info;
  // Links on the way to the folder itself are followed: it is the one
  // chosen, however it was reached.
  ScopedHandle held(ToWidePath(codePage, path, &wide)
                        ? CreateFileW(wide.text, kHoldAccess, kHoldSharing, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                        : INVALID_HANDLE_VALUE);
  DWORD error = held.Valid() ? ERROR_SUCCESS : GetLastError();
  if (held.Valid() && GetFileInformationByHandle(held.Get(), &info) == 0) error = GetLastError();
  if (error == ERROR_SUCCESS && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = ERROR_DIRECTORY;
  }
  Win32InstallFolder* folder =
      error != ERROR_SUCCESS ? nullptr : new (std::nothrow) Win32InstallFolder(codePage, held.Get());
  if (folder != nullptr) held.Release();
  if (error == ERROR_SUCCESS && folder == nullptr) error = ERROR_NOT_ENOUGH_MEMORY;
  if (folder != nullptr && !folder->SetRoot(wide.text)) {
    error = GetLastError();
    delete folder;
    folder = nullptr;
  }
  if (folder == nullptr) *failure = FileFailure{FileErrorOfSystemError(error), error};
  return folder;
}

Win32InstallFolder::Win32InstallFolder(UINT codePage, HANDLE held)
    : codePage_(codePage), held_(held) {
  root_.length = 0;
  root_.text[0] = L'\0';
}

Win32InstallFolder::~Win32InstallFolder() {
  for (size_t i = 0; i < count_; ++i) {
    CloseHandle(folders_[i].handle);
    delete[] folders_[i].name;
  }
  delete[] folders_;
}

// The held folder's final path, so that no link above it is looked up
// again; the full path of the name given where the system cannot tell.
bool Win32InstallFolder::SetRoot(const wchar_t* given) {
  finalPaths_ = FinalPath(held_.Get(), &root_);
  if (!finalPaths_) {
    DWORD length = GetFullPathNameW(given, kWidePathSize, root_.text, nullptr);
    if (length == 0 || length >= kWidePathSize) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return false;
    }
    root_.length = length;
  }
  while (root_.length > 0 && root_.text[root_.length - 1] == L'\\') {
    root_.text[--root_.length] = L'\0';
  }
  return true;
}

bool Win32InstallFolder::Fail(DWORD error) { return Fail(FileErrorOfSystemError(error), error); }

bool Win32InstallFolder::Fail(FileError kind, DWORD error) {
  failure_.kind = kind;
  failure_.osCode = error;
  return false;
}

int Win32InstallFolder::FindHeld(const wchar_t* name, size_t length) const {
  for (size_t i = count_; i-- > 0;) {
    if (SameName(folders_[i].name, folders_[i].length, name, length)) return static_cast<int>(i);
  }
  return -1;
}

bool Win32InstallFolder::Keep(const wchar_t* name, size_t length, HANDLE handle) {
  if (count_ == capacity_) {
    size_t capacity = capacity_ == 0 ? 16 : 2 * capacity_;
    HeldFolder* grown = new (std::nothrow) HeldFolder[capacity];
    if (grown == nullptr) return false;
    if (count_ > 0) std::memcpy(grown, folders_, count_ * sizeof(HeldFolder));
    delete[] folders_;
    folders_ = grown;
    capacity_ = capacity;
  }
  wchar_t* copy = new (std::nothrow) wchar_t[length + 1];
  if (copy == nullptr) return false;
  std::memcpy(copy, name, length * sizeof(wchar_t));
  copy[length] = L'\0';
  folders_[count_++] = HeldFolder{copy, length, handle};
  return true;
}

void Win32InstallFolder::Release(const Reached& reached) {
  const wchar_t* name = reached.path.text + root_.length + 1;
  size_t length = reached.path.length - root_.length - 1;
  size_t kept = 0;
  for (size_t i = 0; i < count_; ++i) {
    HeldFolder& folder = folders_[i];
    bool below = folder.length >= length && SameName(folder.name, length, name, length) &&
                 (folder.length == length || folder.name[length] == L'\\');
    if (below) {
      CloseHandle(folder.handle);
      delete[] folder.name;
    } else {
      folders_[kept++] = folder;
    }
  }
  count_ = kept;
  lastWay_ = -1;
}

// A folder opened by its name must be known to the system by that same
// name (where the system tells the held folder's final path at all). It is not when a link was followed to it (Wine follows host links
// whatever the flags ask) or when the name is an 8.3 alias of another.
bool Win32InstallFolder::IsNamed(HANDLE folder, const wchar_t* name, size_t length) {
  WidePath final;
  if (!finalPaths_) return true;  // the reparse attribute is all there is to go by
  if (!FinalPath(folder, &final)) return Fail(GetLastError());
  if (SameName(final.text, final.length, name, length)) return true;
  DWORD attributes = GetFileAttributesW(name);
  bool link = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  return Fail(link ? FileError::kLink : FileError::kOtherName, 0);
}

// Opens the folder that path.text names up to `end` and holds it: a
// reparse point there (a junction, a link) is refused, never followed.
bool Win32InstallFolder::HoldFolderAt(Reached* reached, size_t end) {
  wchar_t* text = reached->path.text;
  wchar_t cut = text[end];
  text[end] = L'\0';
  ScopedHandle folder(CreateFileW(text, kHoldAccess, kHoldSharing, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  bool opened = folder.Valid() && GetFileInformationByHandle(folder.Get(), &info) != 0;
  if (!opened) Fail(GetLastError());
  if (opened && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    opened = Fail(FileError::kLink, 0);
  } else if (opened && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    opened = Fail(FileError::kNotFound, ERROR_DIRECTORY);
  }
  opened = opened && IsNamed(folder.Get(), text, end);
  text[end] = cut;
  if (!opened) return false;
  const wchar_t* name = text + root_.length + 1;
  if (!Keep(name, end - root_.length - 1, folder.Get())) {
    return Fail(FileError::kNoMemory, ERROR_NOT_ENOUGH_MEMORY);
  }
  folder.Release();
  return true;
}

// Holds every folder between the held one and the name's last component,
// from the outermost in; those held already are not looked up again.
bool Win32InstallFolder::HoldWay(Reached* reached) {
  size_t start = root_.length + 1;
  if (reached->leaf == start) return true;  // directly in the held folder
  const wchar_t* way = reached->path.text + start;
  size_t wayLength = reached->leaf - 1 - start;
  if (lastWay_ >= 0 && folders_[lastWay_].length == wayLength &&
      std::wmemcmp(folders_[lastWay_].name, way, wayLength) == 0) {
    return true;
  }
  for (size_t end = start; end < reached->leaf; ++end) {
    if (reached->path.text[end] != L'\\') continue;
    if (FindHeld(way, end - start) < 0 && !HoldFolderAt(reached, end)) return false;
  }
  lastWay_ = FindHeld(way, wayLength);
  return true;
}

bool Win32InstallFolder::Reach(const char* name, Reached* reached) {
  reached->path = root_;
  if (!AppendWideName(codePage_, name, &reached->path)) return Fail(GetLastError());
  if (!CheckComponents(&reached->path, root_.length + 1, &reached->leaf)) {
    return Fail(FileError::kOther, ERROR_INVALID_NAME);
  }
  return HoldWay(reached);
}

bool Win32InstallFolder::Probe(const Reached& reached, Found* found) {
  WIN32_FIND_DATAW data;
  ScopedFind search(FindFirstFileW(reached.path.text, &data));
  *found = Found{search.Valid(), 0, 0};
  if (!search.Valid()) return IsMissing(GetLastError()) || Fail(GetLastError());
  const wchar_t* leaf = reached.path.text + reached.leaf;
  if (!SameName(data.cFileName, std::wcslen(data.cFileName), leaf, std::wcslen(leaf))) {
    return Fail(FileError::kOtherName, 0);
  }
  found->attributes = data.dwFileAttributes;
  found->size = static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  return true;
}

bool Win32InstallFolder::ProbeWritable(const Reached& reached) {
  Found found;
  if (!Probe(reached, &found)) return false;
  if (!found.exists) return Fail(FileError::kNotFound, ERROR_FILE_NOT_FOUND);
  if ((found.attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return Fail(FileError::kReadOnly, ERROR_ACCESS_DENIED);
  }
  return true;
}

FolderFile* Win32InstallFolder::Adopt(HANDLE handle) {
  Win32FolderFile* file = new (std::nothrow) Win32FolderFile{handle, false};
  if (file == nullptr) Fail(FileError::kNoMemory, ERROR_NOT_ENOUGH_MEMORY);
  return reinterpret_cast<FolderFile*>(file);
}

FolderFile* Win32InstallFolder::CreateNew(const char* name) {
  Reached reached;
  if (!Reach(name, &reached)) return nullptr;
  ScopedHandle file(CreateFileW(reached.path.text, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) {
    DWORD error = GetLastError();
    Found found;
    // Taken by a file of another long name, or by one of this name.
    if (FileErrorOfSystemError(error) != FileError::kExists || Probe(reached, &found)) Fail(error);
    return nullptr;
  }
  FolderFile* adopted = Adopt(file.Get());
  if (adopted == nullptr) {
    file.Reset();
    DeleteFileW(reached.path.text);
    return nullptr;
  }
  file.Release();
  return adopted;
}

FolderFile* Win32InstallFolder::OpenForRead(const char* name) {
  Reached reached;
  Found found;
  if (!Reach(name, &reached) || !Probe(reached, &found)) return nullptr;
  if (!found.exists) {
    Fail(FileError::kNotFound, ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  if ((found.attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    bool link = (found.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    Fail(link ? FileError::kLink : FileError::kOther, link ? 0 : ERROR_DIRECTORY);
    return nullptr;
  }
  ScopedHandle file(CreateFileW(reached.path.text, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.Valid()) {
    Fail(GetLastError());
    return nullptr;
  }
  FolderFile* adopted = Adopt(file.Get());
  if (adopted != nullptr) file.Release();
  return adopted;
}

bool Win32InstallFolder::Write(FolderFile* file, const void* bytes, size_t count) {
  if (Of(file)->failed) return false;
  if (WriteAll(Of(file)->handle, bytes, count)) return true;
  Of(file)->failed = true;
  return Fail(GetLastError());
}

bool Win32InstallFolder::Read(FolderFile* file, void* bytes, size_t count, size_t* got) {
  DWORD read = 0;
  DWORD piece = count < 0x40000000u ? static_cast<DWORD>(count) : 0x40000000u;
  bool ok = ReadFile(Of(file)->handle, bytes, piece, &read, nullptr) != 0;
  *got = ok ? read : 0;
  return ok || Fail(GetLastError());
}

bool Win32InstallFolder::Sync(FolderFile* file) {
  return FlushFileBuffers(Of(file)->handle) != 0 || Fail(GetLastError());
}

// The volume of a folder on a lettered drive, opened by its device name
// (which takes administrator rights) and flushed whole; a folder on a
// network share has none to open.
bool Win32InstallFolder::SyncAll() {
  wchar_t volume[] = L"\\\\.\\?:";
  if (root_.length < 2 || root_.text[1] != L':') {
    return Fail(FileError::kOther, ERROR_INVALID_DRIVE);
  }
  volume[4] = root_.text[0];
  ScopedHandle handle(CreateFileW(volume, GENERIC_READ | GENERIC_WRITE, kHoldSharing, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
  if (!handle.Valid()) return Fail(GetLastError());
  return FlushFileBuffers(handle.Get()) != 0 || Fail(GetLastError());
}

bool Win32InstallFolder::Close(FolderFile* file) {
  // The one close whose result counts: the file is released whatever it is.
  bool closed = CloseHandle(Of(file)->handle) != 0 || Fail(GetLastError());
  bool ok = closed && !Of(file)->failed;
  delete Of(file);
  return ok;
}

// Where no flushing thread can be started, and for a file whose write
// failed, the file is flushed and closed at once.
bool Win32InstallFolder::CloseDurable(FolderFile* file) {
  if (Of(file)->failed || !flusher_.Start()) return InstallFolder::CloseDurable(file);
  flusher_.Hand(Of(file)->handle);
  delete Of(file);
  return true;
}

bool Win32InstallFolder::WaitDurable(size_t* failed) {
  DWORD error = flusher_.Wait(failed);
  return error == ERROR_SUCCESS || Fail(error);
}

bool Win32InstallFolder::Look(const char* name, EntryInfo* info) {
  *info = EntryInfo();
  Reached reached;
  Found found;
  if (!Reach(name, &reached)) return failure_.kind == FileError::kNotFound;
  if (!Probe(reached, &found)) return false;
  if (!found.exists) return true;
  DWORD attributes = found.attributes;
  info->kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? EntryKind::kLink
               : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? EntryKind::kFolder
                                                                : EntryKind::kFile;
  info->readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  info->size = info->kind == EntryKind::kFile ? found.size : 0;
  return true;
}

bool Win32InstallFolder::MakeDir(const char* name) {
  Reached reached;
  if (!Reach(name, &reached)) return false;
  return CreateDirectoryW(reached.path.text, nullptr) != 0 || Fail(GetLastError());
}

bool Win32InstallFolder::RemoveDir(const char* name) {
  Reached reached;
  if (!Reach(name, &reached)) return false;
  Release(reached);
  return RemoveDirectoryW(reached.path.text) != 0 || Fail(GetLastError());
}

bool Win32InstallFolder::Rename(const char* from, const char* to) {
  Reached source, target;
  Found found;
  if (!Reach(from, &source) || !Reach(to, &target)) return false;
  // Only a name with a '~' can be a short name the system made up for
  // another; a look-up is dear under Wine, and every staged file's rename
  // would pay one.
  if (std::wcschr(source.path.text + source.leaf, L'~') != nullptr && !Probe(source, &found)) {
    return false;
  }
  Release(source);
  return MoveFileExW(source.path.text, target.path.text, 0) != 0 || Fail(GetLastError());
}

bool Win32InstallFolder::Replace(const char* from, const char* to) {
  Reached source, target;
  Found found;
  if (!Reach(from, &source) || !Reach(to, &target) || !Probe(target, &found)) return false;
  // Windows refuses to replace a read-only file; Wine replaces it all the
  // same. Both refuse alike here.
  if (found.exists && (found.attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return Fail(FileError::kReadOnly, ERROR_ACCESS_DENIED);
  }
  return MoveFileExW(source.path.text, target.path.text, MOVEFILE_REPLACE_EXISTING) != 0 ||
         Fail(GetLastError());
}

bool Win32InstallFolder::Remove(const char* name) {
  Reached reached;
  if (!Reach(name, &reached) || !ProbeWritable(reached)) return false;
  return DeleteFileW(reached.path.text) != 0 || Fail(GetLastError());
}

}  // namespace platform
