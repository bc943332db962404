#!/usr/bin/python3
"""Checks the application manifest that an updater executable carries, as
the build leaves it (comments and blanks taken out): it is well-formed XML
and asks for what the updater relies on.

- administrator rights (requestedExecutionLevel requireAdministrator);
- DPI awareness (dpiAware true): its dialogs are drawn at the screen's DPI
  instead of stretched as a bitmap (Windows does that; Wine draws every
  program at the screen's DPI, so only this check sees the declaration);
- version 6 of the common controls.

Usage: check_manifest.py EXECUTABLE   (exit status 1 on any finding)
Needs Debian's python3-pefile, importable by /usr/bin/python3.
"""
import sys
import xml.etree.ElementTree as ElementTree

import pefile

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
from check_imports import manifest  # noqa: E402

V1 = "{urn:schemas-microsoft-com:asm.v1}"
V3 = "{urn:schemas-microsoft-com:asm.v3}"
SETTINGS_2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"


def findings(text):
    try:
        root = ElementTree.fromstring(text)
    except ElementTree.ParseError as error:
        return ["the manifest is not well-formed XML: %s" % error]
    problems = []
    levels = [e.get("level") for e in root.iter(V3 + "requestedExecutionLevel")]
    if levels != ["requireAdministrator"]:
        problems.append("requested execution levels %r, expected ['requireAdministrator']" % levels)
    aware = [e.text for e in root.iter(SETTINGS_2005 + "dpiAware")]
    if aware != ["true"]:
        problems.append("dpiAware %r, expected ['true']" % aware)
    controls = [e.get("version") for e in root.iter(V1 + "assemblyIdentity")
                if e.get("name") == "Microsoft.Windows.Common-Controls"]
    if controls != ["6.0.0.0"]:
        problems.append("common controls %r, expected ['6.0.0.0']" % controls)
    return problems


def main():
    path = sys.argv[1]
    text = manifest(pefile.PE(path))
    problems = findings(text) if text else ["carries no manifest"]
    for problem in problems:
        print("%s: %s" % (path, problem), file=sys.stderr)
    if not problems:
        print("%s: manifest as expected (%d bytes)" % (path, len(text)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
