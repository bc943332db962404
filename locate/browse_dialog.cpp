#include "locate/browse_dialog.h"

#include "locate/folder_check.h"
#include "locate/folder_tree.h"
#include "platform/platform.h"

namespace {

// The open folder browser's request; touched only by the dialog's thread.
BrowseRequest* browseDialogRequest = nullptr;

void InitBrowseDialog(platform::Window dialog, BrowseRequest* request) {
  platform::Platform& os = platform::Os();
  os.dialogs->SetAppIcon(dialog);
  os.dialogs->PlaceDialog(dialog);
  browseDialogRequest = request;
  if (request == nullptr) return;
  platform::Window tree = os.tree->FindControl(dialog, request->treeId);
  if (request->imageList != nullptr) {
    os.tree->SetNormalImageList(tree, request->imageList);
  }
  AddFixedDrives(tree);
  // The walk's selection reaches the edit box as a selection change.
  SelectPath(tree, request->path);
  if (request->title != nullptr) os.dialogs->SetCaption(dialog, request->title);
}

void OnTreeNotification(platform::Window dialog, intptr_t second) {
  BrowseRequest* request = browseDialogRequest;
  platform::TreeNotification note;
  if (request == nullptr ||
      !platform::Os().tree->ReadNotification(second, &note) ||
      note.senderId != request->treeId) {
    return;
  }
  if (note.code == platform::kTreeItemExpanding) {
    ExpandItem(note.sender, note.item);
  } else if (note.code == platform::kTreeSelectionChanged) {
    // A change that names no item (the selection removed), or an item
    // whose path cannot be built, leaves the edit box as it is.
    char path[kPathSize];
    if (BuildItemPath(note.sender, note.item, path)) {
      platform::Os().dialogs->SetItemText(dialog, request->editId, path);
    }
  }
}

bool OnCommand(platform::Window dialog, uintptr_t first) {
  const platform::Command command = platform::DecodeCommand(first);
  const unsigned id = command.id, code = command.code;
  if (code != platform::kButtonClicked) return false;
  platform::Dialogs* dialogs = platform::Os().dialogs;
  if (id == platform::kIdOk) {
    BrowseRequest* request = browseDialogRequest;
    if (request != nullptr) {
      // Taken as it stands, cut to what the path buffer holds; a folder
      // that does not exist, or that the player would rather not use
      // without the game in it, keeps the browser open.
      dialogs->GetItemText(dialog, request->editId, request->path, kPathSize);
      if (!AcceptBrowsedFolder(dialog, request->path)) return true;
    }
    dialogs->EndDialog(dialog, platform::kIdOk);
    return true;
  }
  if (id == platform::kIdCancel) {
    dialogs->EndDialog(dialog, platform::kIdCancel);
    return true;
  }
  return false;
}

}  // namespace

intptr_t BrowseDialogProc(platform::Window dialog, unsigned message,
                          uintptr_t first, intptr_t second) {
  switch (message) {
    case platform::kMsgClose:
      platform::Os().dialogs->EndDialog(dialog, platform::kIdCancel);
      return 1;
    case platform::kMsgSetFont:
      platform::Os().tree->DebugTrace("Okay");
      return 0;
    case platform::kMsgNotify:
      OnTreeNotification(dialog, second);
      return 0;
    case platform::kMsgInitDialog:
      InitBrowseDialog(dialog, reinterpret_cast<BrowseRequest*>(second));
      return 0;
    case platform::kMsgCommand:
      return OnCommand(dialog, first) ? 1 : 0;
    default:
      return 0;
  }
}

void ForgetBrowseRequest() { browseDialogRequest = nullptr; }
