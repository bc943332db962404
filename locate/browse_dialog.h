// The folder browser's dialog (template 113): an edit box that follows the
// selected folder and can be typed into, the tree of fixed drives and their
// folders, OK and Cancel.
#ifndef VARNHOLT_LOCATE_BROWSE_DIALOG_H
#define VARNHOLT_LOCATE_BROWSE_DIALOG_H

#include <cstdint>

#include "base/path.h"
#include "platform/dialogs.h"
#include "platform/tree_view.h"

// The dialog's parameter block. The launcher owns it for one call, fills it
// with zero bytes and sets its fields; the dialog borrows it from its
// opening message on.
struct BrowseRequest {
  // The initial path (ending in a separator, or empty); on OK the text of
  // the edit box, at most kPathSize - 1 characters.
  char path[kPathSize];
  const char* title;  // the caption, or null to keep the template's
  int32_t treeId;
  int32_t editId;
  platform::ImageList imageList;  // null when it could not be made
};

// Opened modally with a BrowseRequest as its parameter. Ends with 1 (OK,
// the edit box's text in the request's path) or 2 (Cancel, Escape, close).
// The open dialog's request is kept in one slot for the process, so one
// folder browser is open at a time.
intptr_t BrowseDialogProc(platform::Window dialog, unsigned message,
                          uintptr_t first, intptr_t second);

// Empties that slot. The launcher calls it once the dialog has ended, when
// the request is about to go.
void ForgetBrowseRequest();

#endif
