// File-system operations the updater needs: writing files, making folders,
// replacing a file in one step, looking a file or link up, listing a folder,
// the current folder and drive types, and what is checked before anything
// is written (free space, file sizes, files in use).
//
// Paths are single-byte strings with the backslash as separator, relative to
// the current folder or absolute with a drive letter ("C:\Games"). Each
// implementation maps them onto its own file system.
#ifndef VARNHOLT_PLATFORM_FILE_SYSTEM_H
#define VARNHOLT_PLATFORM_FILE_SYSTEM_H

#include <cstddef>
#include <cstdint>

#include "platform/install_folder.h"

namespace platform {

// An open file, owned by whoever opened it until Close().
struct OutputFile;

enum class MakeDirResult {
  kCreated,
  kParentMissing,  // a folder on the way does not exist (ENOENT)
  kFailed,         // any other failure, such as an existing folder
};

// One entry of a folder listing.
struct FolderEntry {
  const char* name;  // valid only during the visit
  bool isFolder;     // FILE_ATTRIBUTE_DIRECTORY
  bool isLink;       // a reparse point or symbolic link
};

// Called once per listed entry; returning false stops the listing.
using FolderVisitor = bool (*)(const FolderEntry& entry, void* context);

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Creates the file new, for writing: a file of that name is removed first
  // (a read-only one too; a link itself, never what it points to), and the
  // new one is made exclusively (POSIX O_CREAT|O_EXCL|O_NOFOLLOW, Windows
  // CREATE_NEW), so nothing is ever written through a link and the file
  // never takes a stale one's mode. Null on failure.
  virtual OutputFile* OpenForWrite(const char* path) = 0;
  // Writes all count bytes; false if any could not be written.
  virtual bool Write(OutputFile* file, const void* bytes, size_t count) = 0;
  // Flushes and closes; the file is released whatever the result.
  virtual bool Close(OutputFile* file) = 0;
  // Puts the file `from` in place of `to` in one step, replacing `to`. Fails,
  // leaving both as they were, when `to` cannot be replaced (read-only, in
  // use).
  virtual bool Replace(const char* from, const char* to) = 0;
  virtual bool Remove(const char* path) = 0;
  virtual MakeDirResult MakeDir(const char* path) = 0;

  // Opens the folder (which may be reached through links, as the player
  // chose it) and holds it, and every folder that its operations reach,
  // until the InstallFolder is destroyed; the caller owns it. Null, with
  // the reason in *failure, when it cannot be held.
  virtual InstallFolder* HoldFolder(const char* path, FileFailure* failure) = 0;

  // Does an entry of this name exist?
  virtual bool Exists(const char* path) = 0;
  // Is the entry of this name, itself and not what it may point to, a
  // symbolic link, a junction or another reparse point? False when there is
  // no such entry.
  virtual bool IsLink(const char* path) = 0;
  // Makes the folder current; false (and nothing changes) if it cannot be.
  virtual bool ChangeDir(const char* path) = 0;
  // Lists the folder's entries in the file system's order, "." and ".."
  // included where the file system reports them. False if the folder cannot
  // be listed.
  virtual bool ListFolder(const char* folder, FolderVisitor visit,
                          void* context) = 0;
  // Is the drive with this letter ('a' to 'z') a fixed disk?
  virtual bool IsFixedDrive(char letter) = 0;

  // Did the last OpenForWrite or Replace that failed fail only because
  // another program held the file for a moment (on Windows a sharing or
  // lock violation, as a virus scanner or an indexer causes)? Such a
  // failure is worth trying again after a pause; no other is.
  // Every table answers for itself, so that none says "never" by default.
  virtual bool LastFailureWasBusy() = 0;
  // Waits about this long before such a try.
  virtual void Pause(unsigned milliseconds) = 0;

  // Checks made before an update writes anything. A table that cannot tell
  // answers false (the check is then not made).
  //
  // The bytes this process may still write on the drive that holds
  // `folder`; false when that cannot be told.
  virtual bool FreeSpace(const char* folder, uint64_t* bytes) = 0;
  // The size of an existing file; false for a folder or no entry.
  virtual bool FileSize(const char* path, uint64_t* bytes) = 0;
  // Does a running program hold the file so that it cannot be written (on
  // Windows, opening it for writing without sharing meets a sharing
  // violation, as a running program's executable does)? False for a
  // missing file and for one that cannot be written for other reasons.
  virtual bool IsInUse(const char* path) = 0;
};

}  // namespace platform

#endif
