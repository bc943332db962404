/*
 * Models a tree control as a flat vector of nodes linked by index; a handle is the index cast to a
 * pointer, with null for the top level. Nodes are appended and never removed, so a handle stays
 * valid as long as the double. Expansion and selection call the attached dialog procedure
 * directly, on the same stack, so it may insert items or select others before the call returns.
 * Image lists live in a second vector, and destroying one only marks its record, which stays
 * readable.
 */
#include "platform/doubles/fake_tree_view.h"

#include <cstdint>
#include <cstring>

namespace platform {

namespace {

// A label reads as 0 past its end, so a prefix sorts first and equal labels end the loop. Only
// ASCII letters are folded: "Games" against "games2" matches for five characters, then gives 0 -
// 50 = -50.
int CompareLabels(const std::string& a, const std::string& b) {
  for (size_t i = 0;; ++i) {
    int x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    int y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    if (x >= 'a' && x <= 'z') x -= 'a' - 'A';
    if (y >= 'a' && y <= 'z') y -= 'a' - 'A';
    if (x != y || x == 0) return x - y;
  }
}

}  // namespace

void FakeTreeView::Attach(Window dialog, DialogProc proc, int treeId) {
  dialog_ = dialog;
  proc_ = proc;
  treeId_ = treeId;
}

// A handle beyond the vector falls back to node 0, so it reads as the top level instead of out of
// bounds.
size_t FakeTreeView::Index(TreeItem item) const {
  size_t index = static_cast<size_t>(reinterpret_cast<uintptr_t>(item));
  return index < nodes_.size() ? index : 0;
}

TreeItem FakeTreeView::Handle(size_t index) const {
  return index == 0 ? nullptr : reinterpret_cast<TreeItem>(index);
}

// The note lives in this stack frame, so the address passed to the procedure is valid only until
// it returns. Expanding notifications are counted even with no procedure attached.
void FakeTreeView::Notify(int code, TreeItem item, int senderId) {
  if (code == kTreeItemExpanding) ++expandingNotifications_;
  if (proc_ == nullptr) return;
  TreeNotification note{Tree(), senderId, code, item};
  proc_(dialog_, kMsgNotify, static_cast<uintptr_t>(senderId),
        reinterpret_cast<intptr_t>(&note));
}

void FakeTreeView::PlayerExpand(TreeItem item) {
  Notify(kTreeItemExpanding, item, treeId_);
  // The node is looked up after Notify because the procedure may insert children, which can
  // reallocate nodes_. Setting expandedOnce here also keeps a later Expand silent.
  nodes_[Index(item)].expanded = true;
  nodes_[Index(item)].expandedOnce = true;
}

void FakeTreeView::PlayerCollapse(TreeItem item) {
  Notify(kTreeItemExpanding, item, treeId_);
  nodes_[Index(item)].expanded = false;
}

void FakeTreeView::PlayerSelect(TreeItem item) {
  selected_ = item;
  Notify(kTreeSelectionChanged, item, treeId_);
}

// Takes one label per round: "D:\Games" gives "D:" from 0 to 2, then "Games" from 3 to 8, and
// start = 9 ends the loop. Index 0 can mean "not found" because node 0 is never a child.
TreeItem FakeTreeView::Find(const std::string& path) const {
  size_t at = 0;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    std::string label = path.substr(start, end - start);
    size_t found = 0;
    for (size_t kid : nodes_[at].kids) {
      if (nodes_[kid].label == label) found = kid;
    }
    if (found == 0) return nullptr;
    at = found;
    start = end + 1;
  }
  return Handle(at);
}

std::vector<std::string> FakeTreeView::Labels(TreeItem parent) const {
  std::vector<std::string> labels;
  for (size_t kid : nodes_[Index(parent)].kids) {
    labels.push_back(nodes_[kid].label);
  }
  return labels;
}

std::string FakeTreeView::Label(TreeItem item) const {
  return nodes_[Index(item)].label;
}
int FakeTreeView::ChildIndicator(TreeItem item) const {
  return nodes_[Index(item)].children;
}
int FakeTreeView::Image(TreeItem item) const {
  return nodes_[Index(item)].image;
}
int FakeTreeView::SelectedImage(TreeItem item) const {
  return nodes_[Index(item)].selectedImage;
}
bool FakeTreeView::IsExpanded(TreeItem item) const {
  return item != nullptr && nodes_[Index(item)].expanded;
}

Window FakeTreeView::FindControl(Window dialog, int id) {
  return dialog == dialog_ && id == treeId_ ? Tree() : nullptr;
}

bool FakeTreeView::ReadNotification(intptr_t second, TreeNotification* out) {
  if (second == 0) return false;
  *out = *reinterpret_cast<const TreeNotification*>(second);
  return true;
}

ImageList FakeTreeView::CreateImageList(int width, int height, unsigned flags,
                                        int initial, int grow) {
  if (refuseImageList) return nullptr;
  lists_.push_back(
      ImageListRecord{width, height, flags, initial, grow, {}, false});
  // The size after the push is the handle, so the first list is 1 and null stays free to mean
  // failure.
  return reinterpret_cast<ImageList>(lists_.size());
}

FakeTreeView::ImageListRecord* FakeTreeView::List(ImageList list) {
  size_t index = static_cast<size_t>(reinterpret_cast<uintptr_t>(list));
  if (index == 0 || index > lists_.size() || lists_[index - 1].destroyed) {
    return nullptr;
  }
  return &lists_[index - 1];
}

bool FakeTreeView::AddBitmap(ImageList list, int bitmapId) {
  ImageListRecord* record = List(list);
  if (record == nullptr) return false;
  record->bitmaps.push_back(bitmapId);
  return true;
}

void FakeTreeView::DestroyImageList(ImageList list) {
  ImageListRecord* record = List(list);
  if (record != nullptr) record->destroyed = true;
}

void FakeTreeView::SetNormalImageList(Window tree, ImageList list) {
  if (Ours(tree)) normalList_ = list;
}

TreeItem FakeTreeView::InsertSorted(Window tree, TreeItem parent,
                                    const char* label, int image,
                                    int selectedImage, int children) {
  if (!Ours(tree)) return nullptr;
  size_t parentIndex = Index(parent);
  size_t index = nodes_.size();
  nodes_.push_back(Node{
      label, image, selectedImage, children, parentIndex, {}, false, false});
  // Taken only after the push_back above, which may move every node and would leave an earlier
  // reference dangling.
  std::vector<size_t>& kids = nodes_[parentIndex].kids;
  auto at = kids.begin();
  while (at != kids.end() && CompareLabels(nodes_[*at].label, label) <= 0) ++at;
  kids.insert(at, index);
  return Handle(index);
}

bool FakeTreeView::GetLabel(Window tree, TreeItem item, char* text, int size) {
  if (size <= 0) return false;
  // Cleared before the checks, so a failed call with a positive size leaves an empty string.
  text[0] = '\0';
  if (!Ours(tree) || Index(item) == 0) return false;
  const std::string& label = nodes_[Index(item)].label;
  // A label that is too long is cut and still counts as success: with size 4, "Games" becomes
  // "Gam" and the terminator.
  size_t count = label.size() < static_cast<size_t>(size - 1)
                     ? label.size()
                     : static_cast<size_t>(size - 1);
  std::memcpy(text, label.data(), count);
  text[count] = '\0';
  return true;
}

TreeItem FakeTreeView::GetParent(Window tree, TreeItem item) {
  if (!Ours(tree)) return nullptr;
  // An item at the top level has parent 0, which Handle turns into null, so a walk upwards ends
  // there.
  return Handle(nodes_[Index(item)].parent);
}

TreeItem FakeTreeView::GetFirstChild(Window tree, TreeItem item) {
  if (!Ours(tree)) return nullptr;
  const std::vector<size_t>& kids = nodes_[Index(item)].kids;
  return kids.empty() ? nullptr : Handle(kids.front());
}

TreeItem FakeTreeView::GetNextSibling(Window tree, TreeItem item) {
  size_t index = Index(item);
  if (!Ours(tree) || index == 0) return nullptr;
  const std::vector<size_t>& kids = nodes_[nodes_[index].parent].kids;
  for (size_t i = 0; i + 1 < kids.size(); ++i) {
    if (kids[i] == index) return Handle(kids[i + 1]);
  }
  return nullptr;
}

void FakeTreeView::Expand(Window tree, TreeItem item) {
  size_t index = Index(item);
  if (!Ours(tree) || index == 0 || nodes_[index].expanded) return;
  if (nodes_[index].children == 0 && nodes_[index].kids.empty()) return;
  // expandedOnce survives PlayerCollapse, so opening the item again from code sends nothing.
  if (!nodes_[index].expandedOnce) Notify(kTreeItemExpanding, item, treeId_);
  nodes_[index].expanded = true;
  nodes_[index].expandedOnce = true;
}

void FakeTreeView::Select(Window tree, TreeItem item) {
  if (!Ours(tree) || item == selected_) return;
  // Stored before notifying, so a procedure that selects the same item again returns at the check
  // above instead of recursing.
  selected_ = item;
  Notify(kTreeSelectionChanged, item, treeId_);
}

void FakeTreeView::DebugTrace(const char* text) { traces.push_back(text); }

}  // namespace platform
