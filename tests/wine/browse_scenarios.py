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
QUESTION_TEXT, NO = 65535, 7  # the message box's text and its No button
BROWSER = "Select the location of the game"
OK, CANCEL, TREE, EDIT = 1, 2, 1013, 1014
PROGRESS, PROGRESS_BUTTON = "Update", 2
TRACE = b'OutputDebugStringA "Okay"'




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

    def start(self):
        """Registers the asked folder in upper case, starts the updater and
        declines the question. True once the browser is open."""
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
        s.drive("click", QUESTION, NO)
        rc, _ = s.drive("wait", BROWSER, 20000)
        return s.expect(rc == 0, "the browser %r did not appear" % BROWSER)

    def traces(self):
        with open(self.trace_file, "rb") as f:
            return f.read().count(TRACE)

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
    s.drive("click", BROWSER, OK)
    rc, _ = s.drive("wait", PROGRESS, 20000)
    if not s.expect(rc == 0, "the %r dialog did not appear" % PROGRESS):
        return
    rc, out = s.drive("wait-text", PROGRESS, PROGRESS_BUTTON, "OK", 60000, timeout=90)
    if not s.expect(rc == 0, "the update did not end (%s)" % out.strip()):
        return
    s.drive("click", PROGRESS, PROGRESS_BUTTON)
    s.expect_exit_zero(b.proc)
    got, want = snapshot(target), snapshot(s.h.trees["complete"])
    s.expect_equal(sorted(got), sorted(want), "files and folders in the typed folder")
    for path in sorted(set(got) & set(want)):
        s.expect(got[path] == want[path], "%s differs from its source" % path)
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


BROWSE_SCENARIOS = [
    ("browser-opens-at-declined-folder", scenario_browser_opens_at_declined_folder),
    ("browser-typed-folder", scenario_browser_typed_folder),
    ("browser-closed", scenario_browser_closed),
]
