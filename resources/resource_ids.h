/* Numbers of the executable's resources and of the controls in its dialogs.
 *
 * Read by windres as well as by the C++ code: plain #define lines only.
 */
#ifndef VARNHOLT_RESOURCES_RESOURCE_IDS_H
#define VARNHOLT_RESOURCES_RESOURCE_IDS_H

/* Application icon (group icon): 32x32 and 16x16 at 16 colours, 32x32 and
 * 48x48 at 256 colours. */
#define VH_ICON_APP 101

/* Progress dialog "Update". */
#define VH_DIALOG_PROGRESS 104
#define VH_PROGRESS_STATUS_LINE1 1000 /* what is happening, or how it ended */
#define VH_PROGRESS_STATUS_LINE2 1001 /* the current file, or the detail */
#define VH_PROGRESS_BAR 1002          /* bytes decoded so far */

/* The update archive: resource 107 of the resource type "CD_ARCHIVE",
 * joined to each executable when it is built. */
#define VH_ARCHIVE_RESOURCE 107
#define VH_ARCHIVE_RESOURCE_TYPE "CD_ARCHIVE"

/* Drive search dialog "Searching for Game". */
#define VH_DIALOG_SEARCH 108
#define VH_SEARCH_FOLDER_LINE 1007 /* the folder being searched, or found */
#define VH_SEARCH_STATUS_LINE 1008 /* "Looking in:", "Found at:", ... */

/* Folder browser "Search for Game". */
#define VH_DIALOG_BROWSE 113
#define VH_BROWSE_TREE 1013 /* tree of fixed drives and their folders */
#define VH_BROWSE_EDIT 1014 /* the chosen or typed path */

/* Folder images of the browser's tree: 16x16, 8 bits per pixel. */
#define VH_BITMAP_FOLDER_CLOSED 114
#define VH_BITMAP_FOLDER_OPEN 115

/* The standard buttons, with the platform's values (IDOK, IDCANCEL). */
#define VH_BUTTON_OK 1
#define VH_BUTTON_CANCEL 2

/* The application manifest (RT_MANIFEST) of an executable. */
#define VH_MANIFEST_RESOURCE 1

#endif
