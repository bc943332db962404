// The folder browser's tree control on Windows: a "SysTreeView32" of
// comctl32 driven by its messages, image lists of comctl32 filled with
// bitmaps of ModuleInstance, and the debugger output of kernel32.
#ifndef VARNHOLT_PLATFORM_WIN32_WIN32_TREE_VIEW_H
#define VARNHOLT_PLATFORM_WIN32_WIN32_TREE_VIEW_H

#include "platform/tree_view.h"

namespace platform {

class Win32TreeView : public TreeView {
 public:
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
};

}  // namespace platform

#endif
