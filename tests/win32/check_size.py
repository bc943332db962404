#!/usr/bin/python3
"""Checks that an updater executable, stripped, stays within its size budget.

What counts is the file without the update it carries (resource 107 of type
"CD_ARCHIVE"): the code, the other resources and the headers. The budget is
easy to lose without noticing: one call into the C runtime's formatted
printing, or one function of the C++ runtime that can throw, links tens of
kilobytes of library code into the program.

Usage: check_size.py EXECUTABLE BUDGET_BYTES   (exit status 1 when over)
Needs Debian's python3-pefile, importable by /usr/bin/python3.
"""
import os
import sys

import pefile

ARCHIVE_TYPE = "CD_ARCHIVE"
ARCHIVE_ID = 107


def archive_bytes(pe):
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return None
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.name is None or str(kind.name) != ARCHIVE_TYPE:
            continue
        for item in kind.directory.entries:
            if item.id == ARCHIVE_ID:
                return sum(language.data.struct.Size for language in item.directory.entries)
    return None


def main():
    path, budget = sys.argv[1], int(sys.argv[2])
    pe = pefile.PE(path)
    carried = archive_bytes(pe)
    problems = []
    if carried is None:
        problems.append("carries no update archive")
        carried = 0
    if pe.FILE_HEADER.NumberOfSymbols != 0 or pe.FILE_HEADER.PointerToSymbolTable != 0:
        problems.append("is not stripped")
    size = os.path.getsize(path) - carried
    print(f"{path}: {size} bytes without its {carried}-byte archive; budget {budget}")
    if size > budget:
        problems.append(f"is {size - budget} bytes over its budget")
    for problem in problems:
        print(f"{path}: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
