// The checksums of a plan's files, read on several threads: the table that
// opens the archive's stream needs them all before compression can begin.
#ifndef VARNHOLT_TOOLS_VHPACK_PACK_CHECKSUMS_H
#define VARNHOLT_TOOLS_VHPACK_PACK_CHECKSUMS_H

#include <string>
#include <vector>

#include "tools/vhpack/pack_plan.h"

// Sets every file's checksum (UpdateCrc of its contents), reading up to
// `workers` files at once. False if a file cannot be read or its length is
// no longer its planned size; *error then names the first such file in
// table order.
bool ComputeChecksumsInParallel(std::vector<PackItem>& items, int workers,
                                std::string* error);

#endif
