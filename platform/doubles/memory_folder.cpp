/*
 * Carries out folder operations on a map from full names to nodes, without touching a disk. Most
 * operations first check the way to the name with WayIsSound, then look up the node with Find, and
 * refuse through Fail, which stores what LastFailure returns. Contents written are marked
 * unflushed until a sync or a WaitDurable clears the mark, and LosePower empties the files that
 * still carry it. CloseDurable queues names in flushing_, which blocks renames, replacements and
 * removals of them until the next WaitDurable.
 */
#include "platform/doubles/memory_folder.h"

#include <cstring>
#include <new>

namespace platform {

// What a FolderFile is here.
struct FolderFile {
  // The file is tied to its node by name and looked up again on each Write, Read and Sync, so
  // these fail with kOther once the name is gone from the tree.
  std::string name;
  size_t readAt = 0;
  bool forWrite = false;
};

namespace {

const char* KindName(EntryKind kind) {
  switch (kind) {
    case EntryKind::kFile: return "file";
    case EntryKind::kFolder: return "folder";
    case EntryKind::kLink: return "link";
    default: return "other";
  }
}

}  // namespace

// A read-only file of five bytes gives "file a.txt (5 bytes, read-only): hello". Contents over 32
// bytes are cut to the first 32 and "...", while the size stays the full one. The held and
// unflushed marks are not shown.
std::string DescribeTree(const MemoryTree& tree) {
  std::string text;
  for (const auto& [name, node] : tree) {
    text += std::string(KindName(node.kind)) + " " + name;
    if (node.kind == EntryKind::kFile) {
      text += " (" + std::to_string(node.bytes.size()) + " bytes";
      if (node.readOnly) text += ", read-only";
      text += "): ";
      text += node.bytes.size() <= 32 ? node.bytes : node.bytes.substr(0, 32) + "...";
    }
    text += "\n";
  }
  return text;
}

void LosePower(MemoryTree& tree) {
  for (auto& entry : tree) {
    MemoryNode& node = entry.second;
    if (node.unflushed) node.bytes.clear();
    node.unflushed = false;
  }
}

MemoryFolder::~MemoryFolder() = default;

// Returns false so that a bool method can end with "return Fail(kind)"; methods that return a
// pointer add ", nullptr". A later success does not clear the stored failure.
bool MemoryFolder::Fail(FileError kind) {
  failure_.kind = kind;
  failure_.osCode = static_cast<uint32_t>(kind);
  return false;
}

// The pointer goes straight into the map: it survives insertions of other names, but not the
// erasing of its own entry.
MemoryNode* MemoryFolder::Find(const std::string& name) {
  auto found = tree_.find(name);
  return found == tree_.end() ? nullptr : &found->second;
}

bool MemoryFolder::WayIsSound(const std::string& name) {
  // Checks each folder before the last separator, outermost first, but not the name itself: for
  // a\b\c.txt it looks up a, then a\b. A name without a separator passes at once.
  for (size_t at = name.find('\\'); at != std::string::npos; at = name.find('\\', at + 1)) {
    MemoryNode* folder = Find(name.substr(0, at));
    if (folder == nullptr) return Fail(FileError::kNotFound);
    if (folder->kind == EntryKind::kLink) return Fail(FileError::kLink);
    if (folder->kind != EntryKind::kFolder) return Fail(FileError::kNotFound);
  }
  return true;
}

bool MemoryFolder::IsFlushing(const std::string& name) const {
  for (const std::string& flushing : flushing_) {
    if (flushing == name) return true;
  }
  return false;
}

bool MemoryFolder::HasChildren(const std::string& name) const {
  auto next = tree_.upper_bound(name);
  std::string prefix = name + "\\";
  return next != tree_.end() && next->first.compare(0, prefix.size(), prefix) == 0;
}

FolderFile* MemoryFolder::CreateNew(const char* name) {
  if (!WayIsSound(name)) return nullptr;
  if (Find(name) != nullptr) return Fail(FileError::kExists), nullptr;
  // Allocated before the tree is touched, so running out of memory leaves no entry behind.
  FolderFile* file = new (std::nothrow) FolderFile{name, 0, true};
  if (file == nullptr) return Fail(FileError::kNoMemory), nullptr;
  tree_[name] = MemoryNode{};
  tree_[name].unflushed = true;
  ++openFiles_;
  return file;
}

FolderFile* MemoryFolder::OpenForRead(const char* name) {
  if (!WayIsSound(name)) return nullptr;
  MemoryNode* node = Find(name);
  if (node == nullptr) return Fail(FileError::kNotFound), nullptr;
  if (node->kind == EntryKind::kLink) return Fail(FileError::kLink), nullptr;
  if (node->kind != EntryKind::kFile) return Fail(FileError::kOther), nullptr;
  if (node->held) return Fail(FileError::kBusy), nullptr;
  FolderFile* file = new (std::nothrow) FolderFile{name, 0, false};
  if (file == nullptr) return Fail(FileError::kNoMemory), nullptr;
  ++openFiles_;
  return file;
}

bool MemoryFolder::Write(FolderFile* file, const void* bytes, size_t count) {
  MemoryNode* node = Find(file->name);
  if (node == nullptr || !file->forWrite) return Fail(FileError::kOther);
  node->bytes.append(static_cast<const char*>(bytes), count);
  node->unflushed = true;
  return true;
}

bool MemoryFolder::Read(FolderFile* file, void* bytes, size_t count, size_t* got) {
  MemoryNode* node = Find(file->name);
  *got = 0;
  if (node == nullptr) return Fail(FileError::kOther);
  // What remains after the read position, or 0 if the contents have become shorter than that. With
  // 10 bytes, readAt at 8 and a count of 4, the caller gets 2. At the end the read succeeds with 0
  // bytes.
  size_t left = node->bytes.size() > file->readAt ? node->bytes.size() - file->readAt : 0;
  *got = left < count ? left : count;
  std::memcpy(bytes, node->bytes.data() + file->readAt, *got);
  file->readAt += *got;
  return true;
}

bool MemoryFolder::Sync(FolderFile* file) {
  MemoryNode* node = Find(file->name);
  if (node == nullptr) return Fail(FileError::kOther);
  node->unflushed = false;
  return true;
}

bool MemoryFolder::SyncAll() {
  for (auto& entry : tree_) entry.second.unflushed = false;
  return true;
}

bool MemoryFolder::Close(FolderFile* file) {
  delete file;
  --openFiles_;
  return true;
}

bool MemoryFolder::CloseDurable(FolderFile* file) {
  // The name must be taken before Close, which deletes the file.
  flushing_.push_back(file->name);
  return Close(file);
}

// A file that vanished before the wait (its tree changed behind the
// folder's back) cannot be flushed.
bool MemoryFolder::WaitDurable(size_t* failed) {
  std::vector<std::string> names;
  // Empties the queue up front, so the names are free for renaming and removal again even when the
  // wait fails. Files queued after the failing one stay unflushed.
  names.swap(flushing_);
  for (size_t i = 0; i < names.size(); ++i) {
    MemoryNode* node = Find(names[i]);
    if (node == nullptr || node->kind != EntryKind::kFile) {
      *failed = i;
      return Fail(FileError::kNotFound);
    }
    node->unflushed = false;
  }
  return true;
}

bool MemoryFolder::Look(const char* name, EntryInfo* info) {
  *info = EntryInfo{};
  // A missing folder on the way means the entry is absent too, which is a successful look with the
  // info left at its defaults. A link or other non-folder is judged by the kind WayIsSound stored,
  // so a link fails the look.
  if (!WayIsSound(name)) return failure_.kind == FileError::kNotFound;
  MemoryNode* node = Find(name);
  if (node == nullptr) return true;
  info->kind = node->kind;
  info->readOnly = node->readOnly;
  info->size = node->bytes.size();
  return true;
}

bool MemoryFolder::MakeDir(const char* name) {
  if (!WayIsSound(name)) return false;
  if (Find(name) != nullptr) return Fail(FileError::kExists);
  MemoryNode folder;
  folder.kind = EntryKind::kFolder;
  tree_[name] = folder;
  return true;
}

bool MemoryFolder::RemoveDir(const char* name) {
  if (!WayIsSound(name)) return false;
  MemoryNode* node = Find(name);
  if (node == nullptr) return Fail(FileError::kNotFound);
  if (node->kind != EntryKind::kFolder || HasChildren(name)) return Fail(FileError::kOther);
  tree_.erase(name);
  return true;
}

bool MemoryFolder::Rename(const char* from, const char* to) {
  if (!WayIsSound(from) || !WayIsSound(to)) return false;
  MemoryNode* node = Find(from);
  if (node == nullptr) return Fail(FileError::kNotFound);
  if (node->held || IsFlushing(from)) return Fail(FileError::kBusy);
  if (Find(to) != nullptr) return Fail(FileError::kExists);
  if (node->kind == EntryKind::kFolder && HasChildren(from)) return Fail(FileError::kOther);
  // Copied before the erase, which destroys what node points to. The unflushed mark travels along,
  // so a power loss after the rename empties the file under its new name.
  MemoryNode moved = *node;
  tree_.erase(from);
  tree_[to] = moved;
  return true;
}

bool MemoryFolder::Replace(const char* from, const char* to) {
  if (!WayIsSound(from) || !WayIsSound(to)) return false;
  MemoryNode* source = Find(from);
  MemoryNode* target = Find(to);
  if (source == nullptr) return Fail(FileError::kNotFound);
  if (IsFlushing(from) || IsFlushing(to)) return Fail(FileError::kBusy);
  if (target != nullptr && target->kind != EntryKind::kFile) return Fail(FileError::kOther);
  if (target != nullptr && target->held) return Fail(FileError::kBusy);
  // Only the target's read-only mark matters; a read-only source may take the place of a writable
  // file and brings its mark with it.
  if (target != nullptr && target->readOnly) return Fail(FileError::kReadOnly);
  MemoryNode moved = *source;
  tree_.erase(from);
  tree_[to] = moved;
  return true;
}

bool MemoryFolder::Remove(const char* name) {
  if (!WayIsSound(name)) return false;
  MemoryNode* node = Find(name);
  if (node == nullptr) return Fail(FileError::kNotFound);
  // Folders have to go through RemoveDir; a link is erased here like a file, whatever it points
  // to.
  if (node->kind == EntryKind::kFolder) return Fail(FileError::kOther);
  if (node->held || IsFlushing(name)) return Fail(FileError::kBusy);
  if (node->readOnly) return Fail(FileError::kReadOnly);
  tree_.erase(name);
  return true;
}

bool MemoryFolder::SyncFolder(const char* name) {
  // The empty name stands for the top folder, which WayIsSound does not look up either, so no node
  // is needed for it.
  if (name[0] == '\0') return true;
  MemoryNode* node = Find(name);
  return node != nullptr && node->kind == EntryKind::kFolder ? true : Fail(FileError::kNotFound);
}

}  // namespace platform
