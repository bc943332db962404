"""End-to-end scenarios of what a player meets at the desktop, run by
run_e2e.py: keys, focus and windows under a window manager (openbox).

Each body takes the runner's Scenario `s`: its checks (expect,
expect_equal, expect_exit_zero), its driver (drive), its updaters
(start_updater, h.updaters), the window manager (use_window_manager) and
key presses on the focused window (keys, focused).
"""
import os
import subprocess
import time

import locate_scenarios as locate

CAPTION = "Update"
BUTTON, LINE1, LINE2, BAR = 2, 1000, 1001, 1002
COMPLETE = "Decompression Complete"
NOTEPAD = "Untitled - Notepad"
REFERENCE = "VH Icon Reference"


def finished_update(s, variant="complete"):
    """Runs an update under the window manager to its end; the process, or
    None when the dialog did not get there with the keyboard focus."""
    s.use_window_manager()
    game = s.game_folder()
    s.wine.own(game)
    proc = s.start_updater(variant, game)
    if not s.wait_for_dialog() or not s.wait_for_ok():
        return None
    s.expect_equal(s.text(LINE1), COMPLETE, "status line 1")
    if not s.focused(CAPTION):
        return None
    return proc


def scenario_escape_closes_finished_dialog(s):
    """Under a window manager the finished dialog has the focus, and the
    Escape key ends it as its OK button does."""
    proc = finished_update(s)
    if proc is None:
        return
    s.screenshot()
    s.keys("Escape")
    s.expect_exit_zero(proc)


def scenario_enter_closes_finished_dialog(s):
    """The Enter key on the finished dialog, whose only button "OK" has the
    focus, ends it."""
    proc = finished_update(s)
    if proc is None:
        return
    s.screenshot()
    s.keys("Return")
    s.expect_exit_zero(proc)


def scenario_enter_while_running_does_not_cancel(s):
    """Enter while the work runs neither stops it nor ends the dialog: the
    update completes."""
    s.use_window_manager()
    game = s.game_folder()
    s.wine.own(game)
    proc = s.start_updater("large", game)
    if not s.wait_for_dialog() or not s.focused(CAPTION):
        return
    s.keys("Return")
    if not s.wait_for_ok(120000):
        return
    s.expect_equal(s.text(LINE1), COMPLETE, "status line 1")
    s.drive("click", CAPTION, BUTTON)
    s.expect_exit_zero(proc)


def scenario_progress_follows_update(s):
    """While the extraction thread posts its progress, the dialog's thread
    answers at once: a reader sees the bar move several times, never back,
    up to its upper bound, with the texts as before. The bar shows a new
    position at most every 200 ms, and the large update runs for a second
    or two: besides the first position read and the last, at least three
    others must be seen."""
    game = s.game_folder()
    s.wine.own(game)
    proc = s.start_updater("large", game)
    if not s.wait_for_dialog():
        return
    rc, out = s.drive("watch-progress", CAPTION, BAR, 120000, timeout=150)
    words = out.split()
    s.expect(rc == 0 and len(words) == 8, "the bar did not reach its end (%s)" % out.strip())
    if len(words) == 8:
        s.expect(int(words[1]) >= 5, "the bar showed only %s different positions, "
                 "the first and the last among them" % words[1])
        s.expect_equal(words[3], "0", "the bar went back")
        s.expect_equal(words[5], words[7], "the last position against the upper bound")
    if not s.wait_for_ok():
        return
    table_size, entries = s.h.archives["large"]
    total = table_size + sum(size for _, size in entries if size >= 0)
    s.expect_equal(s.text(LINE1), COMPLETE, "status line 1")
    s.expect_equal(s.text(LINE2), "%dkB decompressed." % (total // 1024), "status line 2")
    s.screenshot()
    s.drive("click", CAPTION, BUTTON)
    s.expect_exit_zero(proc)


def expect_in_place(s):
    """The dialog is where it placed itself on opening."""
    rc, out = s.drive("rect", CAPTION)
    s.expect_equal(out.split()[:2] if rc == 0 else None, ["100", "50"],
                   "the dialog's top-left corner")


def second_start(s, game):
    """Starts a second copy, which ends at once with 0 and writes nothing."""
    second_game = game + " second"
    os.makedirs(second_game, exist_ok=True)
    s.wine.own(second_game)
    second = s.start_updater("second", second_game, answer=False)
    s.expect_exit_zero(second)
    s.expect_equal(os.listdir(second_game), [], "files in the second copy's folder")


def scenario_second_start_restores_minimised_copy(s):
    """The first copy's dialog minimised: a second start brings it back,
    restored and in the foreground."""
    proc = finished_update(s)
    if proc is None:
        return
    rc, out = s.drive("minimize", CAPTION)
    if not s.expect(rc == 0, "the dialog could not be minimised (%s)" % out.strip()):
        return
    second_start(s, os.path.join(s.wine.drive_c, "Games", s.name))
    rc, out = s.drive("iconic", CAPTION)
    s.expect_equal(out.strip(), "0", "the dialog is minimised")
    s.focused(CAPTION)
    expect_in_place(s)
    s.screenshot()
    s.keys("Return")
    s.expect_exit_zero(proc)


def scenario_second_start_raises_covered_copy(s):
    """The first copy's dialog covered by another program's window that has
    the focus: a second start brings the dialog to the foreground."""
    proc = finished_update(s)
    if proc is None:
        return
    cover = s.wine.popen(["wine", "notepad"], stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    s.processes.append(cover)
    if not s.focused(NOTEPAD, 20000):
        return
    s.screenshot("-covered")
    second_start(s, os.path.join(s.wine.drive_c, "Games", s.name))
    s.focused(CAPTION)
    expect_in_place(s)
    s.screenshot()
    s.keys("Return")
    s.expect_exit_zero(proc)
    s.drive("close", NOTEPAD)


class IconCheck:
    """Compares the icons that windows give the title bar with the generic
    one: that of a window of the driver's, which has no icon of its own."""

    def __init__(self, s):
        self.s = s
        holder = s.wine.popen(["wine", s.h.driver, "hold-class", "VH Icon Class", REFERENCE,
                               "60000"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        s.processes.append(holder)
        self.generic = None
        deadline = time.time() + 20
        while self.generic is None and time.time() < deadline:
            time.sleep(0.1)
            self.generic = s.wine.window_icon(REFERENCE)
        s.expect(self.generic is not None, "the reference window shows no icon")

    def expect_updater_icon(self, caption):
        icon = self.s.wine.window_icon(caption)
        if not self.s.expect(icon is not None, "%r shows no icon" % caption):
            return
        for size in ("32 x 32", "16 x 16"):
            self.s.expect("Icon (%s)" % size in icon, "%r has no %s icon" % (caption, size))
        self.s.expect(icon != self.generic, "%r shows the generic icon" % caption)


def scenario_progress_dialog_shows_updater_icon(s):
    """The progress dialog's title bar shows the updater's icon, large and
    small, not the generic one."""
    s.use_window_manager()
    icons = IconCheck(s)
    proc = finished_update(s)
    if proc is None:
        return
    icons.expect_updater_icon(CAPTION)
    s.screenshot()
    s.keys("Return")
    s.expect_exit_zero(proc)


def scenario_search_and_browser_show_updater_icon(s):
    """The search dialog and the folder browser show the updater's icon;
    nothing is written (the browser is cancelled)."""
    s.use_window_manager()
    icons = IconCheck(s)
    with locate.Location(s) as loc:
        loc.unregister()
        locate.write_files(os.path.join(loc.drive("D"), "Tools"), locate.UPDATER_EXE)
        loc.start()
        if loc.search_ends(locate.NOT_FOUND, "") is None:
            return
        icons.expect_updater_icon(locate.SEARCH)
        s.screenshot("-search")
        s.drive("click", locate.SEARCH, locate.OK)
        if not loc.wait(locate.BROWSER):
            return
        icons.expect_updater_icon(locate.BROWSER)
        s.screenshot("-browser")
        s.drive("click", locate.BROWSER, locate.CANCEL)
        s.expect_exit_zero(loc.proc)
        loc.expect_unchanged()


def scenario_thread_that_cannot_start(s):
    """An updater that can start no worker thread: the dialog says that the
    update is not completely installed and why, offers OK, and nothing is
    written."""
    game = s.game_folder()
    s.wine.own(game)
    proc = s.start_updater("nothread", game)
    if not s.wait_for_dialog() or not s.wait_for_ok():
        return
    s.expect_equal(s.text(LINE1), "The update is not completely installed.", "status line 1")
    s.expect_equal(s.text(LINE2), "The installation could not be started.", "status line 2")
    s.screenshot()
    s.drive("click", CAPTION, BUTTON)
    s.expect_exit_zero(proc)
    s.expect_equal(os.listdir(game), [], "files in the game folder")


PLAYER_SCENARIOS = [
    ("escape-closes-finished-dialog", scenario_escape_closes_finished_dialog),
    ("enter-closes-finished-dialog", scenario_enter_closes_finished_dialog),
    ("enter-while-running-does-not-cancel", scenario_enter_while_running_does_not_cancel),
    ("progress-follows-update", scenario_progress_follows_update),
    ("second-start-restores-minimised-copy", scenario_second_start_restores_minimised_copy),
    ("second-start-raises-covered-copy", scenario_second_start_raises_covered_copy),
    ("progress-dialog-shows-updater-icon", scenario_progress_dialog_shows_updater_icon),
    ("search-and-browser-show-updater-icon", scenario_search_and_browser_show_updater_icon),
    ("thread-that-cannot-start", scenario_thread_that_cannot_start),
]
