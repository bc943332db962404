// The folder browser's rules that depend only on texts and listing entries:
// how the initial path is normalised, how a path is joined from labels,
// which entries of a listing count as subfolders, and how a path is split
// into components and matched against labels.
//
// Every path is a kPathSize-byte buffer. A folder is given an item only when
// its path and the pattern that lists it ("...\*") both fit one, so every
// item's path can be built and listed; anything longer is never composed.
#ifndef VARNHOLT_LOCATE_FOLDER_TREE_RULES_H
#define VARNHOLT_LOCATE_FOLDER_TREE_RULES_H

#include <cstddef>

#include "base/path.h"
#include "platform/file_system.h"

// A label is fetched into a buffer of this size (1023 characters and NUL).
constexpr size_t kLabelSize = 1024;
// An item and its ancestors: at most this many when a path is built.
constexpr int kMaxChain = 128;
// The longest folder path, final backslash included, whose listing pattern
// (the path and "*") still fits a path buffer.
constexpr size_t kListablePathLength = kPathSize - 2;

// The dialog's initial path: `initial` with a backslash appended unless it is
// empty or already ends in '\' or '/'. Null gives an empty path. False, with
// `out` empty, when the result would not fit: such a path is refused whole.
bool NormaliseInitialPath(char* out, const char* initial);

// Appends `label` and a backslash to the path of `*length` characters in
// `out`. False, with `out` and `*length` unchanged, when the result would
// need more than kPathSize - 1 characters.
bool AppendComponent(char* out, size_t* length, const char* label);

// Does this listing entry stand for a subfolder that the tree shows? Folders
// only, hidden and system ones included; never a name beginning with a dot.
bool CountsAsSubfolder(const platform::FolderEntry& entry);

// True when `folder` (ending in a backslash) can be listed: its pattern fits.
bool ListingFits(const char* folder);

// `out` = `folder` (ending in a backslash), `name` and a backslash; `out` is
// a buffer of its own. False, with `out` untouched, unless that path is
// listable (at most kListablePathLength characters).
bool ChildFolderPath(char* out, const char* folder, const char* name);

// Splits off the next component of `*rest`: the text before its next
// backslash, which is cut there. `*component` then points to it and `*rest`
// to the text after the backslash. False when no backslash is left; text
// after the last backslash is never a component, and '/' is no separator.
bool NextComponent(char** rest, char** component);

// Does a label name the component? Letters A to Z match either case; every
// other byte must be equal.
bool LabelMatches(const char* label, const char* component);

#endif
