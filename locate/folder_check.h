// What the folder browser checks before it hands a folder back: that the
// folder exists, and that it holds the game or the player wants the update
// there all the same.
#ifndef VARNHOLT_LOCATE_FOLDER_CHECK_H
#define VARNHOLT_LOCATE_FOLDER_CHECK_H

#include "platform/dialogs.h"

// True when `folder` can take the update: it exists and holds the game's
// executable, or the player, asked once, said Yes to installing there
// anyway (No is the default). A missing folder (or no text at all) is
// told to the player in a message owned by `browser`, and gives false.
bool AcceptBrowsedFolder(platform::Window browser, const char* folder);

#endif
