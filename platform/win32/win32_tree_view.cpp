/*
 * Works a tree control through window messages; SendMessageA returns only once the control has
 * handled the request, so results are ready at once. The code here keeps no state of its own:
 * windows, items and image lists pass through as handles that the caller holds. Typically a caller
 * finds the control in its dialog, attaches a filled image list, inserts items and passes the
 * dialog's notifications to ReadNotification. The parent, child and sibling lookups all go through
 * NextItem, where null means no such item.
 */
#include "platform/win32/win32_tree_view.h"

#include <windows.h>
#include <commctrl.h>

#include "platform/win32/module_instance.h"
#include "platform/win32/win32_handles.h"

namespace platform {

namespace {

// Asks the tree for the item in the given relation (TVGN_...) to `item`.
TreeItem NextItem(Window tree, TreeItem item, WPARAM relation) {
  LRESULT found = SendMessageA(AsHwnd(tree), TVM_GETNEXTITEM, relation,
                               reinterpret_cast<LPARAM>(item));
  return reinterpret_cast<TreeItem>(found);
}

}  // namespace

Window Win32TreeView::FindControl(Window dialog, int id) {
  return AsWindow(GetDlgItem(AsHwnd(dialog), id));
}

// The dialog is a window of the single-byte kind, so its tree sends the
// single-byte notifications: an NMHDR, and for the tree codes an
// NMTREEVIEWA around it.
bool Win32TreeView::ReadNotification(intptr_t second, TreeNotification* out) {
  const NMHDR* header = reinterpret_cast<const NMHDR*>(second);
  if (header == nullptr) return false;
  out->sender = AsWindow(header->hwndFrom);
  out->senderId = static_cast<int>(header->idFrom);
  out->code = static_cast<int>(header->code);
  out->item = nullptr;
  // Only for these codes is the header read as the start of an NMTREEVIEWA; another notification
  // may carry a shorter structure, so its item stays null.
  if (out->code == kTreeItemExpanding || out->code == kTreeSelectionChanged) {
    out->item = AsTreeItem(reinterpret_cast<const NMTREEVIEWA*>(header)->itemNew.hItem);
  }
  return true;
}

ImageList Win32TreeView::CreateImageList(int width, int height, unsigned flags,
                                         int initial, int grow) {
  return AsImageList(ImageList_Create(width, height, flags, initial, grow));
}

bool Win32TreeView::AddBitmap(ImageList list, int bitmapId) {
  HBITMAP bitmap = LoadBitmapA(ModuleInstance, MAKEINTRESOURCEA(bitmapId));
  if (bitmap == nullptr) return false;
  // The list keeps a copy of the picture; the bitmap itself goes.
  int index = ImageList_Add(AsHimagelist(list), bitmap, nullptr);
  DeleteObject(bitmap);
  return index >= 0;
}

void Win32TreeView::DestroyImageList(ImageList list) {
  ImageList_Destroy(AsHimagelist(list));
}

// The tree does not take ownership: the list outlives the control until DestroyImageList is
// called.
void Win32TreeView::SetNormalImageList(Window tree, ImageList list) {
  SendMessageA(AsHwnd(tree), TVM_SETIMAGELIST, TVSIL_NORMAL,
               reinterpret_cast<LPARAM>(list));
}

TreeItem Win32TreeView::InsertSorted(Window tree, TreeItem parent,
                                     const char* label, int image,
                                     int selectedImage, int children) {
  TVINSERTSTRUCTA insert = {};
  // A null parent inserts at the top level.
  insert.hParent = parent != nullptr ? AsHtreeitem(parent) : TVI_ROOT;
  insert.hInsertAfter = TVI_SORT;
  insert.item.mask =
      TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
  insert.item.pszText = const_cast<char*>(label);
  insert.item.iImage = image;
  insert.item.iSelectedImage = selectedImage;
  // A nonzero count shows the expand button even before a child exists, so children can be
  // inserted later, when kTreeItemExpanding arrives.
  insert.item.cChildren = children;
  LRESULT item = SendMessageA(AsHwnd(tree), TVM_INSERTITEMA, 0,
                              reinterpret_cast<LPARAM>(&insert));
  return reinterpret_cast<TreeItem>(item);
}

bool Win32TreeView::GetLabel(Window tree, TreeItem item, char* text, int size) {
  if (size <= 0) return false;
  text[0] = '\0';
  TVITEMA query = {};
  query.mask = TVIF_TEXT | TVIF_HANDLE;
  query.hItem = AsHtreeitem(item);
  query.pszText = text;
  query.cchTextMax = size;
  bool read = SendMessageA(AsHwnd(tree), TVM_GETITEMA, 0,
                           reinterpret_cast<LPARAM>(&query)) != FALSE;
  // Forces an end within the buffer: with size 4, text[3] becomes the terminator and at most three
  // characters remain.
  text[size - 1] = '\0';
  if (!read) text[0] = '\0';
  return read;
}

TreeItem Win32TreeView::GetParent(Window tree, TreeItem item) {
  return NextItem(tree, item, TVGN_PARENT);
}

TreeItem Win32TreeView::GetFirstChild(Window tree, TreeItem item) {
  // Null asks for the first top-level item, the start of a walk with GetNextSibling.
  return NextItem(tree, item != nullptr ? item : AsTreeItem(TVI_ROOT), TVGN_CHILD);
}

TreeItem Win32TreeView::GetNextSibling(Window tree, TreeItem item) {
  return NextItem(tree, item, TVGN_NEXT);
}

void Win32TreeView::Expand(Window tree, TreeItem item) {
  SendMessageA(AsHwnd(tree), TVM_EXPAND, TVE_EXPAND,
               reinterpret_cast<LPARAM>(item));
}

// The control notifies its parent of a changed selection before this returns, so the dialog's
// handler can run inside the call.
void Win32TreeView::Select(Window tree, TreeItem item) {
  SendMessageA(AsHwnd(tree), TVM_SELECTITEM, TVGN_CARET,
               reinterpret_cast<LPARAM>(item));
}

void Win32TreeView::DebugTrace(const char* text) { OutputDebugStringA(text); }

}  // namespace platform
