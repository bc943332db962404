// The entries of an archive made from a folder, in the order they are
// stored: each folder before what it holds, siblings in byte order of their
// stored names, and the last file with contents moved to the end (the
// format needs the table's last entry to be a file of at least one byte).
#ifndef VARNHOLT_TOOLS_VHPACK_PACK_PLAN_H
#define VARNHOLT_TOOLS_VHPACK_PACK_PLAN_H

#include <string>
#include <vector>

#include "archive/archive_writer.h"

class CodePage;

struct PackItem {
  WriterEntry entry;      // name in the code page with '\' separators; size -1 for a folder
  std::string hostPath;   // where the bytes are read from
};

struct PlanOptions {
  // The code page names are stored in; null for the default (1252, from
  // UTF-8 names).
  const CodePage* codePage = nullptr;
  // The archive being written: if it (or its partial file) lies in the
  // folder, it is left out, so that packing stays reproducible.
  std::string output;
  // Paths left out (name_pattern.h), matched on the local path below the
  // folder; a folder left out is not entered.
  std::vector<std::string> excludes;
  // Take names with the shape of a Windows short name (VARNHO~1.EXE).
  bool allowTildeNames = false;
};

// Plans the archive of `folder`; on refusal returns false with every
// reason found, one line each (naming the path), in *error. Checksums are
// not yet computed.
bool PlanFolder(const std::string& folder, std::vector<PackItem>* items,
                std::string* error, const PlanOptions& options = PlanOptions());

#endif
