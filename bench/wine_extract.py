"""The whole updater under Wine against vhpack extract of the same archive.

Uses the end-to-end harness of tests/wine (its prefix, X server and test
driver) rather than a second one. Each round installs the update once with
VHUpdater.exe into a fresh game folder and once with vhpack extract, the
order turned each round. The updater's time runs from the driver's press on
Yes in the question about the registered folder to the moment the progress
dialog's button reads "OK"; the driver polls every 20 ms, and starting a
driver costs a few tenths of a second on either end, which is why the
update should take half a minute or more.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def load_harness(source):
    sys.path.insert(0, os.path.join(source, "tests", "wine"))
    import e2e_harness
    return e2e_harness


class Updater:
    """One prefix with the updater and the driver installed in it."""

    def __init__(self, e2e, exe, driver):
        self.e2e = e2e
        self.root = tempfile.mkdtemp(prefix="vh-bench-wine-")
        self.wine = e2e.Wine(self.root, e2e.wine_user(), lambda line: None)
        self.exe_file, self.driver_file = exe, driver

    def start(self):
        self.wine.start()
        folder = os.path.join(self.wine.drive_c, "vhbench")
        os.makedirs(folder)
        shutil.copy(self.driver_file, os.path.join(folder, "driver.exe"))
        shutil.copy(self.exe_file, os.path.join(folder, "VHUpdater.exe"))
        self.wine.own(folder)
        self.driver = "C:\\vhbench\\driver.exe"
        self.exe = "C:\\vhbench\\VHUpdater.exe"

    def stop(self):
        self.wine.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def drive(self, *args, timeout=60):
        rc, out = self.wine.run(["wine", self.driver] + [str(a) for a in args], timeout=timeout)
        return rc, out.strip()

    def install(self, game, cpus=None):
        """Runs the updater on `game`, on the processors `cpus` alone if
        given; (the seconds from Yes to OK, the updater process's processor
        seconds: start, question, dialog and extraction)."""
        e2e = self.e2e
        shutil.rmtree(game, ignore_errors=True)
        os.makedirs(game)
        self.wine.own(game)
        self.wine.reg_add(e2e.GAME_KEY, "DisplayDevice", self.wine.windows_path(game))
        # Wine gives the program the affinity it starts with, and the
        # updater decodes on as many threads as that holds processors.
        pinned = ["taskset", "-c", ",".join(str(c) for c in cpus)] if cpus else []
        proc = self.wine.popen(pinned + ["wine", self.exe], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        try:
            rc, out = self.drive("wait", e2e.QUESTION, 30000, timeout=60)
            if rc != 0:
                raise e2e.HarnessError("the question did not appear: %s" % out)
            self.drive("click", e2e.QUESTION, e2e.YES)
            start = time.perf_counter()
            rc, out = self.drive("wait-text", e2e.CAPTION, e2e.BUTTON, "OK", 1800000, timeout=1900)
            seconds = time.perf_counter() - start
            if rc != 0:
                raise e2e.HarnessError("the button did not turn to OK: %s" % out)
            _, line1 = self.drive("text", e2e.CAPTION, e2e.LINE1)
            _, line2 = self.drive("text", e2e.CAPTION, e2e.LINE2)
            if line1 != "Decompression Complete":
                raise e2e.HarnessError("the update ended with %r / %r" % (line1, line2))
            self.drive("click", e2e.CAPTION, e2e.BUTTON)
            _, cpu = wait_with_cpu(proc)
        finally:
            e2e.kill(proc)
        return seconds, cpu


def same_tree(a, b):
    return subprocess.run(["diff", "-r", "-q", a, b], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def compare(source, exe, driver, update, host_run, count, log, cpus=None):
    """{"ratio": per-round ratios Wine / host, "times": ...} or {"status": why not};
    the updater runs on the processors `cpus` alone if given."""
    try:
        e2e = load_harness(source)
    except ImportError as error:
        return {"status": "not run: the Wine harness cannot be loaded (%s)" % error}
    missing = [t for t in ("wine", "wineboot", "wineserver", "Xvfb") if shutil.which(t) is None]
    if missing:
        return {"status": "not run: not installed: " + ", ".join(missing)}
    updater = Updater(e2e, exe, driver)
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
    """The installer in the updater's prefix, run silently."""

    def __init__(self, updater, installer):
        self.updater = updater
        folder = os.path.join(updater.wine.drive_c, "vhbench-nsis")
        os.makedirs(folder, exist_ok=True)
        shutil.copy(installer, os.path.join(folder, "install.exe"))
        updater.wine.own(folder)
        self.exe = "C:\\vhbench-nsis\\install.exe"

    def install(self, game):
        """(seconds from starting the installer to its end, its processor
        seconds)."""
        wine = self.updater.wine
        shutil.rmtree(game, ignore_errors=True)
        os.makedirs(game)
        wine.own(game)
        start = time.perf_counter()
        proc = wine.popen(["wine", self.exe, "/S", "/D=" + wine.windows_path(game)],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        rc, cpu = wait_with_cpu(proc)
        seconds = time.perf_counter() - start
        if rc != 0:
            raise self.updater.e2e.HarnessError("the installer ended with %d" % rc)
        return seconds, cpu

    def program_start(self):
        """Seconds that starting and ending a trivial program takes here."""
        start = time.perf_counter()
        self.updater.drive("count", "no such window")
        return time.perf_counter() - start


def wait_with_cpu(proc):
    """Waits for a process; (its exit status, its user and system seconds)."""
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return proc.returncode, usage.ru_utime + usage.ru_stime


def compare_with_nsis(source, exe, driver, update, installer, count, log):
    """{"ratio": per-round ratios updater / installer, ...} or {"status": why not}."""
    try:
        e2e = load_harness(source)
    except ImportError as error:
        return {"status": "not run: the Wine harness cannot be loaded (%s)" % error}
    updater = Updater(e2e, exe, driver)
    times = {"wine": [], "nsis": [], "start": [], "wine_cpu": [], "nsis_cpu": []}
    try:
        log("nsis: making a prefix")
        updater.start()
        nsis = NsisRun(updater, installer)
        game = os.path.join(updater.wine.drive_c, "Games", "Varnholt")
        for r in range(count):
            for side in (["wine", "nsis"] if r % 2 == 0 else ["nsis", "wine"]):
                seconds, cpu = (updater.install(game) if side == "wine"
                                else nsis.install(game))
                times[side].append(seconds)
                times[side + "_cpu"].append(cpu)
                log("  round %d/%d  %-22s %7.2f s (processor %.2f s)" %
                    (r + 1, count, side, seconds, cpu))
                if r == 0 and not same_tree(update.tree, game):
                    return {"status": "not run: %s left a different folder" % side}
            times["start"].append(nsis.program_start())
    except (e2e.HarnessError, OSError, subprocess.SubprocessError) as error:
        return {"status": "not run: %s: %s" % (type(error).__name__, error)}
    finally:
        updater.stop()
    values = [w / n for w, n in zip(times["wine"], times["nsis"])]
    cpu = [w / n for w, n in zip(times["wine_cpu"], times["nsis_cpu"])]
    return {"ratio": {"median": statistics.median(values), "low": min(values),
                      "high": max(values), "rounds": len(values)},
            "cpu_ratio": {"median": statistics.median(cpu), "low": min(cpu),
                          "high": max(cpu), "rounds": len(cpu)},
            "times": times}
