// The search of all fixed drives for the game's executable, depth first.
#ifndef VARNHOLT_LOCATE_SEARCH_DRIVES_H
#define VARNHOLT_LOCATE_SEARCH_DRIVES_H

#include "locate/search_job.h"

// Searches the root ("A:\" to "Z:\") of every drive marked in
// job->fixedDrive, in letter order. True when a folder holding both the
// game's and the updater's executables was found; job->foundFolder then
// names it, and otherwise the last folder found with the game's executable.
// Stops with false after the drive during whose search a cancel was
// requested.
bool SearchAllDrives(SearchJob* job);

// Searches `folder` and everything below it, showing each folder on the
// search dialog's folder line. Subfolders are entered in the listing's
// order, except folder links and names beginning with '.'; a subfolder whose
// path would not fit a path buffer is passed over.
bool SearchFolder(SearchJob* job, const char* folder);

#endif
