#include "locate/folder_tree.h"

#include <memory>
#include <new>

#include "locate/folder_tree_rules.h"
#include "platform/platform.h"

namespace {

using platform::TreeItem;
using platform::Window;

using LabelBuffer = std::unique_ptr<char[]>;

// Labels are fetched into a buffer allocated for each operation.
LabelBuffer NewLabelBuffer() {
  return LabelBuffer(new (std::nothrow) char[kLabelSize]);
}

// One listing of AddSubfolders, with the buffer for each child's path.
struct Listing {
  Window tree;
  TreeItem parent;
  const char* folder;
  char child[kPathSize];
};

bool InsertSubfolder(const platform::FolderEntry& entry, void* context) {
  Listing* listing = static_cast<Listing*>(context);
  if (!CountsAsSubfolder(entry)) return true;
  if (!ChildFolderPath(listing->child, listing->folder, entry.name)) {
    return true;  // a path too long to list gets no item
  }
  int children = HasSubfolders(listing->child) ? 1 : 0;
  platform::Os().tree->InsertSorted(listing->tree, listing->parent, entry.name,
                                    kClosedFolderImage, kOpenFolderImage,
                                    children);
  return true;
}

// The subfolder test of one listing: stops at the first qualifying entry.
struct Probe {
  const char* folder;
  bool found;
  char child[kPathSize];
};

bool FindSubfolder(const platform::FolderEntry& entry, void* context) {
  Probe* probe = static_cast<Probe*>(context);
  probe->found = CountsAsSubfolder(entry) &&
                 ChildFolderPath(probe->child, probe->folder, entry.name);
  return !probe->found;
}

// The first child of `parent` (null: the top level) whose label names the
// component; null when none does.
TreeItem FindChild(Window tree, TreeItem parent, const char* component,
                   char* label) {
  platform::TreeView* view = platform::Os().tree;
  for (TreeItem child = view->GetFirstChild(tree, parent); child != nullptr;
       child = view->GetNextSibling(tree, child)) {
    if (view->GetLabel(tree, child, label, kLabelSize) &&
        LabelMatches(label, component)) {
      return child;
    }
  }
  return nullptr;
}

}  // namespace

void AddFixedDrives(Window tree) {
  platform::Platform& os = platform::Os();
  char label[3] = "A:";
  for (int i = 0; i < 26; ++i) {
    if (!os.files->IsFixedDrive(static_cast<char>('a' + i))) continue;
    label[0] = static_cast<char>('A' + i);
    // Marked as having children without a look at the drive: every drive
    // shows its expand button until its first listing. (A deferred
    // indicator that the dialog never answers shows none under Wine.)
    os.tree->InsertSorted(tree, nullptr, label, kClosedFolderImage,
                          kOpenFolderImage, 1);
  }
}

bool BuildItemPath(Window tree, TreeItem item, char* out) {
  if (out == nullptr) return false;
  out[0] = '\0';
  platform::TreeView* view = platform::Os().tree;
  TreeItem chain[kMaxChain];
  int count = 0;
  for (TreeItem at = item; at != nullptr; at = view->GetParent(tree, at)) {
    if (count == kMaxChain) return false;
    chain[count++] = at;
  }
  LabelBuffer label = NewLabelBuffer();
  if (count == 0 || label == nullptr) return false;
  size_t length = 0;
  while (count > 0) {
    if (!view->GetLabel(tree, chain[--count], label.get(), kLabelSize) ||
        !AppendComponent(out, &length, label.get())) {
      out[0] = '\0';
      return false;
    }
  }
  return true;
}

void ExpandItem(Window tree, TreeItem item) {
  if (platform::Os().tree->GetFirstChild(tree, item) != nullptr) return;
  char path[kPathSize];
  if (BuildItemPath(tree, item, path)) AddSubfolders(tree, path, item);
}

void AddSubfolders(Window tree, const char* folder, TreeItem parent) {
  if (!ListingFits(folder)) return;
  Listing listing;
  listing.tree = tree;
  listing.parent = parent;
  listing.folder = folder;
  platform::Os().files->ListFolder(folder, InsertSubfolder, &listing);
}

bool HasSubfolders(const char* folder) {
  if (!ListingFits(folder)) return false;
  Probe probe;
  probe.folder = folder;
  probe.found = false;
  return platform::Os().files->ListFolder(folder, FindSubfolder, &probe) &&
         probe.found;
}

void SelectPath(Window tree, const char* path) {
  char rest[kPathSize];
  if (path == nullptr || !CopyPath(rest, path)) return;
  LabelBuffer label = NewLabelBuffer();
  if (label == nullptr) return;
  platform::TreeView* view = platform::Os().tree;
  TreeItem current = nullptr;  // the top level
  char* unread = rest;
  char* component;
  while (NextComponent(&unread, &component)) {
    // Opening an item lists it first (the control's expanding notification
    // reaches ExpandItem before Expand returns); the top level is open.
    if (current != nullptr) view->Expand(tree, current);
    TreeItem match = FindChild(tree, current, component, label.get());
    if (match == nullptr) break;
    current = match;
  }
  if (current != nullptr) view->Select(tree, current);
}
