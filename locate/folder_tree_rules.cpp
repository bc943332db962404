/*
 * Joins folder names into backslash-ended paths and splits such paths again to match them with
 * tree labels. AppendComponent and ChildFolderPath test the length before they copy, so a refusal
 * leaves no half-built path. Nothing is kept between calls.
 */
#include "locate/folder_tree_rules.h"

#include <cstring>

#include "base/ascii_case.h"

bool NormaliseInitialPath(char* out, const char* initial) {
  out[0] = '\0';
  if (initial == nullptr) return true;
  // The separator rule of ComposePath, with no name after it; on failure
  // `out` stays empty.
  return ComposePath(out, initial, "");
}

bool AppendComponent(char* out, size_t* length, const char* label) {
  size_t labelLength = std::strlen(label);
  // The 1 is the backslash, and >= keeps the last byte for the terminator: a result of kPathSize -
  // 1 characters still passes.
  if (*length + labelLength + 1 >= kPathSize) return false;
  std::memcpy(out + *length, label, labelLength);
  *length += labelLength;
  out[(*length)++] = '\\';
  out[*length] = '\0';
  return true;
}

bool CountsAsSubfolder(const platform::FolderEntry& entry) {
  return entry.isFolder && entry.name[0] != '.';
}

bool ListingFits(const char* folder) {
  return std::strlen(folder) <= kListablePathLength;
}

bool ChildFolderPath(char* out, const char* folder, const char* name) {
  size_t folderLength = std::strlen(folder);
  size_t nameLength = std::strlen(name);
  if (folderLength + nameLength + 1 > kListablePathLength) return false;
  std::memcpy(out, folder, folderLength);
  std::memcpy(out + folderLength, name, nameLength);
  out[folderLength + nameLength] = '\\';
  out[folderLength + nameLength + 1] = '\0';
  return true;
}

bool NextComponent(char** rest, char** component) {
  // "C:\Games\" gives "C:", then "Games", then false on the empty rest.
  char* separator = std::strchr(*rest, '\\');
  if (separator == nullptr) return false;
  *separator = '\0';
  *component = *rest;
  *rest = separator + 1;
  return true;
}

bool LabelMatches(const char* label, const char* component) {
  for (;; ++label, ++component) {
    if (LowerAscii(*label) != LowerAscii(*component)) return false;
    // The bytes are equal here, so a NUL ends both texts; "Game" against "Games" has already
    // failed at NUL versus 's'.
    if (*label == '\0') return true;
  }
}
