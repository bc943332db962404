"""The end-to-end runs' harness: a fresh 32-bit Wine prefix with a
wineserver, an X server and, when a scenario asks, a window manager of its
own; the test driver (driver.exe) that finds, reads and presses the
updater's windows; a watchdog that cleans up after a runner that was killed;
the Scenario with its checks and screenshots; and the loop that runs the
scenarios and prints one line for each.

When started as root, Wine runs as an unprivileged user: root may write a
read-only file, a player may not.
"""
import ctypes
import os
import pwd
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the sources

from archive_table import ArchiveError, read_archive  # noqa: E402

# No scenario starts after this many seconds, so that the run ends (and
# cleans up) well inside CTest's limit.
BUDGET_SECONDS = 400
CAPTION = "Update"
BUTTON, LINE1, LINE2, BAR = 2, 1000, 1001, 1002
HOLDER_CLASS = "Downloadable Update"
GAME_KEY = r"HKLM\SOFTWARE\Orvessa\Varnholt"
QUESTION = '"Varnholt" Updater'
QUESTION_TEXT, YES = 65535, 6  # the message box's text and its Yes button


class HarnessError(Exception):
    """Something around the updater failed (Wine, X, the driver)."""


# --- Wine and X ---------------------------------------------------------------

class Wine:
    """A prefix, its wineserver and the X server it draws on."""

    def __init__(self, root, user, log):
        self.root = root
        self.prefix = os.path.join(root, "prefix")
        self.drive_c = os.path.join(self.prefix, "drive_c")
        self.log = log
        self.uid, self.gid = user
        self.xvfb = None
        self.server = None
        self.display = None
        self.window_manager = None

    def env(self):
        return {
            "PATH": "/usr/local/bin:/usr/bin:/bin",
            "HOME": os.path.join(self.root, "home"),
            "LANG": "C.UTF-8",
            "WINEPREFIX": self.prefix,
            "WINEARCH": "win32",
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "DISPLAY": self.display or "",
        }

    def _as_user(self):
        if self.uid == os.geteuid():
            return {}
        return {"user": self.uid, "group": self.gid, "extra_groups": []}

    def popen(self, args, cwd=None, **kw):
        # Wine maps the current folder to a drive when it can; before the
        # prefix exists, any folder does.
        cwd = cwd or (self.drive_c if os.path.isdir(self.drive_c) else self.root)
        self.log("$ %s   (in %s)" % (" ".join(args), cwd))
        return subprocess.Popen(args, cwd=cwd, env=self.env(),
                                start_new_session=True, **self._as_user(), **kw)

    def run(self, args, cwd=None, timeout=60):
        # Output goes to files, not pipes: the first Wine program of a
        # session starts the prefix's services, which inherit its output and
        # outlive it, so a pipe would not see its end.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            proc = self.popen(args, cwd, stdout=out, stderr=err)
            try:
                proc.wait(timeout)
            except subprocess.TimeoutExpired:
                kill(proc)
                raise HarnessError("%s did not end within %d s" % (" ".join(args[:3]), timeout))
            out.seek(0)
            err.seek(0)
            text = out.read().decode("latin-1")
            errors = err.read().decode("latin-1").strip()
        self.log("  -> %d %s%s" % (proc.returncode, text.strip(),
                                   (" [stderr: %s]" % errors) if errors else ""))
        return proc.returncode, text

    def own(self, path):
        """Hands a file or tree to the user Wine runs as."""
        if self.uid == os.geteuid():
            return
        os.chown(path, self.uid, self.gid)
        for root, dirs, files in os.walk(path):
            for name in dirs + files:
                os.lchown(os.path.join(root, name), self.uid, self.gid)

    def own_folder(self, path):
        """Hands one folder (not what it holds) to the user Wine runs as."""
        if self.uid != os.geteuid():
            os.chown(path, self.uid, self.gid)

    def start(self, template=None):
        """Makes the prefix (a copy of `template`, a prefix that an earlier
        start made, when given) and starts its server and the X server."""
        os.makedirs(os.path.join(self.root, "home"))
        if template:
            copy_prefix(template, self.prefix)
        else:
            os.makedirs(self.prefix)
        self.own(self.root)
        self._start_x()
        # One server for the whole run: without it each pause between two
        # programs ends the server, and the next program waits for the
        # prefix's services to start again. "wineserver -k" ends it and every
        # program of the prefix.
        self.server = self.popen(["wineserver", "-f", "-p"], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        if template:
            return
        rc, _ = self.run(["wineboot", "-i"], timeout=120)
        if rc != 0:
            raise HarnessError("wineboot -i failed with %d" % rc)
        # Without z: a search of the fixed drives stays inside the prefix.
        z = os.path.join(self.prefix, "dosdevices", "z:")
        if os.path.lexists(z):
            os.remove(z)

    def _start_x(self):
        read_end, write_end = os.pipe()
        # The X server ends with the runner, even a killed one.
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True, preexec_fn=end_with_parent)
        os.close(write_end)
        number = b""
        deadline = time.time() + 20
        while not number.endswith(b"\n") and time.time() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip().isdigit():
            raise HarnessError("Xvfb did not start")
        self.display = ":" + number.strip().decode()
        self.log("X display %s" % self.display)

    def start_window_manager(self):
        """Starts openbox on the X server, so that windows get title bars,
        focus and keyboard input as on a desktop; returns once it manages
        the screen. Without a window manager, X gives no window the focus
        and key events reach none."""
        if self.window_manager is not None:
            return
        ready = os.path.join(self.root, "window-manager.ready")
        if os.path.exists(ready):
            os.remove(ready)
        env = {"PATH": "/usr/bin:/bin", "DISPLAY": self.display,
               "HOME": os.path.join(self.root, "wm-home")}
        os.makedirs(env["HOME"], exist_ok=True)
        self.log("starting openbox")
        self.window_manager = subprocess.Popen(
            ["openbox", "--sm-disable", "--startup", "touch " + ready], env=env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True, preexec_fn=end_with_parent)
        deadline = time.time() + 20
        while not os.path.exists(ready):
            if self.window_manager.poll() is not None or time.time() > deadline:
                self.stop_window_manager()
                raise HarnessError("openbox did not start")
            time.sleep(0.05)

    def stop_window_manager(self):
        if self.window_manager is None:
            return
        self.log("stopping openbox")
        self.window_manager.terminate()
        try:
            self.window_manager.wait(10)
        except subprocess.TimeoutExpired:
            self.window_manager.kill()
            self.window_manager.wait()
        self.window_manager = None

    def keys(self, *names):
        """Presses keys (xdotool names: Return, Escape, alt+F4) on whatever
        window has the keyboard focus, as a player would."""
        env = {"PATH": "/usr/bin:/bin", "DISPLAY": self.display}
        rc = subprocess.call(["xdotool", "key", "--delay", "50"] + list(names), env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.log("keys %s -> %d" % (" ".join(names), rc))
        if rc != 0:
            raise HarnessError("xdotool key %s failed with %d" % (" ".join(names), rc))

    def active_window_name(self):
        """The title of the window that the window manager holds active (the
        desktop's own view, which Wine's foreground window may not match)."""
        env = {"PATH": "/usr/bin:/bin", "DISPLAY": self.display}
        done = subprocess.run(["xdotool", "getactivewindow", "getwindowname"], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return done.stdout.decode("latin-1").strip() if done.returncode == 0 else None

    def window_icon(self, caption):
        """The icon images (_NET_WM_ICON, as xprop draws them) that the
        window titled `caption` gives the desktop's title bar; None without."""
        env = {"PATH": "/usr/bin:/bin", "DISPLAY": self.display}
        done = subprocess.run(["xprop", "-name", caption, "_NET_WM_ICON"], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        text = done.stdout.decode("latin-1")
        return text if done.returncode == 0 and "Icon (" in text else None

    def stop(self):
        self.stop_window_manager()
        try:
            if os.path.isdir(self.prefix):
                self.run(["wineserver", "-k"], timeout=30)
        except (HarnessError, OSError) as error:
            self.log("wineserver -k: %s" % error)
        for child in (self.server, self.xvfb):
            if child is None:
                continue
            child.terminate()
            try:
                child.wait(10)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()

    def windows_path(self, unix_path):
        rel = os.path.relpath(unix_path, self.drive_c)
        if rel.startswith(".."):
            raise HarnessError("%s is not on drive C:" % unix_path)
        return "C:\\" + ("" if rel == "." else rel.replace("/", "\\"))

    def reg_add(self, key, value, data):
        rc, _ = self.run(["wine", "reg", "add", key, "/v", value, "/t", "REG_SZ",
                          "/d", data, "/f"])
        if rc != 0:
            raise HarnessError("reg add %s failed" % key)

    def add_drive(self, letter, unix_path):
        os.symlink(unix_path, os.path.join(self.prefix, "dosdevices", letter.lower() + ":"))

    def screenshot(self, path):
        env = {"PATH": "/usr/bin:/bin", "DISPLAY": self.display}
        rc = subprocess.call(["import", "-window", "root", path], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.log("screenshot %s -> %d" % (path, rc))


# Files of a prefix that Wine only reads: a copy of the prefix links them
# rather than copying them (most of its 600 MB). Everything else (the
# registry, the .ini files, the folders) is copied, so that nothing a run
# writes reaches the template or another run's prefix.
READ_ONLY_SUFFIXES = (".dll", ".exe", ".drv", ".sys", ".acm", ".ocx", ".cpl", ".tlb", ".ax",
                      ".ds", ".vxd", ".msstyles", ".mui", ".nls", ".ttf", ".fon")


def link_or_copy(source, target):
    try:
        os.link(source, target)
    except OSError:
        shutil.copy2(source, target)


def copy_prefix(template, prefix):
    def copy(source, target):
        if source.lower().endswith(READ_ONLY_SUFFIXES):
            link_or_copy(source, target)
        else:
            shutil.copy2(source, target)
    shutil.copytree(template, prefix, symlinks=True, copy_function=copy)


def end_with_parent():
    """In a child before exec: receive SIGTERM when the runner ends."""
    PR_SET_PDEATHSIG = 1
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)


def kill(proc):
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait()


# --- one scenario -------------------------------------------------------------

class Scenario:
    """The state and the checks of one scenario."""

    def __init__(self, harness, name):
        self.h = harness
        self.wine = harness.wine
        self.name = name
        self.failures = []
        self.processes = []
        self.skipped = None

    # checks
    def expect(self, condition, message):
        if not condition:
            self.failures.append(message)
            self.h.log("  FAILED: " + message)
        return condition

    def skip(self, reason):
        """This machine cannot run the scenario: it is reported as skipped,
        not passed."""
        self.skipped = reason
        self.h.log("  SKIPPED: " + reason)

    def expect_equal(self, actual, expected, what):
        return self.expect(actual == expected, "%s: %r, expected %r" % (what, actual, expected))

    # driver
    def drive(self, *args, timeout=60):
        return self.wine.run(["wine", self.h.driver] + [str(a) for a in args], timeout=timeout)

    def text(self, control):
        rc, out = self.drive("text", CAPTION, control)
        return out[:-1] if rc == 0 and out.endswith("\n") else None

    def progress(self):
        rc, out = self.drive("progress", CAPTION, BAR)
        words = out.split()
        if rc != 0 or len(words) != 6:
            return None
        return {"pos": int(words[1]), "min": int(words[3]), "max": int(words[5])}

    def wait_for_dialog(self, ms=20000):
        rc, _ = self.drive("wait", CAPTION, ms, timeout=ms / 1000 + 30)
        return self.expect(rc == 0, "the %r dialog did not appear" % CAPTION)

    def wait_for_ok(self, ms=60000):
        rc, out = self.drive("wait-text", CAPTION, BUTTON, "OK", ms, timeout=ms / 1000 + 30)
        return self.expect(rc == 0, "the button did not turn to OK (%s)" % out.strip())

    # folders and programs
    def game_folder(self):
        folder = os.path.join(self.wine.drive_c, "Games", self.name)
        if os.path.exists(folder):
            shutil.rmtree(folder)
        os.makedirs(folder)
        return folder

    def start_updater(self, variant, game, answer=True):
        """Starts an updater with the game registered in `game`; with
        `answer`, waits for the question about that folder and says Yes."""
        self.wine.reg_add(GAME_KEY, "DisplayDevice", self.wine.windows_path(game))
        exe = self.h.updaters[variant]
        proc = self.wine.popen(["wine", exe], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        self.processes.append(proc)
        if answer:
            self.answer_question(game)
        return proc

    def answer_question(self, game):
        rc, _ = self.drive("wait", QUESTION, 20000)
        if not self.expect(rc == 0, "the question %r did not appear" % QUESTION):
            return
        rc, out = self.drive("text", QUESTION, QUESTION_TEXT)
        self.expect_equal(out.rstrip("\n"),
                          "Is the game installed here: " + self.wine.windows_path(game),
                          "the question")
        self.drive("click", QUESTION, YES)

    def expect_exit_zero(self, proc, seconds=20):
        try:
            rc = proc.wait(seconds)
        except subprocess.TimeoutExpired:
            self.expect(False, "the updater did not end within %d s" % seconds)
            return
        self.expect_equal(rc, 0, "exit status")

    def screenshot_path(self, suffix=""):
        return os.path.join(self.h.screenshots, self.name + suffix + ".png")

    def use_window_manager(self):
        """Runs this scenario's windows under a window manager (openbox):
        call first, before any window opens. Needed wherever focus or keys
        matter; the window manager ends with the scenario."""
        self.wine.start_window_manager()

    def keys(self, *names):
        """Key presses on the focused window (needs use_window_manager)."""
        self.wine.keys(*names)

    def focused(self, caption, ms=5000):
        """True once the window with this caption is the foreground window
        for Windows and the active one for the window manager, so that it
        is on top and its controls receive the keys (waits up to `ms`)."""
        rc, out = self.drive("foreground", caption, ms, timeout=ms / 1000 + 30)
        if not self.expect(rc == 0, "%r is not in the foreground (%s)" % (caption, out.strip())):
            return False
        deadline = time.time() + ms / 1000
        active = self.wine.active_window_name()
        while active != caption and time.time() < deadline:
            time.sleep(0.05)
            active = self.wine.active_window_name()
        return self.expect(active == caption, "the window manager holds %r active, not %r"
                           % (active, caption))

    def screenshot(self, suffix=""):
        self.wine.screenshot(self.screenshot_path(suffix))

    def cleanup(self):
        for proc in self.processes:
            kill(proc)
        self.drive("gone", CAPTION, 5000)
        self.drive("gone", QUESTION, 5000)
        # A copy still ending keeps its running-copy marker a moment; the
        # next scenario's updater would take it for a running copy and end.
        self.drive("gone-class", HOLDER_CLASS, 10000)
        self.wine.stop_window_manager()


class LineReader:
    """Reads the lines that a background process prints, with a time limit."""

    def __init__(self, proc):
        self.proc = proc
        self.buffer = b""

    def line(self, seconds):
        deadline = time.time() + seconds
        while b"\n" not in self.buffer:
            left = deadline - time.time()
            if left <= 0 or not select.select([self.proc.stdout], [], [], left)[0]:
                return None
            chunk = os.read(self.proc.stdout.fileno(), 256)
            if not chunk:
                return None
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode("latin-1").strip()


# --- the run ---------------------------------------------------------------------

class Harness:
    def __init__(self, args, wine, log):
        self.wine = wine
        self.log = log
        self.screenshots = os.path.join(args.out, "screenshots")
        self.trees = dict(args.tree)
        try:
            self.archives = {name: read_archive(path) for name, path in args.archive}
            self.archive_files = dict(args.archive)
        except ArchiveError as error:
            raise HarnessError(str(error))
        self.updater_files = dict(args.updater)
        self.vhpack_exe = args.vhpack_exe
        self.driver_file = args.driver
        self.driver = None
        self.updaters = {}

    def install(self):
        """Puts the driver and the updaters into the prefix: linked where
        the file system allows (Wine only reads them; the large updater is
        160 MB), copied otherwise."""
        bin_dir = os.path.join(self.wine.drive_c, "vhtest")
        os.makedirs(bin_dir)
        link_or_copy(self.driver_file, os.path.join(bin_dir, "driver.exe"))
        self.driver = "C:\\vhtest\\driver.exe"
        for name, path in self.updater_files.items():
            os.makedirs(os.path.join(bin_dir, name))
            link_or_copy(path, os.path.join(bin_dir, name, "VHUpdater.exe"))
            self.updaters[name] = "C:\\vhtest\\%s\\VHUpdater.exe" % name
        # The folders are the user's; the linked files stay the build's own
        # (readable by all).
        for folder in [bin_dir] + [os.path.join(bin_dir, name) for name in self.updater_files]:
            self.wine.own_folder(folder)



def start_watchdog(root, user, keep):
    """A process outside the runner's process tree that cleans up (wineserver
    -k, then the temporary folder) if the runner ends without doing so,
    killed by a time limit for instance. Told "done" when all is clean."""
    args = [sys.executable, os.path.abspath(__file__), "--watch", root, str(user[0]),
            str(user[1])] + (["keep"] if keep else [])
    watchdog = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
    watchdog.wait()  # the first of its two processes ends at once
    return watchdog.stdin


def watch(argv):
    root, uid, gid = argv[0], int(argv[1]), int(argv[2])
    if os.fork() != 0:
        os._exit(0)
    told = sys.stdin.buffer.read()  # until the runner ends, one way or another
    if told.strip() == b"done":
        return 0
    Wine(root, (uid, gid), lambda line: None).stop()
    if "keep" not in argv[3:]:
        shutil.rmtree(root, ignore_errors=True)
    return 0


def missing_tools():
    return [t for t in ("wine", "wineboot", "wineserver", "Xvfb", "import", "openbox",
                        "xdotool", "xprop")
            if shutil.which(t) is None]


def wine_user():
    """Root ignores read-only files; Wine then runs as an ordinary user."""
    if os.geteuid() != 0:
        return os.geteuid(), os.getegid()
    nobody = pwd.getpwnam("nobody")
    return nobody.pw_uid, nobody.pw_gid


def run_scenarios(harness, selected, started):
    failed = 0
    for name, body in selected:
        if time.time() - started > BUDGET_SECONDS:
            print("FAIL %-34s not run: the run took longer than %d s" % (name, BUDGET_SECONDS))
            failed += 1
            continue
        s = Scenario(harness, name)
        for old in (name + ".png", name + "-failed.png"):
            if os.path.exists(os.path.join(harness.screenshots, old)):
                os.remove(os.path.join(harness.screenshots, old))
        harness.log("=== %s" % name)
        start = time.time()
        try:
            body(s)
        except (HarnessError, OSError, ValueError, subprocess.SubprocessError) as error:
            s.failures.append("harness: %s: %s" % (type(error).__name__, error))
        finally:
            if s.failures:
                s.screenshot("-failed")
            try:
                s.cleanup()
            except (HarnessError, OSError) as error:
                s.failures.append("cleanup: %s" % error)
        verdict = "FAIL" if s.failures else ("SKIP" if s.skipped else "PASS")
        print("%s %-34s %5.1f s" % (verdict, name, time.time() - start), flush=True)
        if s.skipped and not s.failures:
            print("       " + s.skipped, flush=True)
        for failure in s.failures:
            print("       " + failure, flush=True)
        failed += bool(s.failures)
    return failed


if __name__ == "__main__":
    # The watchdog started by start_watchdog.
    if sys.argv[1:2] == ["--watch"]:
        sys.exit(watch(sys.argv[2:]))
