// A TreeView double that keeps a tree of items in memory and behaves as the
// control does where the folder browser relies on it:
// - insertion places an item among its siblings in alphabetical order of
//   labels, letters compared without regard to case, after equal labels;
// - the first programmatic expansion of an item that may have children
//   delivers the expanding notification to the attached dialog procedure,
//   handled before Expand returns; later ones deliver nothing;
// - a change of selection delivers the selection-change notification,
//   handled before Select returns; selecting the selected item does not.
// The player's own actions (opening and closing an item, selecting one)
// notify every time, as the control does for them. Image lists are records
// of what was asked of them; the debugger output is collected.
#ifndef VARNHOLT_PLATFORM_DOUBLES_FAKE_TREE_VIEW_H
#define VARNHOLT_PLATFORM_DOUBLES_FAKE_TREE_VIEW_H

#include <string>
#include <vector>

#include "platform/doubles/made_up_handles.h"
#include "platform/tree_view.h"

namespace platform {

class FakeTreeView : public TreeView {
 public:
  struct ImageListRecord {
    int width, height;
    unsigned flags;
    int initial, grow;
    std::vector<int> bitmaps;  // in the order they were added
    bool destroyed;
  };

  // When set, CreateImageList fails.
  bool refuseImageList = false;
  // Everything written to the debugger output, in order.
  std::vector<std::string> traces;

  // The dialog whose control `treeId` this tree is; its procedure receives
  // the notifications.
  void Attach(Window dialog, DialogProc proc, int treeId);
  // The tree's window, as FindControl gives it out.
  Window Tree() { return MadeUpWindow(&treeTag_); }

  // The player's actions: each delivers its notification.
  void PlayerExpand(TreeItem item);
  void PlayerCollapse(TreeItem item);
  void PlayerSelect(TreeItem item);  // null: the selection is removed
  // Delivers a notification as the tree would, from a control of this id.
  void Notify(int code, TreeItem item, int senderId);

  // Readers. Paths name items by their labels, exactly: "D:\Games".
  TreeItem Find(const std::string& path) const;
  std::vector<std::string> Labels(TreeItem parent) const;  // null: top level
  std::string Label(TreeItem item) const;
  int ChildIndicator(TreeItem item) const;
  int Image(TreeItem item) const;
  int SelectedImage(TreeItem item) const;
  bool IsExpanded(TreeItem item) const;
  TreeItem Selected() const { return selected_; }
  int ExpandingNotifications() const { return expandingNotifications_; }
  ImageList NormalImageList() const { return normalList_; }
  const std::vector<ImageListRecord>& ImageLists() const { return lists_; }

  Window FindControl(Window dialog, int id) override;
  bool ReadNotification(intptr_t second, TreeNotification* out) override;
  ImageList CreateImageList(int width, int height, unsigned flags, int initial,
                            int grow) override;
  bool AddBitmap(ImageList list, int bitmapId) override;
  void DestroyImageList(ImageList list) override;
  void SetNormalImageList(Window tree, ImageList list) override;
  TreeItem InsertSorted(Window tree, TreeItem parent, const char* label,
                        int image, int selectedImage, int children) override;
  bool GetLabel(Window tree, TreeItem item, char* text, int size) override;
  TreeItem GetParent(Window tree, TreeItem item) override;
  TreeItem GetFirstChild(Window tree, TreeItem item) override;
  TreeItem GetNextSibling(Window tree, TreeItem item) override;
  void Expand(Window tree, TreeItem item) override;
  void Select(Window tree, TreeItem item) override;
  void DebugTrace(const char* text) override;

 private:
  struct Node {
    std::string label;
    int image, selectedImage, children;
    size_t parent;
    std::vector<size_t> kids;
    bool expanded, expandedOnce;
  };

  // Node 0 is the top level; item handles are node numbers.
  size_t Index(TreeItem item) const;
  TreeItem Handle(size_t index) const;
  bool Ours(Window tree) const { return tree == MadeUpWindow(&treeTag_); }
  ImageListRecord* List(ImageList list);

  int treeTag_ = 0;
  Window dialog_ = nullptr;
  DialogProc proc_ = nullptr;
  int treeId_ = 0;
  std::vector<Node> nodes_{Node{"", 0, 0, 0, 0, {}, true, true}};
  TreeItem selected_ = nullptr;
  int expandingNotifications_ = 0;
  ImageList normalList_ = nullptr;
  std::vector<ImageListRecord> lists_;
};

}  // namespace platform

#endif
