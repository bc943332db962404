"""End-to-end scenarios of the folder browser, run by run_e2e.py.

The game is registered in a folder without its executable, so the updater
asks about it; the player says No and the folder browser opens there. Each
scenario body takes the runner's Scenario `s` and uses its checks
(expect, expect_equal, expect_exit_zero), its driver (drive), its folders
(game_folder, wine) and its updaters (h.updaters, h.trees).
"""
import os
import subprocess

from tree_snapshot import snapshot

GAME_KEY = r"HKLM\SOFTWARE\Orvessa\Varnholt"
QUESTION = '"Varnholt" Updater'
QUESTION_TEXT, YES, NO = 65535, 6, 7  # the message box's text and buttons
NOTICE_OK = 1
NO_GAME = "Varnholt.exe is not in this folder:\n\n%s\n\nInstall the update here anyway?"
MISSING = "This folder does not exist:\n\n%s"
BROWSER = "Select the location of the game"
OK, CANCEL, TREE, EDIT = 1, 2, 1013, 1014
PROGRESS, PROGRESS_BUTTON = "Update", 2
TRACE = b'OutputDebugStringA "Okay"'




def drives_with_buttons(s, shot):
    """(with a button, all) of the tree's drive items, as the screenshot
    `shot` shows them. Left of each label stand the folder image (16
    pixels and a gap) and, further left, the expand button: a square box
    with a sign in it, far more dark pixels than the dotted line drawn
    there without one."""
    rc, out = s.drive("root-rects", BROWSER, TREE)
    rects = [[int(v) for v in line.split()] for line in out.splitlines() if line.strip()]
    with_button = 0
    for left, top, right, bottom in rects:
        x = left - 16 - 4 - 16
        crop = subprocess.run(["convert", shot, "-crop", "16x%d+%d+%d" % (bottom - top, x, top),
                               "-colorspace", "Gray", "-threshold", "75%", "-negate",
                               "-format", "%[fx:mean*w*h]", "info:"],
                              capture_output=True, text=True)
        dark = float(crop.stdout or 0)
        s.h.log("  drive item at %d,%d: %.0f dark pixels left of its image" % (left, top, dark))
        with_button += dark > 20
    return with_button, len(rects)


class Browsing:
    """A game folder with the folder that the question asks about, below a
    hidden folder, and the updater started with its debugger output kept."""

    def __init__(self, s, extra_folders=()):
        self.s = s
        self.game = s.game_folder()
        self.asked = os.path.join(self.game, "Hidden Place", "Varnholt")
        os.makedirs(self.asked)
        for name in extra_folders:
            os.makedirs(os.path.join(self.game, name))
        s.wine.own(self.game)
        self.asked_windows = s.wine.windows_path(self.asked)
        hidden = s.wine.windows_path(os.path.dirname(self.asked))
        s.wine.run(["wine", "attrib", "+h", hidden])
        rc, out = s.wine.run(["wine", "attrib", hidden])
        s.expect(rc == 0 and "H" in out[:out.find(hidden)].split(),
                 "%s is not hidden (%s)" % (hidden, out.strip()))
        self.before = snapshot(self.game)
        self.trace_file = os.path.join(s.wine.root, s.name + ".debug")
        self.proc = None

    def start(self, shot=None):
        """Registers the asked folder in upper case, starts the updater and
        declines the question (after a screenshot with the suffix `shot`,
        if given). True once the browser is open."""
        s = self.s
        s.wine.reg_add(GAME_KEY, "DisplayDevice", self.asked_windows.upper())
        with open(self.trace_file, "wb") as trace:
            self.proc = s.wine.popen(["env", "WINEDEBUG=warn+debugstr", "wine",
                                      s.h.updaters["complete"]],
                                     stdout=subprocess.DEVNULL, stderr=trace)
        s.processes.append(self.proc)
        rc, _ = s.drive("wait", QUESTION, 20000)
        if not s.expect(rc == 0, "the question %r did not appear" % QUESTION):
            return False
        rc, out = s.drive("text", QUESTION, QUESTION_TEXT)
        s.expect_equal(out.rstrip("\n"),
                       "Is the game installed here: " + self.asked_windows.upper(),
                       "the question")
        if shot is not None:
            s.screenshot("-" + shot)
        s.drive("click", QUESTION, NO)
        rc, _ = s.drive("wait", BROWSER, 20000)
        return s.expect(rc == 0, "the browser %r did not appear" % BROWSER)

    def traces(self):
        with open(self.trace_file, "rb") as f:
            return f.read().count(TRACE)

    def press_ok(self):
        """OK, posted: the browser may answer it with a message box of its
        own, which a sent click would wait for."""
        self.s.drive("command", BROWSER, OK)

    def asked_no_game(self, folder):
        """The question about a folder without the game's executable comes
        up, with No as its default button."""
        s = self.s
        rc, out = s.drive("wait-text", QUESTION, QUESTION_TEXT, NO_GAME % folder, 20000,
                          timeout=50)
        if not s.expect(rc == 0, "the question about %s did not come (%s)" % (folder, out.strip())):
            return False
        s.expect_equal(s.drive("default", QUESTION)[1].strip(), str(NO), "the default button")
        return True

    def update_completes(self):
        s = self.s
        rc, _ = s.drive("wait", PROGRESS, 20000)
        if not s.expect(rc == 0, "the %r dialog did not appear" % PROGRESS):
            return False
        rc, out = s.drive("wait-text", PROGRESS, PROGRESS_BUTTON, "OK", 60000, timeout=90)
        if not s.expect(rc == 0, "the update did not end (%s)" % out.strip()):
            return False
        s.drive("click", PROGRESS, PROGRESS_BUTTON)
        s.expect_exit_zero(self.proc)
        return True

    def expect_update_in(self, folder):
        got, want = snapshot(folder), snapshot(self.s.h.trees["complete"])
        self.s.expect_equal(sorted(got), sorted(want), "files and folders in %s" % folder)
        for path in sorted(set(got) & set(want)):
            self.s.expect(got[path] == want[path], "%s differs from its source" % path)

    def expect_nothing_written(self):
        self.s.expect_equal(sorted(snapshot(self.game)), sorted(self.before),
                            "files and folders in the game folder")


def scenario_browser_opens_at_declined_folder(s):
    """The browser opens where the question asked, that folder selected and
    its path in the edit box in the case of the folders' names; Cancel then
    ends the updater with 0 and nothing written."""
    b = Browsing(s)
    if not b.start():
        return
    rc, out = s.drive("rect", BROWSER)
    s.expect_equal(out.split()[:2] if rc == 0 else None, ["100", "50"],
                   "the browser's top-left corner")
    s.expect_equal(s.drive("text", BROWSER, EDIT)[1].rstrip("\n"),
                   b.asked_windows + "\\", "the edit box")
    s.expect_equal(s.drive("tree-path", BROWSER, TREE)[1].rstrip("\n"),
                   b.asked_windows, "the selected item")
    s.screenshot()
    # C: is the prefix's one drive: its item shows its expand button.
    s.expect_equal(drives_with_buttons(s, s.screenshot_path()), (1, 1),
                   "drive items with an expand button, of all")
    s.drive("click", BROWSER, CANCEL)
    s.expect_exit_zero(b.proc)
    b.expect_nothing_written()
    s.expect_equal(b.traces(), 1, "debugger traces \"Okay\"")


def scenario_browser_typed_folder(s):
    """A folder typed into the edit box and OK: the update goes there."""
    b = Browsing(s, extra_folders=["Typed Target"])
    if not b.start():
        return
    target = os.path.join(b.game, "Typed Target")
    s.drive("set-text", BROWSER, EDIT, s.wine.windows_path(target))
    b.press_ok()
    # The typed folder holds no game: install there anyway.
    if not b.asked_no_game(s.wine.windows_path(target)):
        return
    s.drive("click", QUESTION, YES)
    if not b.update_completes():
        return
    b.expect_update_in(target)
    s.expect_equal(snapshot(b.asked), {}, "the folder asked about")


def scenario_browser_closed(s):
    """The close box ends the updater with 0 and nothing written."""
    b = Browsing(s)
    if not b.start():
        return
    s.drive("set-text", BROWSER, EDIT, s.wine.windows_path(b.game))
    s.drive("close", BROWSER)
    s.expect_exit_zero(b.proc)
    b.expect_nothing_written()


def scenario_browser_folder_without_game(s):
    """OK on the folder asked about, which does not hold the game: a
    question with No as its default; No goes back to the browser, nothing
    written; OK and Yes then install the update there, asked once."""
    b = Browsing(s)
    if not b.start():
        return
    b.press_ok()
    if not b.asked_no_game(b.asked_windows + "\\"):
        return
    s.screenshot("-question")
    s.drive("click", QUESTION, NO)
    s.expect_equal(s.drive("gone", QUESTION, 5000)[0], 0, "the question closed")
    s.expect_equal(s.drive("count", BROWSER)[1].strip(), "1", "browsers open after No")
    s.expect_equal(s.drive("text", BROWSER, EDIT)[1].rstrip("\n"),
                   b.asked_windows + "\\", "the edit box after No")
    b.expect_nothing_written()
    b.press_ok()
    if not b.asked_no_game(b.asked_windows + "\\"):
        return
    s.drive("click", QUESTION, YES)
    if b.update_completes():
        b.expect_update_in(b.asked)


def scenario_browser_missing_folder(s):
    """A typed folder that does not exist: the player is told so and the
    browser stays open with the text as typed; Cancel then ends the updater
    with 0 and nothing written."""
    b = Browsing(s)
    if not b.start():
        return
    missing = s.wine.windows_path(os.path.join(b.game, "No Such Folder"))
    s.drive("set-text", BROWSER, EDIT, missing)
    b.press_ok()
    rc, out = s.drive("wait-text", QUESTION, QUESTION_TEXT, MISSING % missing, 20000,
                      timeout=50)
    if not s.expect(rc == 0, "no message about the missing folder (%s)" % out.strip()):
        return
    s.screenshot("-message")
    s.drive("click", QUESTION, NOTICE_OK)
    s.expect_equal(s.drive("gone", QUESTION, 5000)[0], 0, "the message closed")
    s.expect_equal(s.drive("count", BROWSER)[1].strip(), "1", "browsers open after the message")
    s.expect_equal(s.drive("text", BROWSER, EDIT)[1].rstrip("\n"), missing,
                   "the edit box after the message")
    s.drive("click", BROWSER, CANCEL)
    s.expect_exit_zero(b.proc)
    b.expect_nothing_written()


BROWSE_SCENARIOS = [
    ("browser-opens-at-declined-folder", scenario_browser_opens_at_declined_folder),
    ("browser-typed-folder", scenario_browser_typed_folder),
    ("browser-closed", scenario_browser_closed),
    ("browser-folder-without-game", scenario_browser_folder_without_game),
    ("browser-missing-folder", scenario_browser_missing_folder),
]
