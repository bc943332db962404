// A tree control for a process with no windows: nothing is inserted, no
// image list is made, nothing is traced. Every query answers "none".
#ifndef VARNHOLT_PLATFORM_NULL_TREE_VIEW_H
#define VARNHOLT_PLATFORM_NULL_TREE_VIEW_H

#include "platform/tree_view.h"

namespace platform {

class NullTreeView : public TreeView {
 public:
  Window FindControl(Window, int) override { return nullptr; }
  bool ReadNotification(intptr_t, TreeNotification*) override { return false; }
  ImageList CreateImageList(int, int, unsigned, int, int) override {
    return nullptr;
  }
  bool AddBitmap(ImageList, int) override { return false; }
  void DestroyImageList(ImageList) override {}
  void SetNormalImageList(Window, ImageList) override {}
  TreeItem InsertSorted(Window, TreeItem, const char*, int, int, int) override {
    return nullptr;
  }
  bool GetLabel(Window, TreeItem, char* text, int size) override {
    if (size > 0) text[0] = '\0';
    return false;
  }
  TreeItem GetParent(Window, TreeItem) override { return nullptr; }
  TreeItem GetFirstChild(Window, TreeItem) override { return nullptr; }
  TreeItem GetNextSibling(Window, TreeItem) override { return nullptr; }
  void Expand(Window, TreeItem) override {}
  void Select(Window, TreeItem) override {}
  void DebugTrace(const char*) override {}
};

}  // namespace platform

#endif
