// The game's built-in names and texts shared by the location code.
#ifndef VARNHOLT_LOCATE_GAME_NAMES_H
#define VARNHOLT_LOCATE_GAME_NAMES_H

constexpr const char* kGameTitle = "Varnholt";
// The mark of a game folder.
constexpr const char* kGameExecutable = "Varnholt.exe";
// The caption of the updater's questions and messages: the game's title in
// double quotes, a blank, the word Updater.
constexpr const char* kUpdaterCaption = "\"Varnholt\" Updater";
// The updater's own executable; beside the game's it ends a search at once.
constexpr const char* kUpdaterExecutable = "VHUpdater.exe";

#endif
