"""End-to-end scenarios of the checks made before an update writes
anything, run by run_e2e.py: a running game (its executable held by a
running program of that name), and a game drive with too little room (a
small tmpfs mounted as drive D:, when this machine lets the runner mount
one). Each body takes the runner's Scenario `s` and uses its checks, its
driver, its folders and its updaters.
"""
import os
import shutil
import subprocess
import time

from tree_snapshot import snapshot

GAME_KEY = r"HKLM\SOFTWARE\Orvessa\Varnholt"
MESSAGE = '"Varnholt" Updater'
MESSAGE_TEXT, YES, RETRY, CANCEL = 65535, 6, 4, 2
ASKED = "Is the game installed here: "
PROGRESS, PROGRESS_BUTTON = "Update", 2
GAME_RUNNING = ("Varnholt.exe is in use: the game seems to be running.\n\n"
                "Close the game, then press Retry. Cancel installs nothing.")
NO_ROOM = ("There is not enough free space for the update on the game's drive.\n\n"
           "Needed: %s\nFree: %s\n\nMake room, then press Retry. Cancel installs nothing.")
GAME_WINDOW = "Varnholt Game"
UNIT = 4096


def size_text(count, up):
    """A byte count as the updater shows it, rounded up or down."""
    def scale(value, shift):
        whole, rest = value >> shift, value & ((1 << shift) - 1)
        return whole + (1 if up and rest else 0)
    if count < 1 << 20:
        return "%d kB" % scale(count, 10)
    tenths = scale(count * 10, 20)
    return "%d.%d MB" % (tenths // 10, tenths % 10)


def room_needed(entries):
    """The most the update adds to a drive while it goes into a folder
    without any of its files, in whole 4 KiB units: all of its files."""
    return sum((size + UNIT - 1) // UNIT * UNIT for _, size in entries if size > 0)


def wait_message(s, text, ms=20000):
    """Waits for a message box of the updater that says `text`."""
    s.drive("wait", MESSAGE, ms, timeout=ms / 1000 + 30)
    rc, out = s.drive("wait-text", MESSAGE, MESSAGE_TEXT, text, ms, timeout=ms / 1000 + 30)
    return s.expect(rc == 0, "the message %r did not come (last: %r)" % (text, out.strip()))


def answer_question(s, folder):
    """Says Yes to the question about the registered `folder`."""
    if not wait_message(s, ASKED + folder):
        return False
    s.drive("click", MESSAGE, YES)
    return True


def update_completes(s, proc, folder, *kept):
    rc, _ = s.drive("wait", PROGRESS, 20000)
    if not s.expect(rc == 0, "the %r dialog did not appear" % PROGRESS):
        return
    rc, out = s.drive("wait-text", PROGRESS, PROGRESS_BUTTON, "OK", 60000, timeout=90)
    if not s.expect(rc == 0, "the update did not end (%s)" % out.strip()):
        return
    s.drive("click", PROGRESS, PROGRESS_BUTTON)
    s.expect_exit_zero(proc)
    got, want = snapshot(folder), snapshot(s.h.trees["complete"])
    want.update(dict(kept))
    s.expect_equal(sorted(got), sorted(want), "files and folders in %s" % folder)
    for path in sorted(set(got) & set(want)):
        s.expect(got[path] == want[path], "%s differs from what it should hold" % path)


def scenario_game_running(s):
    """The game folder's Varnholt.exe is running: before anything is written
    the player is told so, with Retry (the default) and Cancel; Retry while
    it runs tells it again; once the game has ended, Retry installs the
    update, the game's executable untouched."""
    game = s.game_folder()
    shutil.copy(s.h.driver_file, os.path.join(game, "Varnholt.exe"))
    with open(os.path.join(game, "Varnholt.exe"), "rb") as f:
        game_exe = f.read()
    s.wine.own(game)
    exe = s.wine.windows_path(os.path.join(game, "Varnholt.exe"))
    running = s.wine.popen(["wine", exe, "hold-class", "VH Game", GAME_WINDOW, "60000"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    s.processes.append(running)
    rc, _ = s.drive("wait", GAME_WINDOW, 20000)
    if not s.expect(rc == 0, "the game did not start"):
        return
    proc = s.start_updater("complete", game)
    if not wait_message(s, GAME_RUNNING):
        return
    s.expect_equal(s.drive("default", MESSAGE)[1].strip(), str(RETRY), "the default button")
    s.screenshot("-message")
    s.expect_equal(sorted(snapshot(game)), ["Varnholt.exe"], "the game folder before Retry")
    s.drive("click", MESSAGE, RETRY)
    time.sleep(0.5)
    if not wait_message(s, GAME_RUNNING):
        return
    s.drive("close", GAME_WINDOW)
    try:
        running.wait(20)
    except subprocess.TimeoutExpired:
        s.expect(False, "the game did not end")
        return
    s.drive("click", MESSAGE, RETRY)
    update_completes(s, proc, game, ("Varnholt.exe", game_exe))


class SmallDrive:
    """A tmpfs of `size` mounted as drive D:, owned by the user Wine runs
    as; unmounted and unlinked at the end. `mounted` is False where this
    machine does not let the runner mount one."""

    def __init__(self, s, size):
        self.s = s
        self.folder = os.path.join(s.wine.root, "small-drive")
        self.link = os.path.join(s.wine.prefix, "dosdevices", "d:")
        self.size = size
        self.mounted = False

    def mount_options(self, size):
        return "size=%s,uid=%d,gid=%d,mode=0755" % (size, self.s.wine.uid, self.s.wine.gid)

    def __enter__(self):
        os.makedirs(self.folder, exist_ok=True)
        rc = subprocess.call(["mount", "-t", "tmpfs", "-o", self.mount_options(self.size),
                              "tmpfs", self.folder],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.mounted = rc == 0
        if self.mounted:
            os.symlink(self.folder, self.link)
        return self

    def grow(self, size):
        return subprocess.call(["mount", "-o", "remount," + self.mount_options(size),
                                self.folder]) == 0

    def free(self):
        status = os.statvfs(self.folder)
        return status.f_bavail * status.f_frsize

    def __exit__(self, *_):
        if os.path.lexists(self.link):
            os.remove(self.link)
        if self.mounted and subprocess.call(["umount", self.folder]) != 0:
            # Still in use by a program that is ending: detached now, gone
            # once it has ended.
            subprocess.call(["umount", "-l", self.folder])


def scenario_drive_without_room(s):
    """The game's drive D: has 256 kB free; the update needs more. Before
    anything is written the player is told how much is needed and free,
    with Retry and Cancel. Cancel ends the updater with 0 and the game
    folder as it was; in a second run, Retry once the drive has grown
    installs the update."""
    with SmallDrive(s, "256k") as drive:
        if not drive.mounted:
            s.skip("this machine does not let the runner mount a tmpfs")
            return
        game = os.path.join(drive.folder, "Game")
        os.makedirs(game)
        s.wine.own(game)
        s.wine.reg_add(GAME_KEY, "DisplayDevice", r"D:\Game")
        needed = room_needed(s.h.archives["complete"][1])
        for attempt in ("cancel", "retry"):
            text = NO_ROOM % (size_text(needed, True), size_text(drive.free(), False))
            proc = s.wine.popen(["wine", s.h.updaters["complete"]], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
            s.processes.append(proc)
            if not answer_question(s, r"D:\Game") or not wait_message(s, text):
                return
            s.expect_equal(sorted(snapshot(game)), [], "the game folder at the message")
            if attempt == "cancel":
                s.screenshot("-message")
                s.drive("click", MESSAGE, CANCEL)
                s.expect_exit_zero(proc)
                s.expect_equal(sorted(snapshot(game)), [], "the game folder after Cancel")
                s.expect_equal(s.drive("count", PROGRESS)[1].strip(), "0", "progress dialogs")
                continue
            if not s.expect(drive.grow("8m"), "the drive could not be grown"):
                return
            s.drive("click", MESSAGE, RETRY)
            update_completes(s, proc, game)


INSTALL_CHECK_SCENARIOS = [
    ("game-running", scenario_game_running),
    ("drive-without-room", scenario_drive_without_room),
]
