// The install folder on Windows. The held folder and every folder below it
// that a name reaches are opened, as they are reached, without following a
// reparse point (FILE_FLAG_OPEN_REPARSE_POINT) and without delete sharing,
// and their handles are kept until the InstallFolder is destroyed: no
// folder on the way can then be renamed, removed or replaced by a junction,
// so the operations may use the full path below the held folder. The held
// folder's path is its final one, resolved once through its handle.
//
// A name whose last component reaches an entry of another long name (an
// 8.3 alias) is refused with kOtherName before anything is written,
// renamed, replaced or removed through it.
#ifndef VARNHOLT_PLATFORM_WIN32_WIN32_INSTALL_FOLDER_H
#define VARNHOLT_PLATFORM_WIN32_WIN32_INSTALL_FOLDER_H

#include <windows.h>

#include "platform/install_folder.h"
#include "platform/win32/scoped_handle.h"
#include "platform/win32/wide_path.h"

namespace platform {

// Flushes and closes the files handed to it on threads of its own, while
// the one that hands them goes on writing. They are flushed in bursts:
// once kRing files wait (or a wait or the end asks for all), the threads
// take files, in the order handed, until none is left. A flush waits for
// the disk: one right after its file was written waits for a commit of the
// file system's log of its own, while those of files written a while
// before mostly find theirs done by the commit of another; and flushes
// made at the same time share one commit, so kThreads of them run at once.
// One lock guards the ring and the counts; the flushing threads wait on one
// condition, for a burst, and the thread that hands the files on another,
// for room in a full ring or for the last flush it waits for (neither
// needs the kernel while nobody waits), so that no file wakes threads that
// have nothing to do.
class Flusher {
 public:
  static constexpr size_t kRing = 64;
  // Under Wine, 2,000 small files flushed on 1, 4, 8 and 16 threads made
  // an update of them take 1.9, 1.4, 1.1 and 1.0 s; 32 no less.
  static constexpr int kThreads = 16;

  Flusher() = default;
  // Stops its threads once they have flushed what is left.
  ~Flusher();
  Flusher(const Flusher&) = delete;
  Flusher& operator=(const Flusher&) = delete;

  // Starts its threads unless they run; false when none can be started.
  bool Start();
  void Hand(HANDLE file);
  // Returns once every file handed is flushed and closed: ERROR_SUCCESS,
  // or the error of the first that failed since the last wait and its
  // place among those handed since then.
  DWORD Wait(size_t* failed);

 private:
  static DWORD WINAPI Run(void* flusher);
  void FlushAll();
  __attribute__((noinline)) void Lock();
  __attribute__((noinline)) void Unlock();
  // Waits for the condition to be woken, the lock held.
  __attribute__((noinline)) void WaitFor(CONDITION_VARIABLE* condition);
  __attribute__((noinline)) void WakeFlushers();
  __attribute__((noinline)) void WakeHander();

  SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE burst_ = CONDITION_VARIABLE_INIT;  // the flushing threads wait
  CONDITION_VARIABLE changed_ = CONDITION_VARIABLE_INIT;  // the handing thread waits
  HANDLE ring_[kRing];
  // Files put into the ring, taken from it and flushed, ever; the count put
  // at the last wait; the error of the first that failed since (0: none)
  // and its place.
  size_t put_ = 0, taken_ = 0, flushed_ = 0, waited_ = 0, failed_ = 0;
  DWORD error_ = 0;
  bool draining_ = false;  // a burst, a wait or the end: take until none is left
  bool stopping_ = false;
  HANDLE threads_[kThreads] = {};
};

class Win32InstallFolder : public InstallFolder {
 public:
  // Opens and holds the folder `path` (in `codePage`), which may be reached
  // through links, as chosen. Null, with the reason, when it cannot be.
  static Win32InstallFolder* Hold(UINT codePage, const char* path, FileFailure* failure);
  ~Win32InstallFolder() override;
  Win32InstallFolder(const Win32InstallFolder&) = delete;
  Win32InstallFolder& operator=(const Win32InstallFolder&) = delete;

  FileFailure LastFailure() const override { return failure_; }
  FolderFile* CreateNew(const char* name) override;
  FolderFile* OpenForRead(const char* name) override;
  bool Write(FolderFile* file, const void* bytes, size_t count) override;
  bool Read(FolderFile* file, void* bytes, size_t count, size_t* got) override;
  bool Sync(FolderFile* file) override;
  bool SyncAll() override;
  bool Close(FolderFile* file) override;
  // Hands the file to the folder's flushing threads, started with the
  // first; where none can be started, flushes and closes it at once.
  bool CloseDurable(FolderFile* file) override;
  bool WaitDurable(size_t* failed) override;
  bool Look(const char* name, EntryInfo* info) override;
  bool MakeDir(const char* name) override;
  bool RemoveDir(const char* name) override;
  bool Rename(const char* from, const char* to) override;
  bool Replace(const char* from, const char* to) override;
  bool Remove(const char* name) override;
  // Nothing to do: the file system logs its renames.
  bool SyncFolder(const char*) override { return true; }

 private:
  // A folder below the held one, by its name relative to it.
  struct HeldFolder {
    wchar_t* name;  // owned, '\' separators
    size_t length;
    HANDLE handle;  // owned
  };
  // A name reached: its full path, every folder on its way held.
  struct Reached {
    WidePath path;
    size_t leaf;  // where the last component begins in path.text
  };
  // What lies at a reached name itself.
  struct Found {
    bool exists;
    DWORD attributes;
    uint64_t size;
  };

  Win32InstallFolder(UINT codePage, HANDLE held);
  bool SetRoot(const wchar_t* given);

  bool Reach(const char* name, Reached* reached);
  bool HoldWay(Reached* reached);
  bool HoldFolderAt(Reached* reached, size_t end);
  bool IsNamed(HANDLE folder, const wchar_t* name, size_t length);
  int FindHeld(const wchar_t* name, size_t length) const;
  bool Keep(const wchar_t* name, size_t length, HANDLE handle);
  // Gives up the folder `name` and every folder below it, so that it can be
  // renamed or removed.
  void Release(const Reached& reached);
  // Looks at the entry at the name; kOtherName when its long name is not
  // the name's last component.
  bool Probe(const Reached& reached, Found* found);
  // Probe, then kNotFound when there is nothing, kReadOnly when it is
  // read-only.
  bool ProbeWritable(const Reached& reached);
  FolderFile* Adopt(HANDLE handle);

  bool Fail(DWORD error);
  bool Fail(FileError kind, DWORD error);

  UINT codePage_;
  ScopedHandle held_;
  WidePath root_;  // the held folder's final path, without a trailing '\'
  bool finalPaths_ = false;  // the system tells final paths on this volume
  HeldFolder* folders_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
  int lastWay_ = -1;  // the folder the last name was in: most names follow it
  FileFailure failure_;
  Flusher flusher_;  // its threads started by the first CloseDurable
};

}  // namespace platform

#endif
