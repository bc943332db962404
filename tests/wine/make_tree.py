"""Writes the source folder of one end-to-end test archive.

    make_tree.py NAME FOLDER

The folder is removed and made afresh; its contents depend on NAME alone,
so every build packs the same bytes. "Noise" files are hard to compress
(SHAKE-256 output), so that decoding them takes real time.
"""
import hashlib
import os
import shutil
import sys


def noise(seed, size):
    return hashlib.shake_256(seed.encode()).digest(size)


def text(seed, size):
    lines = []
    total = 0
    number = 0
    while total < size:
        line = "%s line %06d: the quick brown fox jumps over the lazy dog\r\n" % (seed, number)
        lines.append(line)
        total += len(line)
        number += 1
    return "".join(lines).encode("ascii")[:size]


# name -> list of (relative path with "/" separators, bytes or None for a folder)
def complete_tree():
    return [
        ("readme.txt", text("readme", 20000)),
        ("settings.ini", b"[Game]\r\nDetail=High\r\n"),
        ("Data", None),
        ("Data/empty.bin", b""),
        ("Data/one.bin", b"\x5c"),
        ("Data/chunk.bin", noise("chunk", 10240)),
        ("Data/chunk plus one.bin", noise("chunk+1", 10241)),
        ("Data/Empty Folder", None),
        ("Data/Maps/Deep/level 1.map", noise("level1", 300000)),
        ("Sounds/noise.wav", noise("sounds", 150000)),
        # A name beyond ASCII: stored in code page 1252, it must arrive
        # under Wine's Western code page as the same name.
        ("Sounds/\u00dcber f\u00fcr \u00c9t\u00e9.txt", text("accents", 500)),
    ]


def large_tree():
    # 160 MiB in files of 16 MiB: decoded on eight threads it still runs
    # for seconds under Wine, long enough for a driver's presses (which
    # take up to two seconds on a loaded machine) to land while it works,
    # and the file in work outlasts two presses in a row.
    files = [("Bulk/part%02d.bin" % i, noise("bulk%d" % i, 16 * 1024 * 1024)) for i in range(10)]
    return [("Bulk", None)] + files


def readonly_tree():
    return [
        ("A first.txt", text("first", 3000)),
        ("Data/locked.dat", noise("locked-new", 5000)),
        ("Data/zzz_after.dat", noise("after", 7000)),
        ("zzz_later.txt", text("later", 4000)),
    ]


def many_tree():
    # Many small files in a few folders: an update whose replacements take
    # a while, so that a run can be stopped while it replaces them.
    entries = [("Data", None), ("Data/Many", None), ("Maps", None)]
    for i in range(300):
        folder = "Data/Many" if i % 3 else "Maps"
        entries.append(("%s/part %03d.dat" % (folder, i), text("many%d" % i, 1500 + 7 * i)))
    return entries


def second_tree():
    return [("second copy was here.txt", text("second", 2000))]


TREES = {
    "complete": complete_tree,
    "large": large_tree,
    "readonly": readonly_tree,
    "second": second_tree,
    "many": many_tree,
}


def write_tree(entries, folder):
    if os.path.exists(folder):
        shutil.rmtree(folder)
    os.makedirs(folder)
    for path, contents in entries:
        target = os.path.join(folder, *path.split("/"))
        if contents is None:
            os.makedirs(target, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as out:
            out.write(contents)


def main(argv):
    if len(argv) != 3 or argv[1] not in TREES:
        sys.stderr.write("usage: make_tree.py {%s} FOLDER\n" % ",".join(sorted(TREES)))
        return 2
    write_tree(TREES[argv[1]](), argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
