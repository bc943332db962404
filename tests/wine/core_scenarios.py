"""The core end-to-end scenarios, run by run_e2e.py: a whole update, one
stopped by Cancel or a close request (the game folder then as it was), a
running copy or its window already open, and a read-only file in the way
(the player asked to cancel, or to retry once it is writable).
"""
import os
import shutil
import subprocess
import time

from archive_table import decoded_total, unix_name
from e2e_harness import (BAR, BUTTON, CAPTION, HOLDER_CLASS, LINE1, LINE2, QUESTION,
                         LineReader)
from tree_snapshot import own_names, snapshot

INCOMPLETE = "The update is not completely installed."


def expect_final_dialog(s, line1, line2):
    s.expect_equal(s.text(LINE1), line1, "status line 1")
    s.expect_equal(s.text(LINE2), line2, "status line 2")
    s.expect_equal(s.text(BUTTON), "OK", "button text")
    rc, out = s.drive("enabled", CAPTION, BUTTON)
    s.expect_equal(out.strip(), "1", "button enabled")


def expect_placed(s):
    rc, out = s.drive("rect", CAPTION)
    corner = out.split()[:2] if rc == 0 else None
    s.expect_equal(corner, ["100", "50"], "dialog's top-left corner")


def expect_tree(s, game, expected, got=None, when=""):
    """The game folder (or `got`, a snapshot of it) holds exactly
    `expected`: no file more (nor a temporary one left behind), none less,
    each with its bytes."""
    if got is None:
        got = snapshot(game)
    s.expect_equal(sorted(got), sorted(expected), "files and folders in the game folder" + when)
    for path, contents in sorted(expected.items()):
        if path in got and got[path] != contents:
            s.expect(False, "%s does not hold the expected bytes%s" % (path, when))


def scenario_complete(s):
    complete_update(s, "complete")


def complete_update(s, variant):
    """The whole update of `variant` (a copy of the folder "complete")."""
    game = s.game_folder()
    # A file to be replaced (longer than its new contents) and one to be left.
    with open(os.path.join(game, "settings.ini"), "wb") as f:
        f.write(b"stale contents that are longer than the new ones\r\n" * 10)
    with open(os.path.join(game, "keep.me"), "wb") as f:
        f.write(b"not part of the update")
    s.wine.own(game)
    proc = s.start_updater(variant, game)
    if not s.wait_for_dialog():
        return
    expect_placed(s)
    if not s.wait_for_ok():
        return
    total = decoded_total(s.h.archives[variant])
    expect_final_dialog(s, "Decompression Complete", "%dkB decompressed." % (total // 1024))
    s.expect_equal(s.progress(), {"pos": total, "min": 0, "max": total}, "progress bar")
    s.screenshot()
    s.drive("click", CAPTION, BUTTON)
    s.expect_exit_zero(proc)
    expected = snapshot(s.h.trees[variant])
    expected["keep.me"] = b"not part of the update"
    expect_tree(s, game, expected)


def interrupt_large_update(s, interrupt, finish):
    """Runs the large update over an older copy of one of its files (and a
    file it does not know) and sends the `interrupt` driver commands once
    the first file is being staged: the work ends incomplete, the dialog
    stays open until it reads OK, the `finish` command then ends it. The
    staged files are gone and the game folder is, byte for byte, as it was
    before the run."""
    game = s.game_folder()
    os.makedirs(os.path.join(game, "Bulk"))
    with open(os.path.join(game, "Bulk", "part00.bin"), "wb") as f:
        f.write(b"an older part 0 of the bulk data\r\n" * 100)
    with open(os.path.join(game, "keep.me"), "wb") as f:
        f.write(b"not part of the update")
    s.wine.own(game)
    before = snapshot(game)
    proc = s.start_updater("large", game)
    if not s.wait_for_dialog():
        return
    table_size = s.h.archives["large"][0]
    total = decoded_total(s.h.archives["large"])
    rc, out = s.drive("wait-progress", CAPTION, BAR, table_size + 1, 30000, timeout=60)
    if not s.expect(rc == 0, "the first file was not begun (%s)" % out.strip()):
        return
    # While the work runs: the first line says so, the button is Cancel,
    # and the file in work is being staged beside its target.
    s.expect_equal(s.text(LINE1), "Decompressing Files", "status line 1 while running")
    s.expect_equal(s.text(BUTTON), "Cancel", "button text while running")
    staged = own_names(game)
    s.expect(staged != [], "no staged file in the game folder while the update runs")
    for command in interrupt:
        s.drive(*command)
    if not s.wait_for_ok():
        return
    expect_final_dialog(s, INCOMPLETE, "Decompression incomplete")
    # The bar shows where the stop came: past the first file's start, short
    # of its end, so the stop landed part-way through the staging.
    bar = s.progress()
    s.expect(bar is not None and table_size < bar["pos"] < total and bar["max"] == total,
             "progress bar after the stop: %r, expected a position between %d and %d "
             "and the upper bound %d" % (bar, table_size, total, total))
    s.screenshot()
    s.drive(*finish)
    s.expect_exit_zero(proc)
    s.h.log("  staged while running: %s" % ", ".join(staged))
    s.expect_equal(own_names(game), [], "the run's own files left in the game folder")
    s.expect(not os.path.exists(os.path.join(game, "VHUpdate..vhpart")),
             "the run's folder VHUpdate..vhpart is left in the game folder")
    expect_tree(s, game, before)


def scenario_cancel(s):
    # Two presses in one go, so that both land while the work runs; a
    # second press after the work has stopped rightly ends the dialog.
    interrupt_large_update(s, [("click", CAPTION, BUTTON, 2)], ("click", CAPTION, BUTTON))


def scenario_close_request(s):
    close = ("close", CAPTION)
    interrupt_large_update(s, [close], close)


LOCKED = "Data\\locked.dat"
READ_ONLY_QUESTION = ("The file " + LOCKED + " is read-only.\n\n"
                      "Make it writable, then press Retry. Cancel installs nothing.")
RETRY, CANCEL = 4, 2  # the Retry/Cancel message box's buttons
MESSAGE_TEXT = 65535


def read_only_question(s, ms=60000):
    """Waits for a Retry/Cancel question of the updater's (not the one about
    the game folder, which comes before the dialog); its text, or None."""
    deadline = time.time() + ms / 1000
    while time.time() < deadline:
        if s.drive("wait", QUESTION, 1000)[0] == 0:
            rc, out = s.drive("text", QUESTION, MESSAGE_TEXT)
            if rc == 0 and not out.startswith("Is the game installed here"):
                return out[:-1] if out.endswith("\n") else out
        if s.text(BUTTON) == "OK":
            break
    s.expect(False, "no Retry/Cancel question came (the button reads %r)" % s.text(BUTTON))
    return None


def without_own(tree):
    """A snapshot less what lies at or below a name ending in .vhpart."""
    return {path: data for path, data in tree.items()
            if not any(part.lower().endswith(".vhpart") for part in path.split(os.sep))}


def read_only_target(s):
    """Starts the update "readonly" over a folder whose Data\\locked.dat
    (an older version) is read-only, and waits for the question naming it.
    Until it is answered nothing is replaced and the file stays read-only.
    Returns (process, game folder, snapshot before the run), or None."""
    game = s.game_folder()
    os.makedirs(os.path.join(game, "Data"))
    with open(os.path.join(game, unix_name(LOCKED)), "wb") as f:
        f.write(b"old contents of the locked file\r\n")
    with open(os.path.join(game, "keep.me"), "wb") as f:
        f.write(b"not part of the update")
    s.wine.own(game)
    os.chmod(os.path.join(game, unix_name(LOCKED)), 0o444)
    before = snapshot(game)
    proc = s.start_updater("readonly", game)
    if not s.wait_for_dialog():
        return None
    question = read_only_question(s)
    if question is None:
        return None
    s.expect_equal(question, READ_ONLY_QUESTION, "the question")
    s.expect_equal(s.text(BUTTON), "Cancel", "button text while the question is open")
    expect_tree(s, game, before, without_own(snapshot(game)), " while asked")
    expect_mode(s, game, 0o444)
    s.screenshot("-asked")
    return proc, game, before


def expect_mode(s, game, mode):
    got = os.stat(os.path.join(game, unix_name(LOCKED))).st_mode & 0o777
    s.expect_equal(oct(got), oct(mode), "the mode of " + LOCKED)


def scenario_read_only_file(s):
    """A read-only file in the way: the updater asks before it replaces
    anything; after Cancel the folder is as it was, the file still
    read-only, and the dialog names it."""
    started = read_only_target(s)
    if started is None:
        return
    proc, game, before = started
    s.drive("click", QUESTION, CANCEL)
    s.drive("gone", QUESTION, 5000)
    if not s.wait_for_ok():
        return
    expect_final_dialog(s, INCOMPLETE, "Error creating file: " + LOCKED)
    s.screenshot()
    s.drive("click", CAPTION, BUTTON)
    s.expect_exit_zero(proc)
    s.expect_equal(own_names(game), [], "the run's own files left in the game folder")
    expect_tree(s, game, before)
    expect_mode(s, game, 0o444)


def scenario_read_only_file_made_writable(s):
    """The player makes the read-only file writable and presses Retry: the
    update completes, over the old file, and the others stay."""
    started = read_only_target(s)
    if started is None:
        return
    proc, game, before = started
    os.chmod(os.path.join(game, unix_name(LOCKED)), 0o644)
    s.drive("click", QUESTION, RETRY)
    s.drive("gone", QUESTION, 5000)
    if not s.wait_for_ok():
        return
    total = decoded_total(s.h.archives["readonly"])
    expect_final_dialog(s, "Decompression Complete", "%dkB decompressed." % (total // 1024))
    s.screenshot()
    s.drive("click", CAPTION, BUTTON)
    s.expect_exit_zero(proc)
    expected = dict(before)
    expected.update(snapshot(s.h.trees["readonly"]))
    s.expect_equal(own_names(game), [], "the run's own files left in the game folder")
    expect_tree(s, game, expected)
    expect_mode(s, game, 0o644)


def scenario_window_of_class_open(s):
    """A window of the updater's class is open: the updater restores it and
    ends at once, opening no dialog and writing nothing."""
    game = s.game_folder()
    s.wine.own(game)
    holder = s.wine.popen(["wine", s.h.driver, "hold-class", HOLDER_CLASS, "VH Test Holder",
                           "60000"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    s.processes.append(holder)
    holder_lines = LineReader(holder)
    if not s.expect_equal(holder_lines.line(20), "open 1", "the held window (opened minimised)"):
        return
    watcher = s.wine.popen(["wine", s.h.driver, "absent", CAPTION, "6000"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    s.processes.append(watcher)
    watcher_lines = LineReader(watcher)
    if not s.expect_equal(watcher_lines.line(20), "watching", "the watcher"):
        return
    proc = s.start_updater("complete", game, answer=False)
    s.expect_exit_zero(proc)
    s.expect_equal(holder_lines.line(10), "restored", "the held window")
    rc, out = s.drive("iconic", "VH Test Holder")
    s.expect_equal(out.strip(), "0", "the held window is minimised")
    s.screenshot()
    s.expect_equal(watcher_lines.line(20), "absent 0", "windows titled %r" % CAPTION)
    s.expect_equal(sorted(snapshot(game)), [], "files in the game folder")
    s.drive("close", "VH Test Holder")
    s.expect_equal(holder_lines.line(10), "closed", "the held window after a close request")


def scenario_second_copy(s):
    """While one updater's dialog is open, a second start ends with 0, opens
    no dialog of its own and writes nothing."""
    first_game = s.game_folder()
    s.wine.own(first_game)
    second_game = first_game + " second"
    if os.path.exists(second_game):
        shutil.rmtree(second_game)
    os.makedirs(second_game)
    s.wine.own(second_game)
    first = s.start_updater("large", first_game)
    if not s.wait_for_dialog():
        return
    watcher = s.wine.popen(["wine", s.h.driver, "absent", CAPTION, "6000", "1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    s.processes.append(watcher)
    watcher_lines = LineReader(watcher)
    if not s.expect_equal(watcher_lines.line(20), "watching", "the watcher"):
        return
    second = s.start_updater("second", second_game, answer=False)
    s.expect_exit_zero(second)
    s.expect_equal(watcher_lines.line(20), "absent 1", "most windows titled %r at once" % CAPTION)
    s.expect_equal(sorted(snapshot(second_game)), [], "files in the second copy's folder")
    s.screenshot()
    # The first copy's update runs to its end; OK then ends it.
    if s.wait_for_ok(120000):
        s.drive("click", CAPTION, BUTTON)
    s.expect_exit_zero(first)


CORE_SCENARIOS = [
    ("complete-update", scenario_complete),
    ("cancel-during-update", scenario_cancel),
    ("close-request-during-update", scenario_close_request),
    ("window-of-class-open", scenario_window_of_class_open),
    ("second-copy-while-open", scenario_second_copy),
    ("read-only-file-in-the-way", scenario_read_only_file),
    ("read-only-file-made-writable-then-retry", scenario_read_only_file_made_writable),
]
