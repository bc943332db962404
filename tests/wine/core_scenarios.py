"""The core end-to-end scenarios, run by run_e2e.py: a whole update, one
stopped by Cancel or a close request, a running copy or its window already
open, and a read-only file in the way.
"""
import os
import shutil
import subprocess

from archive_table import decoded_total, unix_name
from e2e_harness import BAR, BUTTON, CAPTION, HOLDER_CLASS, LINE1, LINE2, LineReader
from tree_snapshot import snapshot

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


def expected_before(s, variant, stop):
    """The tree that the table's entries before index `stop` leave: their
    folders (and those of their files) and their files' source bytes."""
    expected = {}
    for name, size in s.h.archives[variant][1][:stop]:
        path = os.path.normpath(unix_name(name))
        parent = os.path.dirname(path)
        while parent:
            expected[parent] = None
            parent = os.path.dirname(parent)
        if size < 0:
            expected[path] = None
        else:
            with open(os.path.join(s.h.trees[variant], path), "rb") as f:
                expected[path] = f.read()
    return expected


def expect_tree(s, game, expected):
    """The game folder holds exactly `expected`: no file more (nor a
    temporary one left behind), none less, each with its bytes."""
    got = snapshot(game)
    s.expect_equal(sorted(got), sorted(expected), "files and folders in the game folder")
    for path, contents in sorted(expected.items()):
        if path in got and got[path] != contents:
            s.expect(False, "%s does not hold the expected bytes" % path)


def first_missing_file(s, variant, game):
    """Table index of the first file entry that is not on disk."""
    for index, (name, size) in enumerate(s.h.archives[variant][1]):
        if size >= 0 and not os.path.exists(os.path.join(game, unix_name(name))):
            return index
    return len(s.h.archives[variant][1])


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
    """Runs the large update and sends the `interrupt` driver commands once
    the first file is being written: the work ends incomplete, the dialog
    stays open until it reads OK, the `finish` command then ends it. On disk,
    in table order, a run of complete files (at least the one in work) and
    then none."""
    game = s.game_folder()
    s.wine.own(game)
    proc = s.start_updater("large", game)
    if not s.wait_for_dialog():
        return
    table_size = s.h.archives["large"][0]
    rc, out = s.drive("wait-progress", CAPTION, BAR, table_size + 1, 30000, timeout=60)
    if not s.expect(rc == 0, "the first file was not begun (%s)" % out.strip()):
        return
    # While the work runs: the first line says so and the button is Cancel.
    s.expect_equal(s.text(LINE1), "Decompressing Files", "status line 1 while running")
    s.expect_equal(s.text(BUTTON), "Cancel", "button text while running")
    for command in interrupt:
        s.drive(*command)
    if not s.wait_for_ok():
        return
    expect_final_dialog(s, INCOMPLETE, "Decompression incomplete")
    bar = s.progress()
    total = decoded_total(s.h.archives["large"])
    s.expect(bar is not None and table_size < bar["pos"] < total and bar["max"] == total,
             "progress bar after the stop: %r, expected a position between %d and %d "
             "and the upper bound %d" % (bar, table_size, total, total))
    s.screenshot()
    s.drive(*finish)
    s.expect_exit_zero(proc)
    entries = s.h.archives["large"][1]
    stop = first_missing_file(s, "large", game)
    done = sum(1 for _, size in entries[:stop] if size >= 0)
    files = sum(1 for _, size in entries if size >= 0)
    s.expect(0 < done < files,
             "%d of %d files extracted before the first missing one; expected the file "
             "in work and not all" % (done, files))
    expect_tree(s, game, expected_before(s, "large", stop))


def scenario_cancel(s):
    # Two presses in one go, so that both land while the work runs; a
    # second press after the work has stopped rightly ends the dialog.
    interrupt_large_update(s, [("click", CAPTION, BUTTON, 2)], ("click", CAPTION, BUTTON))


def scenario_close_request(s):
    close = ("close", CAPTION)
    interrupt_large_update(s, [close], close)


def scenario_read_only_file(s):
    game = s.game_folder()
    locked = "Data\\locked.dat"
    old = b"old contents of the locked file\r\n"
    os.makedirs(os.path.join(game, "Data"))
    path = os.path.join(game, unix_name(locked))
    with open(path, "wb") as f:
        f.write(old)
    s.wine.own(game)
    os.chmod(path, 0o444)
    proc = s.start_updater("readonly", game)
    if not s.wait_for_dialog() or not s.wait_for_ok():
        return
    expect_final_dialog(s, INCOMPLETE, "Error creating file: " + locked)
    s.screenshot()
    s.drive("click", CAPTION, BUTTON)
    s.expect_exit_zero(proc)
    entries = s.h.archives["readonly"][1]
    at = [name for name, _ in entries].index(locked)
    expected = expected_before(s, "readonly", at)
    expected[unix_name(locked)] = old
    expect_tree(s, game, expected)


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
]
