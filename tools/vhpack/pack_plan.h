// The entries of an archive made from a folder, in the order they are
// stored: each folder before what it holds, siblings in byte order of their
// names, and the last file with contents moved to the end (the format needs
// the table's last entry to be a file of at least one byte).
#ifndef VARNHOLT_TOOLS_VHPACK_PACK_PLAN_H
#define VARNHOLT_TOOLS_VHPACK_PACK_PLAN_H

#include <string>
#include <vector>

#include "archive/archive_writer.h"

struct PackItem {
  WriterEntry entry;      // name with '\' separators; size -1 for a folder
  std::string hostPath;   // where the bytes are read from
};

// Plans the archive of `folder`; on refusal returns false with a one-line
// reason in *error (naming the path). Checksums are not yet computed.
bool PlanFolder(const std::string& folder, std::vector<PackItem>* items,
                std::string* error);

#endif
