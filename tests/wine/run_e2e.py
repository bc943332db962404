#!/usr/bin/python3
"""End-to-end runs of the real updater executables under Wine.

Makes a fresh 32-bit Wine prefix in a temporary folder (or a copy of one
that --make-prefix made) and an X server of its own, then runs each
scenario: it prepares a game folder, registers it
as the game's folder, starts an updater variant and answers its question,
drives and reads the "Update" dialog through the test driver (driver.exe,
run in the same prefix), takes a screenshot of the final state and checks
the exit status and the files on disk. Prints one line per scenario (with
the reasons below a failed one) and ends with 1 if any failed, 77 if the
run cannot take place on this machine.

The harness (Wine, X, the driver, the watchdog, the Scenario and its
checks) is e2e_harness.py; the scenarios are the *_scenarios.py files
beside it, each a list of (name, body) pairs, collected here in the order
they run.
"""
import argparse
import os
import shutil
import signal
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the sources

from e2e_harness import (Harness, HarnessError, Wine, missing_tools,  # noqa: E402
                         run_scenarios, start_watchdog, wine_user)
from core_scenarios import CORE_SCENARIOS, complete_update  # noqa: E402
from browse_scenarios import BROWSE_SCENARIOS  # noqa: E402
from locate_scenarios import LOCATE_SCENARIOS  # noqa: E402
from player_scenarios import PLAYER_SCENARIOS  # noqa: E402
from install_check_scenarios import INSTALL_CHECK_SCENARIOS  # noqa: E402
from dpi_scenarios import DPI_SCENARIOS  # noqa: E402
from publisher_scenarios import publisher_scenarios  # noqa: E402
from transaction_scenarios import TRANSACTION_SCENARIOS  # noqa: E402

SKIP = 77

SCENARIOS = (CORE_SCENARIOS + BROWSE_SCENARIOS + LOCATE_SCENARIOS + PLAYER_SCENARIOS
             + INSTALL_CHECK_SCENARIOS + DPI_SCENARIOS + publisher_scenarios(complete_update)
             + TRANSACTION_SCENARIOS)


def pairs(text):
    name, sep, value = text.partition("=")
    if not sep or not name:
        raise argparse.ArgumentTypeError("expected NAME=PATH, got %r" % text)
    return name, os.path.abspath(value)


def parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--skip", metavar="REASON", help="print REASON and end as skipped")
    parser.add_argument("--driver", help="driver.exe")
    parser.add_argument("--updater", type=pairs, action="append", default=[],
                        metavar="VARIANT=EXE")
    parser.add_argument("--archive", type=pairs, action="append", default=[],
                        metavar="VARIANT=ARCHIVE")
    parser.add_argument("--tree", type=pairs, action="append", default=[],
                        metavar="VARIANT=FOLDER", help="the folder the archive was made from")
    parser.add_argument("--vhpack-exe", help="vhpack.exe, with VHUpdater-stub.exe beside it")
    parser.add_argument("--out", default=".", help="folder for screenshots and the log")
    parser.add_argument("--only", action="append", help="run only these scenarios")
    parser.add_argument("--keep", action="store_true", help="keep the temporary prefix")
    parser.add_argument("--list", action="store_true",
                        help="print the scenarios' names, one a line, and end")
    parser.add_argument("--make-prefix", metavar="FOLDER",
                        help="make a prefix in FOLDER (replacing it) for --prefix-from, and end")
    parser.add_argument("--prefix-from", metavar="FOLDER",
                        help="start from a copy of the prefix that --make-prefix made in "
                             "FOLDER, not a fresh one (some 7 s less per run)")
    return parser.parse_args(argv)


def make_prefix(folder):
    """A prefix as a run starts it (wineboot, no drive Z:), in
    FOLDER/prefix, for the runs to copy."""
    if os.path.exists(folder):
        shutil.rmtree(folder)
    os.makedirs(folder)
    started = time.time()
    wine = Wine(folder, wine_user(), lambda line: None)
    watchdog = start_watchdog(folder, wine_user(), True)
    try:
        wine.start()
    except (HarnessError, OSError) as error:
        print("FAIL making the prefix: %s: %s" % (type(error).__name__, error))
        return 1
    finally:
        # The server writes the registry to the prefix as it ends.
        wine.stop()
        watchdog.write(b"done\n")
        watchdog.close()
    print("prefix made in %s (%.0f s)" % (wine.prefix, time.time() - started))
    return 0


def main(argv):
    args = parse_args(argv)
    if args.list:
        print("\n".join(name for name, _ in SCENARIOS))
        return 0
    if args.skip:
        print("SKIP end-to-end tests: " + args.skip)
        return SKIP
    if missing_tools():
        print("SKIP end-to-end tests: not installed: " + ", ".join(missing_tools()))
        return SKIP
    if args.make_prefix:
        return make_prefix(os.path.abspath(args.make_prefix))
    template = None
    if args.prefix_from:
        template = os.path.join(os.path.abspath(args.prefix_from), "prefix")
        if not os.path.isfile(os.path.join(template, "system.reg")):
            print("FAIL no prefix in %s: make one with --make-prefix" % args.prefix_from)
            return 1
    if not args.driver or not args.updater:
        print("--driver and at least one --updater are needed")
        return 2
    unknown = set(args.only or []) - {name for name, _ in SCENARIOS}
    if unknown:
        print("unknown scenarios: " + ", ".join(sorted(unknown)))
        return 2
    selected = [sc for sc in SCENARIOS if not args.only or sc[0] in args.only]
    os.makedirs(os.path.join(args.out, "screenshots"), exist_ok=True)
    log_file = open(os.path.join(args.out, "e2e.log"), "w")

    def log(line):
        log_file.write("%8.2f %s\n" % (time.time() - started, line))
        log_file.flush()

    started = time.time()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    # Beside the template, so that its files can be linked.
    root = tempfile.mkdtemp(prefix="vh-wine-e2e-",
                            dir=os.path.dirname(template) if template else None)
    wine = Wine(root, wine_user(), log)
    watchdog = start_watchdog(root, wine_user(), args.keep)
    try:
        harness = Harness(args, wine, log)
        wine.start(template)
        harness.install()
        log("prefix ready")
        failed = run_scenarios(harness, selected, started)
    except (HarnessError, OSError) as error:
        print("FAIL setting up Wine: %s: %s" % (type(error).__name__, error))
        failed = 1
    finally:
        wine.stop()
        if args.keep:
            print("kept %s" % root)
        else:
            shutil.rmtree(root, ignore_errors=True)
        watchdog.write(b"done\n")
        watchdog.close()
    print("%d of %d scenarios failed (%.0f s; log: %s)" %
          (failed, len(selected), time.time() - started, log_file.name))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
