#!/usr/bin/python3
"""Counts the calls that installing an update makes under Wine.

    bench/wine_calls.py [--update small40] [--work build/bench-work]

Uses what the wine_limit step of bench/run.sh left in the work folder (the
update's tree, its VHUpdater.exe and installer, the benchmark's clock and
writer). In a fresh prefix with a window manager it installs the update
with the updater, the writer and the installer, each under strace -c -f:
the wineserver's system calls (strace attached to it) and those of the
installing process with its threads.

Then it installs once more with the updater, untraced, reading every
thread's processor time from /proc every 20 ms, and prints the last
reading of each thread, also of those that ended before the process (the first is the one that runs the dialogs), and
what it had used half a second after the question appeared.

Prints the system calls per file of the update (the counts divided by its files),
the largest first; the processes' start, question and dialogs are
included, so the writer's figures show what the files alone need.
"""
import argparse
import collections
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import wine_extract  # noqa: E402
import wine_limit  # noqa: E402

NAMES = {"default": "update", "small40": "update-small40", "small1": "update-small1",
         "large": "update-large"}


def strace_summary(path):
    """{system call: calls} from strace -c's table."""
    counts = {}
    for line in open(path):
        words = line.split()
        if len(words) >= 5 and words[0][0].isdigit() and words[-1] != "total":
            calls = words[3]
            if calls.isdigit():
                counts[words[-1]] = counts.get(words[-1], 0) + int(calls)
    return counts


class Counted:
    """One way of installing, run under strace or with a server trace."""

    def __init__(self, updater, here, game, nsis):
        self.u, self.here, self.game, self.nsis = updater, here, game, nsis

    def command(self, side):
        wine = self.u.wine
        if side == "updater":
            return ["wine", self.here + "VHUpdater.exe"]
        if side == "writer":
            return ["wine", "C:\\vhbench\\writer.exe", self.here + "list.txt",
                    self.here + "contents.bin", wine.windows_path(self.game)]
        return ["wine", self.nsis.exe, "/S", "/D=" + wine.windows_path(self.game)]

    def once(self, side, prefix):
        """Installs once; the process runs with `prefix` before its command
        line."""
        wine = self.u.wine
        shutil.rmtree(self.game, ignore_errors=True)
        os.makedirs(self.game)
        wine.own(self.game)
        e2e = self.u.e2e
        if side == "updater":
            wine.reg_add(e2e.GAME_KEY, "DisplayDevice", wine.windows_path(self.game))
        proc = wine.popen(prefix + self.command(side), stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
        if side == "updater":
            self.u.clock("press", e2e.QUESTION, e2e.YES, e2e.CAPTION, e2e.BUTTON, "OK",
                         e2e.LINE1, 1800000)
        proc.wait(1800)


def thread_times(pid):
    """{thread id: user + system seconds} of a process, from /proc."""
    tick = os.sysconf("SC_CLK_TCK")
    times = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            fields = open("/proc/%d/task/%s/stat" % (pid, tid)).read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        times[int(tid)] = (int(fields[11]) + int(fields[12])) / tick
    return times


def sample_threads(counted):
    """Installs with the updater once, untraced; ({thread: seconds} at the
    last reading, the same half a second after the question appeared, the
    seconds from Yes to OK)."""
    wine, e2e = counted.u.wine, counted.u.e2e
    shutil.rmtree(counted.game, ignore_errors=True)
    os.makedirs(counted.game)
    wine.own(counted.game)
    wine.reg_add(e2e.GAME_KEY, "DisplayDevice", wine.windows_path(counted.game))
    proc = wine.popen(counted.command("updater"), stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL)
    counted.u.drive("wait", e2e.QUESTION, 30000)
    time.sleep(0.5)
    asked = thread_times(proc.pid)
    last = {}
    seconds = []

    def press():
        seconds.append(counted.u.clock("press", e2e.QUESTION, e2e.YES, e2e.CAPTION, e2e.BUTTON,
                                       "OK", e2e.LINE1, 1800000)[0])

    presser = threading.Thread(target=press)
    presser.start()
    while proc.poll() is None:
        try:
            # A thread that has ended keeps its last reading.
            last.update(thread_times(proc.pid))
        except OSError:
            break
        time.sleep(0.02)
    presser.join()
    return last, asked, seconds[0] if seconds else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--update", default="small40", choices=sorted(NAMES))
    parser.add_argument("--work", default=os.path.join(HERE, "..", "build", "bench-work"))
    parser.add_argument("--source", default=os.path.join(HERE, ".."))
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    base = os.path.join(work, NAMES[args.update])
    tree = os.path.join(base, "tree")
    files = sum(len(f) for _, _, f in os.walk(tree))
    e2e = wine_extract.load_harness(os.path.abspath(args.source))
    tools = os.path.join(work, "wine-tools")
    driver = os.path.join(os.path.abspath(args.source), "build", "bench-windows", "tests", "wine",
                          "driver.exe")
    updater = wine_extract.Updater(e2e, None, driver, os.path.join(tools, "timer.exe"))
    out = os.path.join(work, "calls-" + args.update)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    os.chmod(out, 0o777)
    results = {}
    try:
        updater.start()
        shutil.copy(os.path.join(tools, "writer.exe"), os.path.join(updater.folder, "writer.exe"))
        here_dir = os.path.join(updater.folder, args.update)
        os.makedirs(here_dir)
        shutil.copy(os.path.join(base, "VHUpdater.exe"), os.path.join(here_dir, "VHUpdater.exe"))
        wine_limit.write_inputs(tree, here_dir)
        updater.wine.own(here_dir)
        nsis = wine_extract.NsisRun(updater, os.path.join(base, "nsis", "install.exe"))
        game = os.path.join(updater.wine.drive_c, "Games", "Varnholt")
        counted = Counted(updater, "C:\\vhbench\\%s\\" % args.update, game, nsis)
        for side in ("updater", "writer", "nsis"):
            server_log = os.path.join(out, side + ".wineserver.strace")
            own_log = os.path.join(out, side + ".process.strace")
            tracer = subprocess.Popen(["strace", "-c", "-f", "-o", server_log, "-p",
                                       str(updater.wine.server.pid)],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(0.5)
            counted.once(side, ["strace", "-c", "-f", "-o", own_log])
            tracer.send_signal(signal.SIGINT)
            tracer.wait(60)
            if not wine_extract.same_tree(tree, game):
                raise SystemExit("wine_calls: %s left a different folder" % side)
            results[side] = {"wineserver": strace_summary(server_log),
                             "process": strace_summary(own_log)}
        threads, asked, seconds = sample_threads(counted)
    finally:
        updater.stop()
    print("%s: %d files; system calls per file, of the wineserver and of the installing "
          "process" % (args.update, files))
    for what in ("wineserver", "process"):
        names = collections.Counter()
        for side in results:
            names.update(results[side][what])
        top = [n for n, _ in names.most_common(14)]
        print("\n%-26s %10s %10s %10s" % (what, "updater", "writer", "nsis"))
        totals = {side: sum(results[side][what].values()) for side in results}
        print("%-26s %10.1f %10.1f %10.1f" % (("all",) + tuple(totals[s] / files for s in
                                                              ("updater", "writer", "nsis"))))
        for name in top:
            print("%-26s %10.1f %10.1f %10.1f" % ((name,) + tuple(
                results[s][what].get(name, 0) / files for s in ("updater", "writer", "nsis"))))
    print("\nthe updater's threads, untraced (Yes to OK: %.2f s): processor seconds" % seconds)
    for tid in sorted(threads):
        print("  thread %-8d %6.2f s (%.2f s of them before Yes)" % (tid, threads[tid],
                                                                 asked.get(tid, 0)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
