// File-system operations the updater needs: holding the folder it writes
// into (every write goes through that InstallFolder), looking a file or
// link up, listing a folder, the current folder and drive types, and what
// is checked before anything is written (free space, file sizes, files in
// use).
//
// Paths are single-byte strings with the backslash as separator, relative to
// the current folder or absolute with a drive letter ("C:\Games"). Each
// implementation maps them onto its own file system.
#ifndef VARNHOLT_PLATFORM_FILE_SYSTEM_H
#define VARNHOLT_PLATFORM_FILE_SYSTEM_H

#include <cstdint>

#include "platform/install_folder.h"

namespace platform {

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

  // Waits about this long before trying again an operation that failed
  // only because another program held the file for a moment
  // (FileError::kBusy).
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
