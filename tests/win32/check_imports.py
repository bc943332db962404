#!/usr/bin/python3
"""Checks that an updater executable takes no code from its own folder.

- Every library it imports, directly or delay-loaded, is one of Windows' own
  (kernel32, user32, gdi32, comctl32, advapi32, msvcrt); the loader takes
  those from the system, never from the folder the executable lies in.
- Its manifest asks for version 6 of the common controls, so that comctl32
  comes from the system's side-by-side store.
- It names SetDefaultDllDirectories, with which it restricts every later
  library load to the system folder.

Usage: check_imports.py EXECUTABLE   (exit status 1 on any finding)
Needs Debian's python3-pefile, importable by /usr/bin/python3.
"""
import sys

import pefile

ALLOWED = {"kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "advapi32.dll", "msvcrt.dll"}
COMMON_CONTROLS = b'name="Microsoft.Windows.Common-Controls"'
RT_MANIFEST = 24


def imported_libraries(pe):
    names = []
    for attribute in ("DIRECTORY_ENTRY_IMPORT", "DIRECTORY_ENTRY_DELAY_IMPORT"):
        for entry in getattr(pe, attribute, []):
            names.append((attribute.endswith("DELAY_IMPORT"), entry.dll.decode("ascii", "replace")))
    return names


def manifest(pe):
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return b""
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id != RT_MANIFEST:
            continue
        for name in kind.directory.entries:
            for language in name.directory.entries:
                data = language.data.struct
                return pe.get_data(data.OffsetToData, data.Size)
    return b""


def main():
    path = sys.argv[1]
    pe = pefile.PE(path)
    problems = []
    libraries = imported_libraries(pe)
    for delayed, name in libraries:
        kind = "delay-loads" if delayed else "imports"
        print(f"{kind} {name}")
        if name.lower() not in ALLOWED:
            problems.append(f"{kind} {name}, which is not one of Windows' own libraries")
    if not any(name.lower() == "comctl32.dll" for _, name in libraries):
        problems.append("does not import comctl32.dll")
    text = manifest(pe)
    if COMMON_CONTROLS not in text or b'version="6.0.0.0"' not in text:
        problems.append("its manifest does not ask for version 6 of the common controls")
    with open(path, "rb") as f:
        if b"SetDefaultDllDirectories" not in f.read():
            problems.append("does not restrict the library search (SetDefaultDllDirectories)")
    for problem in problems:
        print(f"{path}: {problem}", file=sys.stderr)
    print(f"{len(libraries)} libraries; {'FAILED' if problems else 'all from the system'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
