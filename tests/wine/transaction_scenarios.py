"""End-to-end scenarios of an update that is all or nothing, run by
run_e2e.py: an update over an older copy of the game that stops part-way
(damaged bytes in the executable, Cancel, a file held by another program, a
drive filled by another writer, read-only files, a folder without write
rights, the process killed while it replaces the files and started again).
Afterwards the game folder holds, byte for byte, the old copy (or, after a
restart, the old copy or the complete update), and nothing of the run's own:
no name ending in ".vhpart", no journal.
"""
import os
import subprocess
import time

from archive_table import unix_name
from core_scenarios import INCOMPLETE
from e2e_harness import BAR, BUTTON, CAPTION, LINE1, LINE2, QUESTION, LineReader, kill
from install_check_scenarios import SmallDrive, answer_question
from tree_snapshot import own_names, snapshot

CANCEL = 2  # the Retry/Cancel message box's Cancel button
MESSAGE_TEXT = 65535
DECOMPRESSING = "Error decompressing file: "
CREATING = "Error creating file: "
WRITING = "Error writing file: "
SAVED_GAME = "Saves/slot 1.sav"


# --- the old copy and the checks -------------------------------------------

def old_bytes(name, index):
    """The bytes of an older version of a file: other contents, another size."""
    line = ("old version %d of %s\r\n" % (index, name)).encode("latin-1")
    return line * (3 + index % 5)


def old_copy(s, variant, game):
    """Writes an older copy of the game that `variant` updates: every
    folder and file of its table, with older bytes, and a saved game the
    update does not know. Returns its snapshot."""
    for index, (name, size) in enumerate(s.h.archives[variant][1]):
        path = os.path.join(game, unix_name(name))
        if size < 0:
            os.makedirs(path, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(old_bytes(name, index))
    os.makedirs(os.path.join(game, os.path.dirname(SAVED_GAME)), exist_ok=True)
    with open(os.path.join(game, SAVED_GAME), "wb") as f:
        f.write(b"the player's saved game\r\n")
    s.wine.own(game)
    return snapshot(game)


def updated(s, variant, old):
    """What a complete update leaves: the old copy with the new files."""
    expected = dict(old)
    expected.update(snapshot(s.h.trees[variant]))
    return expected


def differences(got, expected):
    """A short account of how two snapshots differ."""
    missing = sorted(set(expected) - set(got))
    extra = sorted(set(got) - set(expected))
    changed = sorted(p for p in set(got) & set(expected) if got[p] != expected[p])
    parts = []
    for what, paths in (("missing", missing), ("not expected", extra), ("other bytes", changed)):
        if paths:
            parts.append("%s %d: %s%s" % (what, len(paths), ", ".join(paths[:4]),
                                          ", ..." if len(paths) > 4 else ""))
    return "; ".join(parts)


def expect_old_or_new(s, game, old, new=None):
    """The game folder is the old copy byte for byte (or, with `new`, the
    complete update), and holds nothing of the run's own."""
    s.expect_equal(own_names(game), [], "the run's own files left in the game folder")
    got = snapshot(game)
    if got == old or (new is not None and got == new):
        return
    files = [p for p, data in old.items() if data is not None]
    if new is not None:
        newer = sum(1 for p in files if p in got and got[p] == new[p] and new[p] != old[p])
        s.expect(False, "the game folder is neither the old copy nor the update: %d of %d "
                 "files new, %s against the old copy" % (newer, len(files),
                                                          differences(got, old)))
    else:
        s.expect(False, "the game folder is not the old copy: %s" % differences(got, old))


def start(s, variant, game):
    proc = s.start_updater(variant, game)
    return proc if s.wait_for_dialog() else None


def finish(s, proc, line2_prefixes, asked_about=None, ms=120000):
    """Waits for the dialog to end incomplete, answering Cancel to every
    Retry/Cancel question on the way (about `asked_about`, which must come
    when given). Checks the status lines (line 2 one of `line2_prefixes`
    and, for an error, a name of the update), presses OK, and expects exit
    status 0. Returns line 2, or None when the dialog did not end."""
    asked = []
    deadline = time.time() + ms / 1000
    while True:
        waited, out = s.drive("wait-text", CAPTION, BUTTON, "OK", 300)
        if waited == 0:
            break
        if not s.expect(waited != 2, "the dialog %r is gone (%s)" % (CAPTION, out.strip())):
            return None
        if s.drive("count", QUESTION)[1].strip() not in ("", "0"):
            rc, text = s.drive("text", QUESTION, MESSAGE_TEXT)
            if rc == 0 and not text.startswith("Is the game installed here"):
                asked.append(text.strip())
                s.screenshot("-asked")
                s.drive("click", QUESTION, CANCEL)
                s.drive("gone", QUESTION, 5000)
        if not s.expect(time.time() < deadline, "the dialog did not end within %d s" % (ms / 1000)):
            return None
    if asked_about is not None:
        s.expect(any(asked_about in text for text in asked),
                 "no Retry/Cancel question naming %s (asked: %r)" % (asked_about, asked))
    s.expect_equal(s.text(LINE1), INCOMPLETE, "status line 1")
    line2 = s.text(LINE2) or ""
    s.expect(any(line2.startswith(prefix) for prefix in line2_prefixes),
             "status line 2: %r, expected one beginning with one of %r" % (line2, line2_prefixes))
    s.screenshot()
    s.drive("click", CAPTION, BUTTON)
    s.expect_exit_zero(proc)
    return line2


def expect_entry_named(s, variant, line2, prefix, name=None):
    """Line 2 is `prefix` and a file of the update (`name`, when given)."""
    if line2 is None or not line2.startswith(prefix):
        return
    named = line2[len(prefix):]
    files = [n for n, size in s.h.archives[variant][1] if size >= 0]
    if name is not None:
        s.expect_equal(named, name, "the file named on status line 2")
    else:
        s.expect(named in files, "status line 2 names %r, not a file of the update" % named)


# --- a damaged executable ----------------------------------------------------

def damaged_updater(s, variant, fraction):
    """A copy of `variant`'s updater with 4 bytes flipped at `fraction` of
    its archive; registered as an updater of its own."""
    name = "%s-damaged-%02d" % (variant, round(fraction * 100))
    if name in s.h.updaters:
        return name
    source = os.path.join(s.wine.drive_c, "vhtest", variant, "VHUpdater.exe")
    with open(source, "rb") as f:
        exe = bytearray(f.read())
    with open(s.h.archive_files[variant], "rb") as f:
        archive = f.read()
    start_at = exe.find(archive[:4096])
    if start_at < 0 or exe[start_at:start_at + len(archive)] != archive:
        raise ValueError("the archive of %s is not found whole in its updater" % variant)
    at = start_at + int(len(archive) * fraction)
    for i in range(4):
        exe[at + i] ^= 0xFF
    folder = os.path.join(s.wine.drive_c, "vhtest", name)
    os.makedirs(folder)
    with open(os.path.join(folder, "VHUpdater.exe"), "wb") as f:
        f.write(exe)
    s.wine.own(folder)
    s.h.updaters[name] = "C:\\vhtest\\%s\\VHUpdater.exe" % name
    s.h.log("  %s: 4 bytes flipped at archive byte %d of %d" % (name, at - start_at,
                                                                len(archive)))
    return name


def damaged_at(fraction):
    def scenario(s):
        """The large update, its archive damaged at `fraction`: the file in
        which the damage lies fails, and the old copy stays as it was."""
        game = s.game_folder()
        old = old_copy(s, "large", game)
        proc = start(s, damaged_updater(s, "large", fraction), game)
        if proc is None:
            return
        line2 = finish(s, proc, [DECOMPRESSING])
        expect_entry_named(s, "large", line2, DECOMPRESSING)
        expect_old_or_new(s, game, old)
    return scenario


# --- stopped by the player or by the system -----------------------------------

def wait_first_file(s):
    table_size = s.h.archives["large"][0]
    rc, out = s.drive("wait-progress", CAPTION, BAR, table_size + 1, 30000, timeout=60)
    return s.expect(rc == 0, "the first file was not begun (%s)" % out.strip())


def scenario_cancel(s):
    """Cancel while the large update runs: the old copy stays as it was."""
    game = s.game_folder()
    old = old_copy(s, "large", game)
    proc = start(s, "large", game)
    if proc is None or not wait_first_file(s):
        return
    s.drive("click", CAPTION, BUTTON)
    finish(s, proc, ["Decompression incomplete"])
    expect_old_or_new(s, game, old)


def later_file(s, variant):
    """The table name of a file two thirds down the table."""
    files = [n for n, size in s.h.archives[variant][1] if size >= 0]
    return files[len(files) * 2 // 3]


def scenario_file_held(s):
    """Another program holds a file of the old copy open without sharing:
    the updater asks Retry/Cancel naming it; after Cancel the old copy is
    as it was."""
    game = s.game_folder()
    old = old_copy(s, "complete", game)
    held = later_file(s, "complete")
    holder = s.wine.popen(["wine", s.h.driver, "hold-file",
                           s.wine.windows_path(os.path.join(game, unix_name(held))), "120000"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    s.processes.append(holder)
    if not s.expect_equal(LineReader(holder).line(20), "held", "the file holder"):
        return
    proc = start(s, "complete", game)
    if proc is None:
        return
    line2 = finish(s, proc, [CREATING], asked_about=held)
    expect_entry_named(s, "complete", line2, CREATING, held)
    kill(holder)
    expect_old_or_new(s, game, old)


def scenario_read_only_files(s):
    """The second half of the old copy's files are read-only (as copied
    from a disc): the updater asks Retry/Cancel naming one; after Cancel
    the old copy is as it was (still read-only)."""
    game = s.game_folder()
    old = old_copy(s, "complete", game)
    files = [n for n, size in s.h.archives["complete"][1] if size >= 0]
    read_only = files[len(files) // 2:]
    for name in read_only:
        os.chmod(os.path.join(game, unix_name(name)), 0o444)
    proc = start(s, "complete", game)
    if proc is None:
        return
    line2 = finish(s, proc, [CREATING], asked_about=read_only[0])
    expect_entry_named(s, "complete", line2, CREATING, read_only[0])
    expect_old_or_new(s, game, old)
    for name in read_only:
        mode = os.stat(os.path.join(game, unix_name(name))).st_mode & 0o777
        s.expect_equal(oct(mode), oct(0o444), "the mode of %s" % name)


def scenario_folder_without_rights(s):
    """A folder of the old copy that the player may not write to (mode 555
    on the host): its file cannot be made, and the old copy stays as it
    was."""
    game = s.game_folder()
    old = old_copy(s, "complete", game)
    files = [n for n, size in s.h.archives["complete"][1] if size >= 0]
    # The folder of the last file in the table that is in a folder: files
    # before it in the table have been written by then. The first of its
    # files in the table is the one that cannot be made.
    parent = os.path.dirname(unix_name([n for n in files if "\\" in n][-1]))
    target = next(n for n in files if os.path.dirname(unix_name(n)) == parent)
    folder = os.path.join(game, parent)
    os.chmod(folder, 0o555)
    try:
        proc = start(s, "complete", game)
        if proc is None:
            return
        line2 = finish(s, proc, [CREATING])
        expect_entry_named(s, "complete", line2, CREATING, target)
    finally:
        os.chmod(folder, 0o755)
    expect_old_or_new(s, game, old)


def scenario_drive_filled(s):
    """The game is on a small drive D:, with room for the update; another
    program fills the drive once the update is half-way. The old copy stays
    as it was."""
    size = sum(n for _, n in s.h.archives["large"][1] if n > 0) + 24 * 1024 * 1024
    with SmallDrive(s, str(size)) as drive:
        if not drive.mounted:
            s.skip("this machine does not let the runner mount a tmpfs")
            return
        try:
            filled_drive(s, drive)
        finally:
            # The drive can be unmounted only once no program has it open.
            for proc in s.processes:
                kill(proc)


def filled_drive(s, drive):
    """The update on the drive, which another writer fills half-way."""
    game = os.path.join(drive.folder, "Game")
    os.makedirs(game)
    old = old_copy(s, "large", game)
    s.wine.reg_add("HKLM\\SOFTWARE\\Orvessa\\Varnholt", "DisplayDevice", r"D:\Game")
    proc = s.wine.popen(["wine", s.h.updaters["large"]], stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
    s.processes.append(proc)
    if not answer_question(s, r"D:\Game") or not s.wait_for_dialog():
        return
    # Half-way: some files of the update have been written by then.
    total = sum(n for _, n in s.h.archives["large"][1] if n > 0)
    rc, out = s.drive("wait-progress", CAPTION, BAR, total // 2, 60000, timeout=90)
    if not s.expect(rc == 0, "the update did not get half-way (%s)" % out.strip()):
        return
    filler = os.path.join(drive.folder, "filler.bin")
    written = fill(filler)
    s.h.log("  the other writer wrote %d bytes" % written)
    line2 = finish(s, proc, [WRITING, CREATING, DECOMPRESSING])
    for prefix in (WRITING, CREATING, DECOMPRESSING):
        expect_entry_named(s, "large", line2, prefix)
    os.remove(filler)
    expect_old_or_new(s, game, old)


def fill(path):
    """Writes zeros to `path` until its drive is full; how many it wrote."""
    written = 0
    chunk = bytes(1 << 20)
    with open(path, "wb", buffering=0) as f:
        while True:
            try:
                written += f.write(chunk)
            except OSError:
                break
            if written > 1 << 34:
                break
    # The last, partial chunk: byte by byte is too slow, 4 KiB will do.
    with open(path, "ab", buffering=0) as f:
        small = bytes(4096)
        while True:
            try:
                written += f.write(small)
            except OSError:
                break
    return written


# --- killed while it replaces the files, then started again ----------------------

def has_journal(game):
    """A journal of the update's commit is in the game folder."""
    for entry in os.scandir(game):
        lower = entry.name.lower()
        if "journal" in lower:
            return True
        if lower.endswith(".vhpart") and entry.is_dir():
            if any("journal" in inner.lower() for inner in os.listdir(entry.path)):
                return True
    return False


def scenario_killed_during_commit(s):
    """The updater of many files is killed once its journal appears in the
    game folder (or, where no journal comes, once its first file has been
    replaced). A second run, of a copy damaged half-way, finds the journal
    before it writes anything and recovers: the folder is the old copy or
    the complete update, never a mix, and nothing of the runs' own is
    left."""
    game = s.game_folder()
    old = old_copy(s, "many", game)
    new = updated(s, "many", old)
    first = next(n for n, size in s.h.archives["many"][1] if size >= 0)
    first_path = os.path.join(game, unix_name(first))
    proc = start(s, "many", game)
    if proc is None:
        return
    journal = replaced = False
    deadline = time.time() + 60
    while proc.poll() is None and time.time() < deadline:
        try:
            journal = has_journal(game)
            with open(first_path, "rb") as f:
                replaced = f.read() == new[unix_name(first)]
        except OSError:
            pass
        if journal or replaced:
            break
        time.sleep(0.001)
    kill(proc)
    s.h.log("  killed: journal %s, first file replaced %s" % (journal, replaced))
    if not s.expect(journal or replaced, "the updater neither wrote a journal nor replaced "
                    "a file within 60 s"):
        return
    s.expect(journal, "no journal appeared in the game folder before the first file was "
             "replaced")
    s.drive("gone", CAPTION, 10000)
    s.drive("gone-class", "Downloadable Update", 10000)
    proc = start(s, damaged_updater(s, "many", 0.95), game)
    if proc is None or not s.wait_for_ok():
        return
    # However the damage is found, the update does not complete.
    lines = (s.text(LINE1), s.text(LINE2))
    s.h.log("  the second run ended with %r" % (lines,))
    s.expect(lines[0] in (INCOMPLETE, "Error Decompressing Files!"),
             "the second run's status lines: %r" % (lines,))
    s.screenshot()
    s.drive("click", CAPTION, BUTTON)
    s.expect_exit_zero(proc)
    expect_old_or_new(s, game, old, new)


TRANSACTION_SCENARIOS = [
    ("all-or-nothing-damaged-at-10", damaged_at(0.10)),
    ("all-or-nothing-damaged-at-50", damaged_at(0.50)),
    ("all-or-nothing-damaged-at-95", damaged_at(0.95)),
    ("all-or-nothing-cancel", scenario_cancel),
    ("all-or-nothing-file-held", scenario_file_held),
    ("all-or-nothing-drive-filled", scenario_drive_filled),
    ("all-or-nothing-read-only-files", scenario_read_only_files),
    ("all-or-nothing-folder-without-rights", scenario_folder_without_rights),
    ("all-or-nothing-killed-during-commit", scenario_killed_during_commit),
]
