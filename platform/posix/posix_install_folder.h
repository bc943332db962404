// The install folder on POSIX: the held folder's descriptor, opened once,
// and every folder of a name reached from it without following a link
// (FolderOpener), then created, renamed and removed relative to that
// folder's descriptor. The descriptors of folders already reached are kept
// (a few dozen, the oldest given up first), so that the files of one folder
// cost no look-up of the folder again.
#ifndef VARNHOLT_PLATFORM_POSIX_POSIX_INSTALL_FOLDER_H
#define VARNHOLT_PLATFORM_POSIX_POSIX_INSTALL_FOLDER_H

#include <sys/types.h>

#include "platform/install_folder.h"
#include "platform/posix/posix_beneath.h"

namespace platform {

// A name of the install folder on the host: '/' separators, split into the
// folder that holds the entry and the entry's own last component.
struct HostName {
  static constexpr size_t kSize = 4096;
  char path[kSize];   // the whole name
  char folder[kSize]; // "" for the held folder itself
  const char* leaf;   // within path
};

// Fills *host from an install folder's name ('\' or '/' separators); false,
// with errno EINVAL, for an empty, "." or ".." component, ENAMETOOLONG when
// it does not fit.
bool SplitHostName(const char* name, HostName* host);

class PosixInstallFolder : public InstallFolder {
 public:
  // Takes over the descriptor of the held folder. `tryResolve` as
  // FolderOpener's (false: the openat chain alone, for tests).
  explicit PosixInstallFolder(int folder, bool tryResolve = true);
  ~PosixInstallFolder() override;
  PosixInstallFolder(const PosixInstallFolder&) = delete;
  PosixInstallFolder& operator=(const PosixInstallFolder&) = delete;

  FileFailure LastFailure() const override { return failure_; }
  FolderFile* CreateNew(const char* name) override;
  FolderFile* OpenForRead(const char* name) override;
  bool Write(FolderFile* file, const void* bytes, size_t count) override;
  bool Read(FolderFile* file, void* bytes, size_t count, size_t* got) override;
  bool Sync(FolderFile* file) override;
  bool SyncAll() override;
  // Linux has syncfs, so no flush of the whole file system (and of what
  // other programs left to write) is spent on asking.
  bool CanSyncAll() override;
  bool Close(FolderFile* file) override;
  // Flushes and closes at once (syncfs seldom fails, so this is the rare
  // way, kept simple); a file whose write failed is not flushed, so that
  // the write's failure stays the one told.
  bool CloseDurable(FolderFile* file) override;
  bool Look(const char* name, EntryInfo* info) override;
  bool MakeDir(const char* name) override;
  bool RemoveDir(const char* name) override;
  bool Rename(const char* from, const char* to) override;
  bool Replace(const char* from, const char* to) override;
  bool Remove(const char* name) override;
  bool SyncFolder(const char* name) override;

 private:
  static constexpr int kCacheSize = 32;
  struct CachedFolder {
    char* path = nullptr;  // owned; null for a free slot
    int descriptor = -1;
  };

  // The descriptor of the folder that holds the name's entry (borrowed:
  // the held folder's or a cached one); -1 after a recorded failure.
  int ReachEntryFolder(const char* name, HostName* host);
  // The descriptor of the folder `path` itself ("" is the held folder).
  int ReachFolder(const char* path);
  int Cached(const char* path) const;
  void Remember(const char* path, int descriptor);
  // Gives up the folders at `path` and below, which a rename or removal
  // changes.
  void Forget(const char* path);
  // Refuses a target whose owner write bit is clear, as Windows refuses a
  // read-only file. True when it may be replaced or removed (or is absent).
  bool Writable(int folder, const char* leaf);
  FolderFile* OpenFile(const char* name, int flags);

  // Records errno's failure; always false.
  bool Fail(int error);
  bool Fail(FileError kind, int error);

  int held_;
  FolderOpener opener_;
  CachedFolder cache_[kCacheSize];
  int nextSlot_ = 0;
  int pinned_ = -1;  // kept in the cache while a rename reaches its other name
  FileFailure failure_;
};

// The kind of failure an errno tells.
FileError FileErrorOfErrno(int error);

}  // namespace platform

#endif
