// The folder browser's tree: one top-level item per fixed drive, folders
// listed the first time their item is opened, and the walk that selects the
// initial path. Items carry nothing but their label, images and child
// indicator; an item's path is always derived from its labels.
//
// Everything reaches the tree through Os().tree and the folders through
// Os().files, on the dialog's thread.
#ifndef VARNHOLT_LOCATE_FOLDER_TREE_H
#define VARNHOLT_LOCATE_FOLDER_TREE_H

#include "platform/tree_view.h"

// Images of the folder list: closed folder (normal), open folder (selected).
constexpr int kClosedFolderImage = 0;
constexpr int kOpenFolderImage = 1;

// One sorted top-level item per fixed drive, labelled with its upper-case
// letter and a colon. Drives are not opened: their child indicator is left
// to the control.
void AddFixedDrives(platform::Window tree);

// Writes the item's path into the kPathSize-byte `out`: the labels from the
// top-level item down to the item, each followed by a backslash ("D:\",
// "D:\Games\Maps\"). False, with `out` empty, for no item, for a chain of
// more than kMaxChain items, or when the path would not fit. A null `out`
// is left alone.
bool BuildItemPath(platform::Window tree, platform::TreeItem item, char* out);

// Lists the item's subfolders below it, unless it already has a child.
void ExpandItem(platform::Window tree, platform::TreeItem item);

// Inserts, sorted, one child of `parent` per subfolder of `folder` (a path
// ending in a backslash), with child indicator 1 when it has subfolders of
// its own. A folder that cannot be listed gets nothing.
void AddSubfolders(platform::Window tree, const char* folder,
                   platform::TreeItem parent);

// Does `folder` (ending in a backslash) hold a subfolder that would get an
// item? Stops at the first one; false when it cannot be listed.
bool HasSubfolders(const char* folder);

// Walks `path` component by component (each one followed by a backslash)
// from the top level, opening each matched item and matching its children's
// labels without regard to case, and selects the deepest item matched.
// Nothing is selected when not even the drive matched, and for a null path
// or one that does not fit a path buffer.
void SelectPath(platform::Window tree, const char* path);

#endif
