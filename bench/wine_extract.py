"""The whole updater under Wine against vhpack extract of the same archive.

Uses the end-to-end harness of tests/wine (its prefix, X server and
window manager) rather than a second one. Each round installs the update
once with VHUpdater.exe into a fresh game folder and once with vhpack
extract, the order turned each round. The updater's time is taken inside
the prefix by the benchmark's clock (bench/wine_timer.cpp, with
QueryPerformanceCounter): from its press on Yes in the question about the
registered folder to the moment the progress dialog's button reads "OK".
A window manager runs, as on a desktop: on a bare X server Wine waits 2 s
after the question closes before the next window appears.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile


def load_harness(source):
    sys.path.insert(0, os.path.join(source, "tests", "wine"))
    import e2e_harness
    return e2e_harness


class Updater:
    """One prefix with the updater, the driver and the clock installed in it."""

    def __init__(self, e2e, exe, driver, timer, window_manager=True):
        self.e2e = e2e
        self.root = tempfile.mkdtemp(prefix="vh-bench-wine-")
        self.wine = e2e.Wine(self.root, e2e.wine_user(), lambda line: None)
        self.exe_file, self.driver_file, self.timer_file = exe, driver, timer
        self.window_manager = window_manager

    def start(self):
        self.wine.start()
        if self.window_manager:
            self.wine.start_window_manager()
        self.folder = os.path.join(self.wine.drive_c, "vhbench")
        os.makedirs(self.folder)
        shutil.copy(self.driver_file, os.path.join(self.folder, "driver.exe"))
        shutil.copy(self.timer_file, os.path.join(self.folder, "timer.exe"))
        if self.exe_file:
            shutil.copy(self.exe_file, os.path.join(self.folder, "VHUpdater.exe"))
        self.wine.own(self.folder)
        self.driver = "C:\\vhbench\\driver.exe"
        self.timer = "C:\\vhbench\\timer.exe"
        self.exe = "C:\\vhbench\\VHUpdater.exe"

    def stop(self):
        self.wine.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def drive(self, *args, timeout=60):
        rc, out = self.wine.run(["wine", self.driver] + [str(a) for a in args], timeout=timeout)
        return rc, out.strip()

    def clock(self, *args, timeout=1900):
        """Runs the clock with `args`; (its seconds, the rest of its output)."""
        rc, out = self.wine.run(["wine", self.timer] + [str(a) for a in args], timeout=timeout)
        first, _, rest = out.partition("\n")
        if rc != 0 or not first.startswith("seconds "):
            raise self.e2e.HarnessError("the clock said: %s" % out.strip())
        return float(first.split()[1]), rest.strip()

    def install(self, game, cpus=None, exe=None):
        """Runs the updater (`exe`, a path in the prefix, or the one copied
        in) on `game`, on the processors `cpus` alone if given; (the
        seconds from Yes to OK, the updater process's processor seconds:
        start, question, dialog and extraction)."""
        e2e = self.e2e
        shutil.rmtree(game, ignore_errors=True)
        os.makedirs(game)
        self.wine.own(game)
        self.wine.reg_add(e2e.GAME_KEY, "DisplayDevice", self.wine.windows_path(game))
        # Wine gives the program the affinity it starts with, and the
        # updater decodes on as many threads as that holds processors.
        pinned = ["taskset", "-c", ",".join(str(c) for c in cpus)] if cpus else []
        proc = self.wine.popen(pinned + ["wine", exe or self.exe], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        try:
            seconds, line1 = self.clock("press", e2e.QUESTION, e2e.YES, e2e.CAPTION, e2e.BUTTON,
                                        "OK", e2e.LINE1, 1800000)
            if line1 != "Decompression Complete":
                raise e2e.HarnessError("the update ended with %r" % line1)
            _, cpu = wait_with_cpu(proc)
        finally:
            e2e.kill(proc)
        return seconds, cpu


def same_tree(a, b):
    return subprocess.run(["diff", "-r", "-q", a, b], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def compare(source, exe, driver, timer, update, host_run, count, log, cpus=None):
    """{"ratio": per-round ratios Wine / host, "times": ...} or {"status": why not};
    the updater runs on the processors `cpus` alone if given."""
    try:
        e2e = load_harness(source)
    except ImportError as error:
        return {"status": "not run: the Wine harness cannot be loaded (%s)" % error}
    missing = [t for t in ("wine", "wineboot", "wineserver", "Xvfb") if shutil.which(t) is None]
    if missing:
        return {"status": "not run: not installed: " + ", ".join(missing)}
    updater = Updater(e2e, exe, driver, timer)
    times = {"wine": [], "vhpack": []}
    try:
        log("wine: making a prefix")
        updater.start()
        game = os.path.join(updater.wine.drive_c, "Games", "Varnholt")
        for r in range(count):
            for side in (["wine", "vhpack"] if r % 2 == 0 else ["vhpack", "wine"]):
                seconds = updater.install(game, cpus)[0] if side == "wine" else host_run()
                times[side].append(seconds)
                log("  round %d/%d  %-22s %7.2f s" % (r + 1, count, side, seconds))
                if side == "wine" and r == 0 and not same_tree(update.tree, game):
                    return {"status": "not run: the updater left a different folder"}
    except (e2e.HarnessError, OSError, subprocess.SubprocessError) as error:
        return {"status": "not run: %s: %s" % (type(error).__name__, error)}
    finally:
        updater.stop()
    values = [w / v for w, v in zip(times["wine"], times["vhpack"])]
    return {"ratio": {"median": statistics.median(values), "low": min(values),
                      "high": max(values), "rounds": len(values)},
            "times": times}


# --- against an installer made with Debian's nsis -------------------------------

NSIS_SCRIPT = """Unicode false
Name "Varnholt update"
OutFile "{out}"
SetCompressor /SOLID bzip2
RequestExecutionLevel user
SilentInstall silent
InstallDir "C:\\nsis-default"
Section
  SetOutPath "$INSTDIR"
  File /r "{tree}/*"
SectionEnd
"""


def make_nsis_installer(tree, work, log):
    """An installer of `tree` made with makensis: the whole tree in one
    solid bzip2 stream, installed silently into the folder given by /D=.
    Its path, or None with the reason."""
    makensis = shutil.which("makensis")
    if makensis is None:
        return None, "not installed: makensis (Debian's nsis)"
    os.makedirs(work, exist_ok=True)
    script = os.path.join(work, "update.nsi")
    out = os.path.join(work, "install.exe")
    with open(script, "w") as f:
        f.write(NSIS_SCRIPT.format(out=out, tree=tree))
    log("nsis: makensis %s" % script)
    done = subprocess.run([makensis, "-V1", script], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0 or not os.path.isfile(out):
        return None, "makensis failed: %s" % done.stdout.strip()[-300:]
    return out, None


class NsisRun:
    """An installer in the updater's prefix, run silently."""

    def __init__(self, updater, installer, name="vhbench-nsis"):
        self.updater = updater
        folder = os.path.join(updater.wine.drive_c, name)
        os.makedirs(folder, exist_ok=True)
        shutil.copy(installer, os.path.join(folder, "install.exe"))
        updater.wine.own(folder)
        self.exe = "C:\\%s\\install.exe" % name

    def install(self, game):
        """Seconds from starting the installer to its end, by the clock in
        the prefix; None for its processor time, which the clock cannot
        see."""
        wine = self.updater.wine
        shutil.rmtree(game, ignore_errors=True)
        os.makedirs(game)
        wine.own(game)
        seconds, rest = self.updater.clock("run", self.exe, "/S", "/D=" + wine.windows_path(game))
        if rest != "status 0":
            raise self.updater.e2e.HarnessError("the installer ended with %s" % rest)
        return seconds, None

    def program_start(self):
        """Seconds that starting and ending a program that does nothing
        takes in the prefix, by the same clock."""
        return self.updater.clock("run", self.updater.timer, "noop")[0]


def wait_with_cpu(proc):
    """Waits for a process; (its exit status, its user and system seconds)."""
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return proc.returncode, usage.ru_utime + usage.ru_stime
