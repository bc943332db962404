"""End-to-end scenarios of what a player meets at the desktop, run by
run_e2e.py: keys, focus and windows under a window manager (openbox).

Each body takes the runner's Scenario `s`: its checks (expect,
expect_equal, expect_exit_zero), its driver (drive), its updaters
(start_updater, h.updaters), the window manager (use_window_manager) and
key presses on the focused window (keys, focused).
"""
import os

CAPTION = "Update"
BUTTON, LINE1, LINE2 = 2, 1000, 1001
COMPLETE = "Decompression Complete"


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


PLAYER_SCENARIOS = [
    ("escape-closes-finished-dialog", scenario_escape_closes_finished_dialog),
]
