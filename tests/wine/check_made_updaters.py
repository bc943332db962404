#!/usr/bin/python3
"""Checks the updaters that `vhpack create -o X.exe` makes from the stub.

- For every test folder: vhpack's updater has the same bytes as the one the
  linker made with the same archive, and making it twice gives the same
  bytes; so has the one made from another folder's linked updater as the
  stub (re-targeting an updater).
- Its checksum is the PE checksum (pefile's), and its resources are the
  stub's with the archive in the slot.
- The signed updater verifies with osslsigncode against its certificate,
  vhpack reads its archive, and used as a stub it gives the unsigned
  updater again (its signature is dropped).

Ends with 1 on any difference, 77 when osslsigncode or openssl is missing.
Needs Debian's python3-pefile.
"""
import argparse
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile

import pefile

SKIP = 77
ARCHIVE_TYPE, ARCHIVE_ID = "CD_ARCHIVE", 107


def resources(path):
    """{(type, id, language): data} of an executable."""
    pe = pefile.PE(path)
    found = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        kind_key = str(kind.name) if kind.name is not None else kind.id
        for item in kind.directory.entries:
            for language in item.directory.entries:
                entry = language.data.struct
                found[(kind_key, item.id, language.id)] = pe.get_data(entry.OffsetToData, entry.Size)
    return found


def checksum_problems(path):
    pe = pefile.PE(path)
    stored, computed = pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum()
    return [] if stored == computed else ["%s: checksum %#x, pefile computes %#x" % (path, stored, computed)]


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)


def check_linked(vhpack, stub, variant, tree, linked, other, work):
    """`other` is another folder's linked updater, used as a stub."""
    problems = []
    made = os.path.join(work, variant + ".exe")
    again = os.path.join(work, variant + "-again.exe")
    retargeted = os.path.join(work, variant + "-retargeted.exe")
    for out, program in ((made, stub), (again, stub), (retargeted, other)):
        result = run([vhpack, "create", tree, "-o", out, "--stub", program])
        if result.returncode != 0:
            return ["%s: vhpack create failed: %s" % (variant, result.stdout.strip())]
    if not filecmp.cmp(made, again, shallow=False):
        problems.append("%s: two runs gave different bytes" % variant)
    if not filecmp.cmp(made, linked, shallow=False):
        problems.append("%s: differs from the linked updater %s" % (variant, linked))
    if not filecmp.cmp(retargeted, linked, shallow=False):
        problems.append("%s: made from %s differs from the linked updater" % (variant, other))
    problems += checksum_problems(made)
    theirs, ours = resources(stub), resources(made)
    slot = (ARCHIVE_TYPE, ARCHIVE_ID, 1033)
    if set(theirs) != set(ours):
        problems.append("%s: resources %s, the stub's %s" % (variant, sorted(ours), sorted(theirs)))
    for key in theirs:
        if key != slot and key in ours and ours[key] != theirs[key]:
            problems.append("%s: resource %s differs from the stub's" % (variant, key))
    return problems


def check_signed(args, work):
    problems = []
    result = run(["osslsigncode", "verify", "-CAfile", args.certificate, "-in", args.signed])
    if result.returncode != 0:
        problems.append("osslsigncode verify failed: " + result.stdout.strip()[-300:])
    pe = pefile.PE(args.signed)
    security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
    if security.Size == 0:
        problems.append("the signed updater has no certificate table")
    if resources(args.signed) != resources(args.made):
        problems.append("the signed updater's resources differ from the unsigned one's")
    for command in ("list", "test"):
        result = run([args.vhpack, command, args.signed])
        if result.returncode != 0:
            problems.append("vhpack %s of the signed updater: %s" % (command, result.stdout.strip()))
    tree = dict((v, t) for v, t, _ in args.linked)["complete"]
    again = os.path.join(work, "from-signed.exe")
    result = run([args.vhpack, "create", tree, "-o", again, "--stub", args.signed])
    if result.returncode != 0:
        problems.append("the signed updater as a stub: " + result.stdout.strip())
    elif not filecmp.cmp(again, args.made, shallow=False):
        problems.append("the signed updater as a stub does not give the unsigned updater")
    return problems


def linked(text):
    parts = text.split("=")
    if len(parts) != 3:
        raise argparse.ArgumentTypeError("expected VARIANT=TREE=EXE, got %r" % text)
    return tuple(parts)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--vhpack", required=True)
    parser.add_argument("--stub", required=True)
    parser.add_argument("--linked", type=linked, action="append", required=True,
                        metavar="VARIANT=TREE=EXE")
    parser.add_argument("--made", required=True, help="the unsigned updater of 'complete'")
    parser.add_argument("--signed", required=True, help="the same, signed")
    parser.add_argument("--certificate", required=True, help="the certificate it was signed with")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="vh-made-")
    try:
        problems = []
        for i, (variant, tree, exe) in enumerate(args.linked):
            other = args.linked[i - 1][2]
            problems += check_linked(args.vhpack, args.stub, variant, tree, exe, other, work)
        if shutil.which("osslsigncode") is None or not os.path.exists(args.signed):
            print("SKIP the signed updater: osslsigncode or openssl is not installed")
            for problem in problems:
                print(problem)
            return 1 if problems else SKIP
        problems += check_signed(args, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for problem in problems:
        print(problem)
    print("%d problems" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
