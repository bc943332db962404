// The folder an extraction writes into (the game folder, or vhpack
// extract's destination), held open for the whole run, and every operation
// below it.
//
// Names are relative to the held folder, with '\' separators, as an
// archive's entries store them. Each folder on the way to a name is reached
// from the one before it through a handle, never by its full name again:
// POSIX walks an openat(O_NOFOLLOW | O_DIRECTORY) chain (openat2 with
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel has it); Windows
// opens each folder with FILE_FLAG_OPEN_REPARSE_POINT and without
// FILE_SHARE_DELETE and keeps the handles of the way open until the
// InstallFolder is destroyed, so that no folder on the way can be renamed,
// removed or replaced by a junction meanwhile. A folder on the way that is
// a link or reparse point is refused (FileError::kLink), never followed.
//
// A name whose last component reaches a file that the file system knows by
// another long name (an 8.3 alias such as VARNHO~1.EXE on Windows) is
// refused with FileError::kOtherName before anything is written or
// replaced through it.
//
// Every operation answers true or false (or null); after a failure,
// LastFailure() tells its kind, which the logic acts on, and the operating
// system's own code (errno, GetLastError()), which messages show.
#ifndef VARNHOLT_PLATFORM_INSTALL_FOLDER_H
#define VARNHOLT_PLATFORM_INSTALL_FOLDER_H

#include <cstddef>
#include <cstdint>

namespace platform {

enum class FileError : uint8_t {
  kNone,
  kNotFound,   // no such entry, or a folder on the way is missing
  kExists,     // the name is taken (CreateNew, MakeDir, Rename)
  kBusy,       // another program holds the file for a moment (sharing or
               // lock violation): worth trying again after a pause
  kReadOnly,   // the target is read-only (Replace, Remove)
  kDenied,     // no rights
  kNoSpace,    // the disk is full
  kLink,       // a link or reparse point on the way or at the name
  kOtherName,  // the name reaches a file whose long name is another
  kNoMemory,
  kOther,
};

struct FileFailure {
  FileError kind = FileError::kNone;
  uint32_t osCode = 0;  // errno or GetLastError(); 0 when the OS gave none
};

// Files opened below an InstallFolder, owned by whoever opened them until
// they are closed through the same InstallFolder.
struct FolderFile;

enum class EntryKind : uint8_t { kNone, kFile, kFolder, kLink, kOther };

struct EntryInfo {
  EntryKind kind = EntryKind::kNone;
  bool readOnly = false;  // FILE_ATTRIBUTE_READONLY; POSIX: no owner write bit
  uint64_t size = 0;      // of a file
};

class InstallFolder {
 public:
  virtual ~InstallFolder() = default;  // releases every handle it holds

  virtual FileFailure LastFailure() const = 0;

  // Creates the file new, for writing, exclusively (O_CREAT | O_EXCL |
  // O_NOFOLLOW, CREATE_NEW): kExists when anything has the name already,
  // kNotFound when a folder on the way is missing. Null on failure.
  virtual FolderFile* CreateNew(const char* name) = 0;
  // Opens an existing file for reading; never through a link.
  virtual FolderFile* OpenForRead(const char* name) = 0;
  // Writes all count bytes; false if any could not be written.
  virtual bool Write(FolderFile* file, const void* bytes, size_t count) = 0;
  // Reads up to count bytes; *got is 0 at the end of the file.
  virtual bool Read(FolderFile* file, void* bytes, size_t count, size_t* got) = 0;
  // Makes what was written durable (fsync, FlushFileBuffers).
  virtual bool Sync(FolderFile* file) = 0;
  // Makes everything written below the held folder durable in one step:
  // POSIX syncfs of its file system; Windows FlushFileBuffers of its
  // volume, which takes administrator rights. False when it cannot; the
  // caller then makes its files durable one by one (CloseDurable).
  virtual bool SyncAll() = 0;
  // Whether SyncAll works here, told before anything is written. Unless a
  // folder knows better, it tries one (Windows: only a flush tells whether
  // the volume can be flushed; Wine's never can).
  virtual bool CanSyncAll() { return SyncAll(); }
  // Closes the file, which is released whatever the result; false when a
  // write or the close itself failed.
  virtual bool Close(FolderFile* file) = 0;
  // Closes a file written for writing and makes its contents durable
  // through the handle it was written with, where no SyncAll can: Windows
  // hands it to threads of the folder's own that flush and close the files
  // in bursts, several at once, while the caller goes on (so that the file
  // system logs a burst's flushes together); POSIX flushes and closes it at
  // once. The file is released whatever the result; false when a write, or
  // a flush done at once, failed. WaitDurable tells whether the rest
  // succeeded. Unless a folder does better, the file is flushed and closed
  // at once.
  virtual bool CloseDurable(FolderFile* file) {
    bool synced = Sync(file);
    return Close(file) && synced;
  }
  // Returns once every file handed to CloseDurable since the last wait is
  // flushed and closed. False when one of them could not be: *failed is
  // its place among them (0 for the first), LastFailure() tells why.
  virtual bool WaitDurable(size_t* failed) {
    *failed = 0;
    return true;
  }

  // What the name is, itself and not what it may point to. True with kind
  // kNone when there is no such entry; false when it cannot be told (a
  // link on the way, no rights).
  virtual bool Look(const char* name, EntryInfo* info) = 0;
  // Makes one folder; its parent must exist. kExists when the name is
  // taken (by a folder or anything else).
  virtual bool MakeDir(const char* name) = 0;
  // Removes an empty folder.
  virtual bool RemoveDir(const char* name) = 0;
  // Gives the entry `from` the name `to`, which must be free (kExists
  // otherwise). Both may lie in different folders below this one.
  virtual bool Rename(const char* from, const char* to) = 0;
  // Puts the file `from` in place of the file `to` in one step. Fails,
  // leaving both as they were, when `to` cannot be replaced (kReadOnly,
  // kBusy, kDenied).
  virtual bool Replace(const char* from, const char* to) = 0;
  // Removes a file (never what a link points to). kReadOnly for a
  // read-only one.
  virtual bool Remove(const char* name) = 0;
  // Makes the folder's own entries durable after renames (fsync of the
  // folder on POSIX; nothing to do on Windows, whose renames are logged).
  virtual bool SyncFolder(const char* name) = 0;
};

}  // namespace platform

#endif
