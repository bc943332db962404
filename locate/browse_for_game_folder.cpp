#include "locate/browse_for_game_folder.h"

// Stand-in until the folder-browser dialog exists: the player is offered no
// choice, which counts as cancelling the browser.
bool BrowseForGameFolder(const char*, char*, const char*) { return false; }
