#ifndef VARNHOLT_LOCATE_LOCATE_GAME_H
#define VARNHOLT_LOCATE_LOCATE_GAME_H

// Finds the game's install folder and makes it the current folder. True when
// a folder was accepted and made current. Tries the registry entry, the
// default folder (as built in, then on each fixed drive), a search of all
// fixed drives and finally the folder browser.
bool LocateGame();

// The folder browser's form (BrowseForGameFolder's).
using FolderBrowser = bool (*)(const char* title, char* result,
                               const char* initial);

// LocateGame with the given folder browser in place of BrowseForGameFolder.
bool LocateGameWith(FolderBrowser browse);

#endif
