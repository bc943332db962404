// An InstallFolder held in memory: a tree of folders, files and links, with
// read-only files and files held by another program, that tests build,
// change and compare byte for byte. Fast enough to run a whole update once
// per operation of it.
//
// Names are compared exactly (as stored). As on Windows, a rename of a
// read-only file succeeds, while Replace and Remove refuse it; a held file,
// or one handed to CloseDurable and not yet waited for (still open for its
// flush), can be neither renamed, replaced nor removed (kBusy).
#ifndef VARNHOLT_PLATFORM_DOUBLES_MEMORY_FOLDER_H
#define VARNHOLT_PLATFORM_DOUBLES_MEMORY_FOLDER_H

#include <map>
#include <string>
#include <vector>

#include "platform/install_folder.h"

namespace platform {

struct MemoryNode {
  EntryKind kind = EntryKind::kFile;
  std::string bytes;     // a file's contents
  bool readOnly = false;
  bool held = false;     // open in another program, without sharing
  bool unflushed = false;  // written since it was last made durable
};

// The tree alone, so that a fresh MemoryFolder (a new process) can be made
// over the same files.
using MemoryTree = std::map<std::string, MemoryNode>;

// The tree as text, one line per entry in name order, for comparisons that
// print what differs.
std::string DescribeTree(const MemoryTree& tree);

// A power loss: every file written since it was last made durable (Sync,
// SyncAll, a WaitDurable after its CloseDurable) keeps its name
// and loses its contents, as on a file system that logs names and not
// data. Names and renames stand.
void LosePower(MemoryTree& tree);

class MemoryFolder : public InstallFolder {
 public:
  // Borrows the tree, which must outlive this.
  explicit MemoryFolder(MemoryTree& tree) : tree_(tree) {}
  ~MemoryFolder() override;

  FileFailure LastFailure() const override { return failure_; }
  FolderFile* CreateNew(const char* name) override;
  FolderFile* OpenForRead(const char* name) override;
  bool Write(FolderFile* file, const void* bytes, size_t count) override;
  bool Read(FolderFile* file, void* bytes, size_t count, size_t* got) override;
  bool Sync(FolderFile* file) override;
  bool SyncAll() override;
  bool Close(FolderFile* file) override;
  // Closes at once; the file is durable only once WaitDurable returns, as
  // when a thread of the folder's own flushes it meanwhile.
  bool CloseDurable(FolderFile* file) override;
  bool WaitDurable(size_t* failed) override;
  bool Look(const char* name, EntryInfo* info) override;
  bool MakeDir(const char* name) override;
  bool RemoveDir(const char* name) override;
  bool Rename(const char* from, const char* to) override;
  bool Replace(const char* from, const char* to) override;
  bool Remove(const char* name) override;
  bool SyncFolder(const char* name) override;

  // Files opened and not yet closed.
  int OpenFiles() const { return openFiles_; }

 private:
  bool Fail(FileError kind);
  // Is the way to `name` (every folder before its last '\') there, made of
  // folders only? Sets the failure when it is not.
  bool WayIsSound(const std::string& name);
  MemoryNode* Find(const std::string& name);
  bool HasChildren(const std::string& name) const;
  bool IsFlushing(const std::string& name) const;

  MemoryTree& tree_;
  FileFailure failure_;
  int openFiles_ = 0;
  std::vector<std::string> flushing_;  // handed to CloseDurable, not waited for
};

}  // namespace platform

#endif
