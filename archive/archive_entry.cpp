/*
 * Owns the entry's name: the old copy is freed before the new one is made, so `text` must not
 * point into it.
 */
#include "archive/archive_entry.h"

#include "base/dup_string.h"

ArchiveEntry::~ArchiveEntry() { delete[] name; }

void ArchiveEntry::SetName(const char* text) {
  delete[] name;
  name = DupString(text);
}
