#include "locate/locate_game.h"

// Until the game is looked for, the update installs below the folder that is
// current when the updater starts.
bool LocateGame() { return true; }
