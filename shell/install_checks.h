// What is checked once the game's folder is current and before the update
// writes anything: that the game is not running, and that the game's drive
// has room for the update. Run on the main thread, before the progress
// dialog opens, so that the player can answer and nothing is half
// installed.
#ifndef VARNHOLT_SHELL_INSTALL_CHECKS_H
#define VARNHOLT_SHELL_INSTALL_CHECKS_H

// True when the update may go on. While the game's executable is in use,
// or the drive has less free space than the update needs, the player is
// told so with Retry and Cancel; Cancel gives false. A check that cannot be
// made (an archive that cannot be read, a drive that does not tell its
// free space) lets the update go on: the extraction reports what it finds.
bool CheckBeforeInstall();

#endif
