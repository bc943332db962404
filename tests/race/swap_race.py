#!/usr/bin/env python3
"""Runs an extraction again and again while another process swaps a folder
below its destination for a symbolic link to an outside sentinel folder and
back, and checks every run:

  - the sentinel folder is never touched (its one file keeps its bytes and
    time, and nothing is added);
  - every run that reports success (exit status 0, or what --success-exit
    names) has every file of the reference tree, with its bytes, below the
    destination once the swapper has put the folder back.

The reference tree is the destination of one run made first without
swapping. The command names the destination as {dest}, for example

  tests/race/swap_race.py --runs 200 --folder Data -- \\
      build/debug/tools/vhpack/vhpack extract game.vha -C {dest}

and for the updater under Wine a wrapper that installs into {dest} and
exits 0 only when the dialog read "Decompression Complete" (the updater's
own exit status is always 0).

Modes: "tight" swaps without pause for the whole run; "bursts" swaps ten
times, then pauses 0 to 20 ms, as an attacker timing the extraction would.
Exit status: 0 when every run passed, 1 when one did not, 2 on bad usage.
"""

import argparse
import filecmp
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
from multiprocessing import Event, Process


def swap_forever(way, sentinel, stop, mode):
    """Way -> Way.aside, a link Way -> sentinel, the link gone, Way back."""
    aside = way + ".aside"
    while not stop.is_set():
        swaps = 10 if mode == "bursts" else 1000
        for _ in range(swaps):
            try:
                os.rename(way, aside)
            except OSError:
                continue
            try:
                os.symlink(sentinel, way)
                os.unlink(way)
            except OSError:
                pass
            try:
                os.rename(aside, way)
            except OSError:
                pass
        if mode == "bursts":
            time.sleep(random.uniform(0, 0.02))


def restore(way):
    """Puts the folder of the way back when the swapper stopped halfway."""
    aside = way + ".aside"
    if os.path.islink(way):
        os.unlink(way)
    if os.path.isdir(aside) and not os.path.exists(way):
        os.rename(aside, way)


def snapshot(folder):
    entries = []
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        status = os.lstat(path)
        data = open(path, "rb").read() if os.path.isfile(path) and not os.path.islink(path) else b""
        entries.append((name, status.st_mode, status.st_mtime_ns, data))
    return sorted(entries)


def missing_or_wrong(reference, dest):
    """The files of the reference tree not found right below dest."""
    wrong = []
    for root, _, files in os.walk(reference):
        relative = os.path.relpath(root, reference)
        for name in files:
            expected = os.path.join(root, name)
            got = os.path.normpath(os.path.join(dest, relative, name))
            if (os.path.islink(got) or not os.path.isfile(got) or
                    not filecmp.cmp(expected, got, shallow=False)):
                wrong.append(os.path.join(relative, name))
    return wrong


def run(command, dest, timeout):
    argv = [part.replace("{dest}", dest) for part in command]
    try:
        return subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=timeout).returncode
    except subprocess.TimeoutExpired:
        return None


def one_round(args, work, sentinel, before, reference):
    dest = os.path.join(work, "dest")
    shutil.rmtree(dest, ignore_errors=True)
    os.makedirs(os.path.join(dest, args.folder))
    stop = Event()
    swapper = Process(target=swap_forever,
                      args=(os.path.join(dest, args.folder), sentinel, stop, args.mode))
    swapper.start()
    status = run(args.command, dest, args.timeout)
    stop.set()
    swapper.join()
    restore(os.path.join(dest, args.folder))
    problems = []
    if snapshot(sentinel) != before:
        problems.append("the sentinel folder was touched")
    if status == args.success_exit:
        problems += ["reported success, but " + name + " is missing or wrong"
                     for name in missing_or_wrong(reference, dest)]
    return status, problems


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=200)
    parser.add_argument("--folder", required=True,
                        help="the folder below the destination to swap, as the archive has it")
    parser.add_argument("--mode", choices=("tight", "bursts"), default="tight")
    parser.add_argument("--success-exit", type=int, default=0)
    parser.add_argument("--timeout", type=float, default=120, help="seconds per run")
    parser.add_argument("--work", help="a folder for the runs (default: a new temporary one)")
    parser.add_argument("command", nargs=argparse.REMAINDER,
                        help="-- then the command, with {dest} for the destination")
    args = parser.parse_args()
    if args.command[:1] == ["--"]:
        args.command = args.command[1:]
    if not args.command or not any("{dest}" in part for part in args.command):
        parser.error("the command must name the destination as {dest}")

    work = args.work or tempfile.mkdtemp(prefix="swap-race-")
    sentinel = os.path.join(work, "sentinel")
    os.makedirs(sentinel, exist_ok=True)
    with open(os.path.join(sentinel, "sentinel.txt"), "wb") as out:
        out.write(b"sentinel")
    before = snapshot(sentinel)

    reference = os.path.join(work, "reference")
    shutil.rmtree(reference, ignore_errors=True)
    os.makedirs(reference)
    if run(args.command, reference, args.timeout) != args.success_exit:
        print("the reference run without swapping failed", file=sys.stderr)
        return 1

    failed = succeeded = 0
    for number in range(1, args.runs + 1):
        status, problems = one_round(args, work, sentinel, before, reference)
        succeeded += status == args.success_exit
        for problem in problems:
            print("run %d (exit %s): %s" % (number, status, problem))
        if problems:
            failed += 1
            # A touched sentinel is put back, so that later runs are judged alone.
            shutil.rmtree(sentinel)
            os.makedirs(sentinel)
            with open(os.path.join(sentinel, "sentinel.txt"), "wb") as out:
                out.write(b"sentinel")
            before = snapshot(sentinel)
    print("%d runs: %d reported success, %d failed the checks (work folder %s)"
          % (args.runs, succeeded, failed, work))
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
