// The one seam between the updater's logic and the operating system.
//
// The logic in archive/, locate/ and shell/ never calls the operating system
// itself: it calls the operations of the tables below, through Os(). Each
// target fills the tables in files of its own (platform/win32, platform/posix),
// and the tests install doubles (platform/doubles) that record calls, answer as
// a test says, or fail the Nth operation.
//
// One part of shell/ is Windows' own and calls it directly: shell/win32/,
// the program's start before the one run. It may restrict where libraries
// load from, initialise the common controls, register the window class and
// make the hidden marker window, and look for a running copy (FindWindowA
// and the windows of that copy's thread), handing the window to bring
// forward to Dialogs::RestoreWindow; and it defines the hooks a Windows
// program must supply (allocation, libbzip2's error hook). Nothing it does
// decides how the game is found or the update installed: that is RunUpdate,
// which goes through these tables like the rest. It is tested under Wine
// (tests/win32), not through doubles.
#ifndef VARNHOLT_PLATFORM_PLATFORM_H
#define VARNHOLT_PLATFORM_PLATFORM_H

#include "platform/dialogs.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/threads.h"
#include "platform/tree_view.h"

namespace platform {

// The tree of tables built without one: it inserts nothing and answers
// "none" (NullTreeView).
TreeView* NoTreeView();

// The operation tables in use. Every pointer is set; Install() takes what
// it is given for the life of the process (or until the next Install).
struct Platform {
  FileSystem* files;
  Dialogs* dialogs;
  Resources* resources;
  Threads* threads;
  Registry* registry;
  // The folder browser's tree; tables built without one get the no-op tree.
  TreeView* tree = NoTreeView();
};

// The tables in use; the target's native ones unless Install() changed them.
Platform& Os();

// Replaces the tables in use and returns the previous ones. Called before any
// worker thread starts, never while one runs.
Platform Install(const Platform& tables);

// The target's own tables (Win32 on Windows, POSIX elsewhere).
Platform NativePlatform();

}  // namespace platform

#endif
