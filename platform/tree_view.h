// The tree control of the folder browser, its image list, and the few other
// things that dialog needs beyond Dialogs: its tree's notifications in
// portable form and the debugger output.
//
// A TreeItem is the control's item handle (an HTREEITEM on Windows); null
// stands for no item and, where a parent is asked for, for the top level of
// the tree (TVI_ROOT).
#ifndef VARNHOLT_PLATFORM_TREE_VIEW_H
#define VARNHOLT_PLATFORM_TREE_VIEW_H

#include <cstdint>

#include "platform/dialogs.h"

namespace platform {

// Distinct handle types, as Window is (see dialogs.h).
struct TreeItemHandle;
using TreeItem = TreeItemHandle*;
struct ImageListHandle;
using ImageList = ImageListHandle*;

// The message a dialog receives once while it is being created, before
// kMsgInitDialog (WM_SETFONT).
constexpr unsigned kMsgSetFont = 0x0030;

// Tree notification codes, with the platform's values (the single-byte
// forms TVN_ITEMEXPANDINGA and TVN_SELCHANGEDA).
constexpr int kTreeItemExpanding = -405;
constexpr int kTreeSelectionChanged = -402;

// Child indicator of an item whose children the control asks its owner
// about (I_CHILDRENCALLBACK).
constexpr int kChildrenDeferred = -1;

// Image list colour depth of 8 bits per pixel, no mask (ILC_COLOR8).
constexpr unsigned kImageListColor8 = 0x0008;

// A notification of kMsgNotify in portable form.
struct TreeNotification {
  Window sender;  // the control that sent it
  int senderId;   // its control id
  int code;       // kTreeItemExpanding, kTreeSelectionChanged, ...
  TreeItem item;  // for the two codes above: the item of the new state
};

class TreeView {
 public:
  virtual ~TreeView() = default;

  // The dialog's control with this id (GetDlgItem); null if there is none.
  virtual Window FindControl(Window dialog, int id) = 0;

  // Reads kMsgNotify's second parameter. False when it carries no block.
  // `item` is null for codes other than the two tree codes above.
  virtual bool ReadNotification(intptr_t second, TreeNotification* out) = 0;

  // An image list (ImageList_Create); null when it cannot be created.
  virtual ImageList CreateImageList(int width, int height, unsigned flags,
                                    int initial, int grow) = 0;
  // Loads the bitmap resource of the executable, adds it to the list without
  // a mask and deletes the loaded bitmap. False when any step failed.
  virtual bool AddBitmap(ImageList list, int bitmapId) = 0;
  virtual void DestroyImageList(ImageList list) = 0;
  // Makes the list the tree's normal image list (TVSIL_NORMAL); the tree
  // only borrows it.
  virtual void SetNormalImageList(Window tree, ImageList list) = 0;

  // Inserts an item below `parent` (null: the top level) among its siblings
  // in the alphabetical order of their labels (TVI_SORT), with label,
  // image, selected image and child indicator (0, 1 or kChildrenDeferred)
  // all set at once. Null when it could not be inserted.
  virtual TreeItem InsertSorted(Window tree, TreeItem parent, const char* label,
                                int image, int selectedImage, int children) = 0;
  // The item's label, cut to size-1 characters and a terminator; false
  // (and an empty text) when it cannot be read.
  virtual bool GetLabel(Window tree, TreeItem item, char* text, int size) = 0;
  // Null above a top-level item.
  virtual TreeItem GetParent(Window tree, TreeItem item) = 0;
  // The first child of `item` (null: of the top level); null if none.
  virtual TreeItem GetFirstChild(Window tree, TreeItem item) = 0;
  // Null after the last sibling.
  virtual TreeItem GetNextSibling(Window tree, TreeItem item) = 0;
  // Opens the item (TVE_EXPAND). Its first expansion delivers
  // kTreeItemExpanding to the tree's dialog, handled before this returns.
  virtual void Expand(Window tree, TreeItem item) = 0;
  // Selects the item (TVGN_CARET). A change of selection delivers
  // kTreeSelectionChanged to the tree's dialog, handled before this returns.
  virtual void Select(Window tree, TreeItem item) = 0;

  // Writes the text to the debugger output (OutputDebugStringA).
  virtual void DebugTrace(const char* text) = 0;
};

}  // namespace platform

#endif
