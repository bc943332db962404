#ifndef VARNHOLT_LOCATE_LOCATE_GAME_H
#define VARNHOLT_LOCATE_LOCATE_GAME_H

// Finds the game's install folder and makes it the current folder. True when
// a folder was accepted and made current.
bool LocateGame();

#endif
