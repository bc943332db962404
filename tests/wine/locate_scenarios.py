"""End-to-end scenarios of finding the game's folder, run by run_e2e.py.

Each scenario gives the prefix extra fixed drives (links in dosdevices to
folders of its own, removed again when it ends), sets or clears the game's
registry entry, starts the "complete" updater in C:\\ and follows it from
the question or the search dialog to the update or to the folder browser.
The checks: what the dialogs say, the exit status, and the files on every
drive involved, including C:\\, where the updater starts and where nothing
may land. Each body takes the runner's Scenario `s` and uses its checks
(expect, expect_equal, expect_exit_zero), its driver (drive) and its
updaters and trees (h.updaters, h.trees).
"""
import os
import shutil
import subprocess
import time

from tree_snapshot import snapshot

GAME_KEY = r"HKLM\SOFTWARE\Orvessa\Varnholt"
QUESTION = '"Varnholt" Updater'
QUESTION_TEXT, YES = 65535, 6  # the message box's text and its Yes button
ASKED = "Is the game installed here: "
SEARCH = "Looking for: Varnholt"
OK, CANCEL, FOLDER_LINE, STATUS_LINE = 1, 2, 1007, 1008
NOT_FOUND = 'Unable to find: "Varnholt".'
NO_GAME = "Varnholt.exe is not in this folder:\n\n%s\n\nInstall the update here anyway?"
BROWSER = "Select the location of the game"
BROWSER_TREE = 1013
PROGRESS, PROGRESS_BUTTON, PROGRESS_LINE1 = "Update", 2, 1000
DEFAULT_FOLDER = ["Program Files", "Pellvane", "Varnholt"]
VARIANT = "complete"
# Stand-ins for the two executables that mark a game folder.
GAME_EXE = ("Varnholt.exe", b"the game's executable\r\n")
UPDATER_EXE = ("VHUpdater.exe", b"an updater beside the game\r\n")




def write_files(folder, *files):
    os.makedirs(folder, exist_ok=True)
    for name, contents in files:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(contents)
    return folder


class Location:
    """The drives, the registry entry and the updater of one scenario.

    Used as a context: the drives it adds are taken out of the prefix at
    the end, whatever happened, so that later scenarios see only C:."""

    def __init__(self, s):
        self.s = s
        self.wine = s.wine
        self.root = os.path.join(s.wine.root, "drives", s.name)
        self.links = []
        self.watched = {}
        self.proc = None

    def __enter__(self):
        if os.path.exists(self.root):
            shutil.rmtree(self.root)
        os.makedirs(self.root)
        # Only C: to begin with: no z: (the host's whole file system) and no
        # drive left over from another scenario.
        devices = os.listdir(os.path.join(self.wine.prefix, "dosdevices"))
        self.s.expect_equal(sorted(n for n in devices if len(n) == 2 and n[1] == ":"), ["c:"],
                            "drives in the prefix")
        return self

    def __exit__(self, *_):
        for link in self.links:
            if os.path.lexists(link):
                os.remove(link)

    def drive(self, letter):
        """A new fixed drive `letter`; returns the folder it stands for."""
        folder = os.path.join(self.root, letter.lower())
        os.makedirs(folder)
        link = os.path.join(self.wine.prefix, "dosdevices", letter.lower() + ":")
        if os.path.lexists(link):
            raise OSError("drive %s: is already in the prefix" % letter)
        os.symlink(folder, link)
        self.links.append(link)
        return folder

    def register(self, folder):
        self.wine.reg_add(GAME_KEY, "DisplayDevice", folder)

    def unregister(self):
        """No registry entry for the game (the other scenarios set one)."""
        self.wine.run(["wine", "reg", "delete", GAME_KEY, "/f"])
        rc, out = self.wine.run(["wine", "reg", "query", GAME_KEY])
        self.s.expect(rc != 0, "the key %s is still there (%s)" % (GAME_KEY, out.strip()))

    def expect_no_game_on_c(self):
        """C: holds neither the default folder nor the game's executable, so
        that only the drives of this scenario can provide them."""
        default = os.path.join(self.wine.drive_c, *DEFAULT_FOLDER[:2])
        self.s.expect(not os.path.exists(default), "%s exists on C:" % default)
        for folder, _, files in os.walk(self.wine.drive_c):
            self.s.expect(GAME_EXE[0] not in files, "%s in %s" % (GAME_EXE[0], folder))

    def start(self):
        """Hands the drives to Wine's user, notes what every drive and C:\\
        hold, and starts the updater in C:\\."""
        self.wine.own(self.root)
        for link in self.links:
            self.watched[link] = snapshot(os.path.realpath(link))
        self.c_before = sorted(os.listdir(self.wine.drive_c))
        self.proc = self.wine.popen(["wine", self.s.h.updaters[VARIANT]],
                                    cwd=self.wine.drive_c, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        self.s.processes.append(self.proc)

    # dialogs
    def text(self, caption, control):
        rc, out = self.s.drive("text", caption, control)
        return out[:-1] if rc == 0 and out.endswith("\n") else None

    def wait(self, caption, ms=20000):
        rc, _ = self.s.drive("wait", caption, ms, timeout=ms / 1000 + 30)
        return self.s.expect(rc == 0, "the window %r did not appear" % caption)

    def answer_yes(self, folder):
        """The question asks about `folder` (a Windows path); says Yes."""
        if not self.wait(QUESTION):
            return False
        self.s.expect_equal(self.text(QUESTION, QUESTION_TEXT), ASKED + folder, "the question")
        self.s.drive("click", QUESTION, YES)
        return True

    def search_ends(self, status, folder=None, ms=60000):
        """The search dialog opens at (100, 50) and ends with `status` on its
        status line, `folder` (unless None) on its folder line and OK
        enabled. Returns the folder line; None if the search never ends."""
        if not self.wait(SEARCH):
            return None
        rc, out = self.s.drive("wait-text", SEARCH, STATUS_LINE, status, ms,
                               timeout=ms / 1000 + 30)
        if not self.s.expect(rc == 0, "the search did not end with %r (last: %r)"
                             % (status, out.strip())):
            return None
        line = self.text(SEARCH, FOLDER_LINE)
        if folder is not None:
            self.s.expect_equal(line, folder, "the search's folder line")
        self.s.expect_equal(self.s.drive("enabled", SEARCH, OK)[1].strip(), "1",
                            "OK enabled once the search has ended")
        rc, out = self.s.drive("rect", SEARCH)
        self.s.expect_equal(out.split()[:2] if rc == 0 else None, ["100", "50"],
                            "the search dialog's top-left corner")
        return line

    def update_completes(self):
        """The progress dialog runs to its end; OK ends the updater with 0."""
        if not self.wait(PROGRESS):
            return
        rc, out = self.s.drive("wait-text", PROGRESS, PROGRESS_BUTTON, "OK", 60000, timeout=90)
        if not self.s.expect(rc == 0, "the update did not end (%s)" % out.strip()):
            return
        self.s.expect_equal(self.text(PROGRESS, PROGRESS_LINE1), "Decompression Complete",
                            "the progress dialog's first line")
        self.s.screenshot()
        self.s.drive("click", PROGRESS, PROGRESS_BUTTON)
        self.s.expect_exit_zero(self.proc)

    def browser_cancelled(self, selected):
        """The folder browser opens with `selected` (the path of its tree's
        selected item) and the search dialog gone; Cancel ends the updater
        with 0."""
        if not self.wait(BROWSER):
            return
        self.s.expect_equal(self.s.drive("count", SEARCH)[1].strip(), "0",
                            "search dialogs open beside the browser")
        self.s.expect_equal(self.s.drive("tree-path", BROWSER, BROWSER_TREE)[1].rstrip("\n"),
                            selected, "the browser's selected folder")
        self.s.screenshot()
        self.s.drive("click", BROWSER, CANCEL)
        self.s.expect_exit_zero(self.proc)

    # files
    def expect_update_in(self, folder, *kept):
        """`folder` holds the update and the `kept` (name, bytes) files, and
        nothing else; every other drive, and C:\\, are as they were."""
        expected = snapshot(self.s.h.trees[VARIANT])
        expected.update(dict(kept))
        got = snapshot(folder)
        self.s.expect_equal(sorted(got), sorted(expected), "files and folders in %s" % folder)
        for path in sorted(set(got) & set(expected)):
            self.s.expect(got[path] == expected[path], "%s differs from its source" % path)
        self.expect_unchanged(except_in=folder)

    def expect_unchanged(self, except_in=None):
        """Every drive of the scenario holds what it held at the start (but
        for the folder `except_in`), and C:\\ holds no new names."""
        except_in = except_in and os.path.realpath(except_in)
        for link, before in self.watched.items():
            drive = os.path.realpath(link)
            after = snapshot(drive)
            if except_in is not None and except_in.startswith(drive + os.sep):
                rest = os.path.relpath(except_in, drive)
                before, after = (
                    {p: v for p, v in tree.items() if p != rest and not p.startswith(rest + os.sep)}
                    for tree in (before, after))
            letter = os.path.basename(link)
            self.s.expect_equal(sorted(after), sorted(before), "files and folders on drive " + letter)
            self.s.expect(after == before, "contents changed on drive " + letter)
        self.s.expect_equal(sorted(os.listdir(self.wine.drive_c)), self.c_before,
                            "the names in C:\\, where the updater started")


def scenario_registry_folder_accepted(s):
    """The registry names a folder on D: without the game's executable; the
    default folder with the executable on E: is not offered. Yes: the
    update lands in the registry folder."""
    with Location(s) as loc:
        game = write_files(os.path.join(loc.drive("D"), "Games", "Varnholt"),
                           ("keep.me", b"not part of the update"))
        write_files(os.path.join(loc.drive("E"), *DEFAULT_FOLDER), GAME_EXE)
        loc.register(r"D:\Games\Varnholt")
        loc.start()
        if loc.answer_yes(r"D:\Games\Varnholt"):
            loc.update_completes()
        loc.expect_update_in(game, ("keep.me", b"not part of the update"))


def scenario_default_folder_on_d(s):
    """No registry entry; the default folder is missing on C: and present on
    D: with the game: it is offered with a lower-case d; Yes: the update
    lands there."""
    with Location(s) as loc:
        loc.unregister()
        loc.expect_no_game_on_c()
        game = write_files(os.path.join(loc.drive("D"), *DEFAULT_FOLDER), GAME_EXE)
        loc.start()
        if loc.answer_yes("d:\\" + "\\".join(DEFAULT_FOLDER)):
            loc.update_completes()
        loc.expect_update_in(game, GAME_EXE)


def scenario_search_finds_folder(s):
    """No registry entry, no default folder. D:\\Old holds the game alone,
    E:\\Games\\VH the game and the updater: the search goes past D:\\Old and
    stops at E:\\Games\\VH; OK, and the update lands there without a
    question."""
    with Location(s) as loc:
        loc.unregister()
        loc.expect_no_game_on_c()
        write_files(os.path.join(loc.drive("D"), "Old"), GAME_EXE)
        game = write_files(os.path.join(loc.drive("E"), "Games", "VH"), GAME_EXE, UPDATER_EXE)
        loc.start()
        if loc.search_ends("Found at:", r"E:\Games\VH") is not None:
            s.expect_equal(s.drive("count", QUESTION)[1].strip(), "0", "questions asked")
            s.screenshot("-search")
            s.drive("click", SEARCH, OK)
            loc.update_completes()
        loc.expect_update_in(game, GAME_EXE, UPDATER_EXE)


def make_big_tree(top, width, depth):
    """`width` folders in each folder down to `depth` levels below `top`,
    each holding one small file, and the game's executable alone in each
    folder of the first level; returns the number of folders."""
    os.mkdir(top)
    made = 0
    level = [top]
    for number in range(depth):
        below = []
        for parent in level:
            for i in range(width):
                folder = write_files(os.path.join(parent, "Folder %d" % i), ("data.bin", b"x"))
                if number == 0:
                    write_files(folder, GAME_EXE)
                below.append(folder)
        made += len(below)
        level = below
    return made


def wine_listing(s, folder):
    """The names of the subfolders of `folder` in the order that Wine's own
    listing gives them, which is the order the search takes."""
    rc, out = s.wine.run(["wine", "cmd", "/c", "dir", "/b", "/ad", folder])
    return [name for name in out.splitlines() if name] if rc == 0 else []


def wait_for_folder_line(loc, prefix, parts, seconds=60):
    """Polls the search's folder line until it shows a folder of at least
    `parts` levels below `prefix`; returns the last line read."""
    deadline = time.time() + seconds
    line = None
    while time.time() < deadline:
        line = loc.text(SEARCH, FOLDER_LINE)
        if line is None or (line.startswith(prefix) and len(line.split("\\")) >= parts):
            break
        time.sleep(0.05)
    return line


def scenario_search_cancelled(s):
    """D:\\Big is a large tree whose ten first-level folders each hold the
    game alone; E:\\Games\\VH holds the game and the updater. Cancel while
    the search is in one of the ten: the search stops there (or in the next
    one, where it may just have gone on), before E:, says "Found at:" with
    that folder and offers OK. Cancel again opens the folder browser at the
    default folder, not at the one found; cancelling it ends the updater
    with 0 and nothing written."""
    with Location(s) as loc:
        loc.unregister()
        loc.expect_no_game_on_c()
        big = os.path.join(loc.drive("D"), "Big")
        folders = make_big_tree(big, 10, 4)
        write_files(os.path.join(loc.drive("E"), "Games", "VH"), GAME_EXE, UPDATER_EXE)
        order = wine_listing(s, r"D:\Big")
        s.h.log("  %d folders below D:\\Big, searched in the order %s" % (folders, order))
        if not s.expect_equal(sorted(order), sorted(os.listdir(big)), "Wine's listing of D:\\Big"):
            return
        loc.start()
        if not loc.wait(SEARCH):
            return
        line = wait_for_folder_line(loc, "D:\\Big\\", 3)
        if not s.expect(line is not None and line.startswith("D:\\Big\\"),
                        "the search did not reach D:\\Big (folder line %r)" % line):
            return
        s.expect_equal(loc.text(SEARCH, STATUS_LINE), "Looking in:", "status line while searching")
        s.expect_equal(s.drive("enabled", SEARCH, OK)[1].strip(), "0",
                       "OK enabled while searching")
        # The folder in work just before Cancel is pressed.
        line = loc.text(SEARCH, FOLDER_LINE) or ""
        cancelled = time.time()
        s.drive("click", SEARCH, CANCEL)
        found = loc.search_ends("Found at:", ms=20000)
        if found is None:
            return
        s.h.log("  Cancel in %s; the search ended %.1f s later in %s"
                % (line, time.time() - cancelled, found))
        # The first-level folder in work at Cancel, by its place in the order.
        parts = line.split("\\")
        at = order.index(parts[2]) if parts[:2] == ["D:", "Big"] and parts[2:3] and \
            parts[2] in order else None
        if s.expect(at is not None and at + 2 < len(order),
                    "Cancel was pressed in %r, too late in the tree to tell where the search "
                    "stopped" % line):
            s.expect(found in ["D:\\Big\\" + name for name in order[at:at + 2]],
                     "the search went on after Cancel in %s up to %r" % (line, found))
        s.screenshot("-search")
        s.drive("click", SEARCH, CANCEL)
        loc.browser_cancelled(r"C:\Program Files")
        loc.expect_unchanged()


def scenario_nothing_found(s):
    """No registry entry, no default folder, and the updater alone on D::
    the search ends with the not-found text; OK opens the folder browser at
    the default folder (as far as it exists); Cancel ends the updater with
    0 and nothing written."""
    with Location(s) as loc:
        loc.unregister()
        loc.expect_no_game_on_c()
        write_files(os.path.join(loc.drive("D"), "Tools"), UPDATER_EXE)
        loc.start()
        if loc.search_ends(NOT_FOUND, "") is not None:
            s.screenshot("-search")
            s.drive("click", SEARCH, OK)
            loc.browser_cancelled(r"C:\Program Files")
        loc.expect_unchanged()


def scenario_search_finds_long_path(s):
    """The game and the updater lie in a folder of 155 characters on E::
    the search's folder line keeps the whole path (drawn on one line, with
    an ellipsis in the middle: see the screenshot), and OK installs the
    update there."""
    with Location(s) as loc:
        loc.unregister()
        loc.expect_no_game_on_c()
        parts = ["Games", "A Folder With A Rather Long Name For The Game",
                 "Another Level Of Folders Named At Length", "Yet Another Deep Level Here",
                 "Varnholt Installed Here At Last"]
        windows = "E:\\" + "\\".join(parts)
        game = write_files(os.path.join(loc.drive("E"), *parts), GAME_EXE, UPDATER_EXE)
        loc.start()
        if loc.search_ends("Found at:", windows) is not None:
            s.h.log("  the folder line holds %d characters" % len(windows))
            s.screenshot("-search")
            s.drive("click", SEARCH, OK)
            loc.update_completes()
        loc.expect_update_in(game, GAME_EXE, UPDATER_EXE)


def names_below(folder):
    """Every folder and file name below `folder`, as relative paths."""
    names = []
    for root, dirs, files in os.walk(folder):
        names += [os.path.relpath(os.path.join(root, n), folder) for n in dirs + files]
    return sorted(names)


def scenario_two_enters_in_program_files(s):
    """No registry entry, no default folder, nothing found: the browser
    opens at C:\\Program Files with OK focused. Enter there no longer
    installs the update into C:\\Program Files: it asks, No being the
    default; Enter again goes back to the browser, nothing written, and
    Escape ends the updater with 0. Keys, under a window manager."""
    s.use_window_manager()
    with Location(s) as loc:
        loc.unregister()
        loc.expect_no_game_on_c()
        program_files = os.path.join(s.wine.drive_c, "Program Files")
        before = names_below(program_files)
        loc.start()
        if loc.search_ends(NOT_FOUND, "") is None:
            return
        s.drive("click", SEARCH, OK)
        if not loc.wait(BROWSER):
            return
        s.expect_equal(s.drive("tree-path", BROWSER, BROWSER_TREE)[1].rstrip("\n"),
                       r"C:\Program Files", "the browser's selected folder")
        if not s.focused(BROWSER):
            return
        s.keys("Return")
        rc, out = s.drive("wait-text", QUESTION, QUESTION_TEXT, NO_GAME % "C:\\Program Files\\",
                          20000, timeout=50)
        if not s.expect(rc == 0, "Enter in the browser did not ask (%s)" % out.strip()):
            return
        s.screenshot("-question")
        if not s.focused(QUESTION):
            return
        s.keys("Return")
        s.expect_equal(s.drive("gone", QUESTION, 5000)[0], 0, "the question closed by Enter")
        s.expect_equal(s.drive("count", BROWSER)[1].strip(), "1", "browsers open after Enter")
        s.expect_equal(names_below(program_files), before, "names below C:\\Program Files")
        if s.focused(BROWSER):
            s.keys("Escape")
        s.expect_exit_zero(loc.proc)
        loc.expect_unchanged()


LOCATE_SCENARIOS = [
    ("registry-folder-accepted", scenario_registry_folder_accepted),
    ("default-folder-on-d", scenario_default_folder_on_d),
    ("search-finds-folder", scenario_search_finds_folder),
    ("search-cancelled", scenario_search_cancelled),
    ("nothing-found", scenario_nothing_found),
    ("two-enters-in-program-files", scenario_two_enters_in_program_files),
    ("search-finds-long-path", scenario_search_finds_long_path),
]
