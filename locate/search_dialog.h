// The search dialog (template 108) and the thread that searches the drives.
#ifndef VARNHOLT_LOCATE_SEARCH_DIALOG_H
#define VARNHOLT_LOCATE_SEARCH_DIALOG_H

#include <cstdint>

#include "platform/dialogs.h"
#include "resources/resource_ids.h"

constexpr int kSearchDialogTemplate = VH_DIALOG_SEARCH;
constexpr int kSearchFolderLineId = VH_SEARCH_FOLDER_LINE;  // lower line
constexpr int kSearchStatusLineId = VH_SEARCH_STATUS_LINE;  // upper line

// Opened modally with a SearchJob as its parameter. Starts the search thread
// on opening; Cancel and close while the search runs only ask it to stop.
// Ends, once the search is over, with 1 (OK), 2 (Cancel) or 0 (closed).
intptr_t SearchDialogProc(platform::Window dialog, unsigned message,
                          uintptr_t first, intptr_t second);

// The search thread's entry: searches all fixed drives for the SearchJob
// `job`, shows the outcome, marks the job finished and enables OK.
void SearchThreadProc(void* job);

#endif
