"""End-to-end look at the dialogs at 96, 144 and 192 dpi, run by
run_e2e.py. The updater declares itself DPI-aware, so Wine draws its
dialogs at the screen's DPI (the registry value LogPixels of
HKCU\\Control Panel\\Desktop) instead of stretching them. For each DPI,
under a window manager (title bars drawn): the question, the folder
browser and its question about a folder without the game, the progress
dialog at its end, and the search dialog with a long found folder, each
in a screenshot dpi-NNN-STATE.png. What is checked here: each dialog keeps
its place, grows with the DPI, and the update completes; whether any text
is cut off is for a reader of the screenshots.
"""
import os

from browse_scenarios import BROWSER, Browsing
from locate_scenarios import Location, SEARCH, write_files, GAME_EXE, UPDATER_EXE

DESKTOP_KEY = r"HKCU\Control Panel\Desktop"
QUESTION = '"Varnholt" Updater'
YES = 6
PROGRESS, PROGRESS_BUTTON = "Update", 2
CANCEL = 2
SCREEN = (1024, 768)  # the runner's X screen


def set_dpi(s, dpi):
    rc, _ = s.wine.run(["wine", "reg", "add", DESKTOP_KEY, "/v", "LogPixels", "/t",
                        "REG_DWORD", "/d", str(dpi), "/f"])
    return s.expect(rc == 0, "LogPixels %d could not be set" % dpi)


def size_of(s, caption):
    rc, out = s.drive("rect", caption)
    words = out.split()
    if rc != 0 or len(words) != 4:
        return None
    left, top, right, bottom = (int(w) for w in words)
    width, height = right - left, bottom - top
    # A dialog wider than the screen leaves from (100, 50) is moved by the
    # window manager until it fits (the progress dialog at 192 dpi on this
    # 1024 x 768 screen).
    if 100 + width <= SCREEN[0] and 50 + height <= SCREEN[1]:
        s.expect_equal((left, top), (100, 50), "the top-left corner of %r" % caption)
    else:
        s.h.log("  %r (%d x %d) does not fit the screen from (100, 50); at (%d, %d)"
                % (caption, width, height, left, top))
    return width, height


def browser_to_progress(s, dpi, sizes):
    b = Browsing(s)
    if not b.start(shot="%d-question" % dpi):
        return
    sizes.setdefault("browser", []).append(size_of(s, BROWSER))
    s.screenshot("-%d-browser" % dpi)
    b.press_ok()
    if not b.asked_no_game(b.asked_windows + "\\"):
        return
    s.screenshot("-%d-no-game" % dpi)
    s.drive("click", QUESTION, YES)
    rc, _ = s.drive("wait-text", PROGRESS, PROGRESS_BUTTON, "OK", 60000, timeout=90)
    if s.expect(rc == 0, "the update did not end at %d dpi" % dpi):
        sizes.setdefault("progress", []).append(size_of(s, PROGRESS))
        s.screenshot("-%d-progress" % dpi)
        s.drive("click", PROGRESS, PROGRESS_BUTTON)
    s.expect_exit_zero(b.proc)
    b.expect_update_in(b.asked)


def search_found(s, dpi, sizes):
    with Location(s) as loc:
        loc.unregister()
        parts = ["Games", "A Folder With A Rather Long Name For The Game", "Varnholt"]
        write_files(os.path.join(loc.drive("E"), *parts), GAME_EXE, UPDATER_EXE)
        loc.start()
        if loc.search_ends("Found at:", "E:\\" + "\\".join(parts)) is None:
            return
        sizes.setdefault("search", []).append(size_of(s, SEARCH))
        s.screenshot("-%d-search" % dpi)
        s.drive("click", SEARCH, CANCEL)
        if loc.wait(BROWSER):
            s.drive("click", BROWSER, CANCEL)
        s.expect_exit_zero(loc.proc)


def scenario_dialogs_at_three_dpi(s):
    s.use_window_manager()
    sizes = {}
    try:
        for dpi in (96, 144, 192):
            if not set_dpi(s, dpi):
                return
            browser_to_progress(s, dpi, sizes)
            search_found(s, dpi, sizes)
    finally:
        set_dpi(s, 96)
    s.h.log("  dialog sizes at 96, 144, 192 dpi: %r" % sizes)
    for name, seen in sorted(sizes.items()):
        if not s.expect(len(seen) == 3 and None not in seen, "%s sizes: %r" % (name, seen)):
            continue
        s.expect(seen[0][0] < seen[1][0] < seen[2][0] and seen[0][1] < seen[1][1] < seen[2][1],
                 "the %s dialog does not grow with the DPI: %r" % (name, seen))


DPI_SCENARIOS = [
    ("dpi", scenario_dialogs_at_three_dpi),
]
