"""The updater under Wine beside the physical limit and an installer made
with makensis, on 1, 2, 4 and all processors.

For each processor count the whole prefix runs on those processors alone:
this process takes that affinity before it starts the X server, the window
manager, the wineserver and the prefix's services, which all inherit it, as
every program started afterwards does. In each round, the order turned by
one place per round, the same update is installed into a fresh game folder
three ways:

    updater  VHUpdater.exe carrying the update's archive, timed inside the
             prefix from the press on Yes to "OK" (wine_timer.cpp press)
    writer   wine_writer.cpp: makes the same folders and writes the same
             files, with the bytes mapped from one plain file, and times
             itself from the first folder to the last file's close
    nsis     the installer of the same tree, run silently; timed inside the
             prefix from its start to its end (wine_timer.cpp run), which
             includes starting a program: each round also times a program
             that does nothing

The first round's folder of each is compared with the source folder.

VH_BENCH_LIMIT_COMPARE=NAME:FOLDER[,NAME:FOLDER...] adds, for each NAME, an
updater of another build to the same rounds, timed as the updater is:
FOLDER/UPDATE.exe (UPDATE the update's key, e.g. small40), made by vhpack
from that build's stub and the same archive. Its ratio to this updater
is reported as "vs_NAME" (this updater's time over the other's).
"""
import os
import shutil
import statistics
import subprocess

import wine_extract


def write_inputs(tree, folder):
    """The writer's list and contents of `tree`, in `folder`."""
    with open(os.path.join(folder, "list.txt"), "w", newline="\r\n") as listing, \
            open(os.path.join(folder, "contents.bin"), "wb") as contents:
        for root, dirs, files in os.walk(tree):
            dirs.sort()
            rel = os.path.relpath(root, tree)
            if rel != ".":
                listing.write("D %s\n" % rel.replace("/", "\\"))
            for name in sorted(files):
                path = os.path.join(root, name)
                data = open(path, "rb").read()
                listing.write("F %d %s\n" % (len(data), os.path.relpath(path, tree).replace("/", "\\")))
                contents.write(data)


def summary(values):
    return {"median": statistics.median(values), "low": min(values), "high": max(values),
            "rounds": len(values)}


def compared_updaters():
    """[(name, folder)] of VH_BENCH_LIMIT_COMPARE."""
    pairs = []
    for item in os.environ.get("VH_BENCH_LIMIT_COMPARE", "").split(","):
        if item:
            name, folder = item.split(":", 1)
            pairs.append((name, folder))
    return pairs


def measure(e2e, cpus, updates, tools, count, log, window_manager=True):
    """Runs the rounds of every update on the processors `cpus`; a list of
    {"update", "times": {side: [seconds]}, ...} or raises HarnessError."""
    before = os.sched_getaffinity(0)
    os.sched_setaffinity(0, cpus)
    updater = wine_extract.Updater(e2e, None, tools["driver"], tools["timer"], window_manager)
    entries = []
    try:
        log("wine_limit: a prefix on processors %s" % ",".join(map(str, sorted(cpus))))
        updater.start()
        shutil.copy(tools["writer"], os.path.join(updater.folder, "writer.exe"))
        wine = updater.wine
        game = os.path.join(wine.drive_c, "Games", "Varnholt")
        for u in updates:
            folder = os.path.join(updater.folder, u["name"])
            os.makedirs(folder)
            shutil.copy(u["exe"], os.path.join(folder, "VHUpdater.exe"))
            write_inputs(u["tree"], folder)
            wine.own(folder)
            nsis = wine_extract.NsisRun(updater, u["installer"], "vhbench-nsis-" + u["name"])
            here = "C:\\vhbench\\%s\\" % u["name"]
            sides = {
                "updater": lambda: updater.install(game, exe=here + "VHUpdater.exe"),
                "writer": lambda: write_files(updater, here, game),
                "nsis": lambda: nsis.install(game),
            }
            order = ["updater", "writer", "nsis"]
            for name, other in compared_updaters():
                exe = "VHUpdater-%s.exe" % name
                shutil.copy(os.path.join(other, u["name"] + ".exe"), os.path.join(folder, exe))
                sides[name] = lambda exe=exe: updater.install(game, exe=here + exe)
                order.append(name)
            times = {name: [] for name in order + ["start", "updater_cpu"]}
            load = os.getloadavg()[0]
            for r in range(count):
                turn = r % len(order)
                for name in order[turn:] + order[:turn]:
                    seconds, cpu = sides[name]()
                    times[name].append(seconds)
                    if name == "updater":
                        times["updater_cpu"].append(cpu)
                    log("  %s, %d processors, round %d/%d  %-8s %7.3f s" %
                        (u["name"], len(cpus), r + 1, count, name, seconds))
                    if r == 0 and not wine_extract.same_tree(u["tree"], game):
                        raise e2e.HarnessError("%s left a different folder for %s" % (name, u["name"]))
                times["start"].append(nsis.program_start())
            shutil.rmtree(game, ignore_errors=True)
            compared = {"vs_" + name: ratio(times, "updater", name) for name, _ in compared_updaters()}
            entries.append(dict(compared, **{
                "update": u["name"], "cpus": len(cpus), "times": times,
                "load": [load, os.getloadavg()[0]],
                "vs_writer": ratio(times, "updater", "writer"),
                "vs_nsis": ratio(times, "updater", "nsis"),
                "vs_nsis_started": summary([a / (b - s) for a, b, s in
                                            zip(times["updater"], times["nsis"], times["start"])]),
            }))
    finally:
        updater.stop()
        os.sched_setaffinity(0, before)
    return entries


def write_files(updater, here, game):
    """Runs the writer on the inputs in `here`; (its seconds, None)."""
    shutil.rmtree(game, ignore_errors=True)
    os.makedirs(game)
    updater.wine.own(game)
    rc, out = updater.wine.run(["wine", "C:\\vhbench\\writer.exe", here + "list.txt",
                                here + "contents.bin", updater.wine.windows_path(game)],
                               timeout=1900)
    if rc != 0 or not out.startswith("seconds "):
        raise updater.e2e.HarnessError("the writer said: %s" % out.strip())
    return float(out.split()[1]), None


def ratio(times, a, b):
    return summary([x / y for x, y in zip(times[a], times[b])])


def processor_sets(counts):
    """The processor sets of `counts` (0: all this process may use), each
    the first N of those, in order."""
    mine = sorted(os.sched_getaffinity(0))
    sets = []
    for n in counts:
        chosen = mine if n <= 0 or n >= len(mine) else mine[:n]
        if set(chosen) not in sets:
            sets.append(set(chosen))
    return sets


def run(source, updates, tools, counts, count, log, window_manager=True):
    """{"entries": [...]} or {"status": why not}."""
    try:
        e2e = wine_extract.load_harness(source)
    except ImportError as error:
        return {"status": "not run: the Wine harness cannot be loaded (%s)" % error}
    missing = [t for t in ("wine", "wineserver", "Xvfb", "openbox", "taskset")
               if shutil.which(t) is None]
    if missing:
        return {"status": "not run: not installed: " + ", ".join(missing)}
    entries = []
    try:
        for cpus in processor_sets(counts):
            entries += measure(e2e, cpus, updates, tools, count, log, window_manager)
    except (e2e.HarnessError, OSError, subprocess.SubprocessError) as error:
        return {"status": "not run: %s: %s" % (type(error).__name__, error), "entries": entries}
    return {"entries": entries, "window_manager": window_manager}
