#ifndef VARNHOLT_LOCATE_BROWSE_FOR_GAME_FOLDER_H
#define VARNHOLT_LOCATE_BROWSE_FOR_GAME_FOLDER_H

// Lets the player pick the game's folder, starting at `initial` (may be the
// same buffer as `result`; null for none), under the caption `title` (null
// for the dialog's own). True when the player pressed OK: the 260-byte
// `result` then holds the chosen folder. On false `result` is left as it was.
bool BrowseForGameFolder(const char* title, char* result, const char* initial);

#endif
