// The platform's handle types and the system's, turned into each other: the
// one place where a Window becomes an HWND, a TreeItem an HTREEITEM and an
// ImageList an HIMAGELIST, and back.
#ifndef VARNHOLT_PLATFORM_WIN32_WIN32_HANDLES_H
#define VARNHOLT_PLATFORM_WIN32_WIN32_HANDLES_H

#include <windows.h>
#include <commctrl.h>

#include "platform/dialogs.h"
#include "platform/tree_view.h"

namespace platform {

inline HWND AsHwnd(Window window) { return reinterpret_cast<HWND>(window); }
inline Window AsWindow(HWND window) { return reinterpret_cast<Window>(window); }

inline HTREEITEM AsHtreeitem(TreeItem item) { return reinterpret_cast<HTREEITEM>(item); }
inline TreeItem AsTreeItem(HTREEITEM item) { return reinterpret_cast<TreeItem>(item); }

inline HIMAGELIST AsHimagelist(ImageList list) { return reinterpret_cast<HIMAGELIST>(list); }
inline ImageList AsImageList(HIMAGELIST list) { return reinterpret_cast<ImageList>(list); }

}  // namespace platform

#endif
