#include "locate/browse_for_game_folder.h"

#include <cstring>

#include "locate/browse_dialog.h"
#include "locate/folder_tree_rules.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"

namespace {

// 16 x 16 pixels at 8 bits, room for two images, growing by two: image 0 the
// closed folder, image 1 the open one. Null when no list could be made.
platform::ImageList CreateFolderImages() {
  platform::TreeView* tree = platform::Os().tree;
  platform::ImageList list =
      tree->CreateImageList(16, 16, platform::kImageListColor8, 2, 2);
  if (list == nullptr) return nullptr;
  tree->AddBitmap(list, VH_BITMAP_FOLDER_CLOSED);
  tree->AddBitmap(list, VH_BITMAP_FOLDER_OPEN);
  return list;
}

}  // namespace

bool BrowseForGameFolder(const char* title, char* result, const char* initial) {
  BrowseRequest request;
  std::memset(&request, 0, sizeof request);
  request.title = title;
  request.treeId = VH_BROWSE_TREE;
  request.editId = VH_BROWSE_EDIT;
  request.imageList = CreateFolderImages();
  // An initial path that would not fit is refused whole: nothing is
  // selected, as for no initial path.
  NormaliseInitialPath(request.path, initial);
  platform::Platform& os = platform::Os();
  intptr_t ended = os.dialogs->RunModal(VH_DIALOG_BROWSE, nullptr,
                                        BrowseDialogProc, &request);
  ForgetBrowseRequest();
  bool ok = ended == platform::kIdOk;
  if (ok) std::memcpy(result, request.path, std::strlen(request.path) + 1);
  if (request.imageList != nullptr) {
    os.tree->DestroyImageList(request.imageList);
  }
  return ok;
}
