#!/usr/bin/python3
"""Writes a game-like update folder for the benchmarks.

    gen_update.py FOLDER [--scale S] [--big-factor F]
    gen_update.py FOLDER --small-files N [--folders F]
    gen_update.py FOLDER --one-file BYTES

The folder is removed and made afresh. Its contents depend on the numbers
alone, so every machine packs the same bytes. At scale 1 it holds
about 120 MB: a few thousand small files (scripts, configuration, sounds,
textures, map pieces), some large ones (music, a video, a resource pack) and a
few empty files, with contents of mixed compressibility:

    text     scripts and configuration: words and numbers, compresses ~4x
    levels   terrain, cells: bytes of few distinct values, compresses ~1.5x
    texture  textures: "levels" pixels with a mostly opaque alpha channel
    pcm      sounds: 16-bit samples, a smooth wave plus noise, ~1.2x
    sparse   saves, padding: mostly zeros, compresses very well
    noise    video, music: already compressed, does not compress
    pak      the resource pack: all of the above in 256 KiB pieces

--scale multiplies the number of small files and the size of the large
ones; --big-factor
multiplies the size of the largest file alone (at scale 1 the resource
pack), for the memory check "largest file 10x larger".

--small-files N writes N small files (text, levels, texture and sound
bytes in turn, 200 to 12,000 bytes each) spread over --folders F folders
in turn (default 40; 1 puts them all in one folder); the files' names,
sizes and bytes do not depend on F. --one-file BYTES writes one resource
pack of that many bytes.
"""
import argparse
import hashlib
import math
import os
import random
import shutil
import sys

WORDS = (
    "the of and to in is that for it as with was on be by at this from or an "
    "function end local return if then else elseif while do for repeat until "
    "player enemy item weapon armor quest level map spawn health mana stamina "
    "damage speed range radius position rotation scale texture model sound "
    "music volume pitch loop trigger event dialog choice reward gold silver "
    "north south east west village forest castle dungeon river bridge tower "
    "true false nil self table string number vector color light shadow fog"
).split()
VOCAB = [w + " " for w in WORDS] + ["%d " % n for n in range(256 - len(WORDS) - 8)]
VOCAB += ["\r\n", "\r\n  ", "= ", "( ", ") ", ", ", "-- ", "{ "]
assert len(VOCAB) == 256

MIB = 1 << 20


def noise(seed, size):
    return hashlib.shake_256(seed.encode()).digest(size)


def text(seed, size):
    words = "".join(map(VOCAB.__getitem__, noise(seed, size // 3 + 64)))
    while len(words) < size:
        words += words
    return words[:size].encode("ascii")


def levels(seed, size):
    # 24 distinct values, unevenly spread: about 4.5 bits per byte.
    table = bytes((i * i * 7 // 256) % 24 * 9 for i in range(256))
    return noise(seed, size).translate(table)


def pcm(seed, size):
    rng = random.Random(seed)
    period = rng.randrange(50, 400)
    wave = bytes(int(127.5 + 100 * math.sin(2 * math.pi * i / period)) for i in range(period))
    samples = bytearray(noise(seed, size))
    high = (wave * (size // (2 * period) + 2))[: len(samples[1::2])]
    samples[1::2] = high
    return bytes(samples)


def sparse(seed, size):
    data = bytearray(size)
    rng = random.Random(seed)
    at = 0
    while at < size:
        record = noise("%s/%d" % (seed, at), rng.randrange(16, 128))
        data[at:at + len(record)] = record[: size - at]
        at += rng.randrange(1024, 8192)
    return bytes(data)


def texture(seed, size):
    # Four channels: three of few values, and an alpha channel that is mostly
    # opaque with a transparent border.
    pixels = bytearray(levels(seed, size))
    alpha = bytearray(b"\xff" * len(pixels[3::4]))
    alpha[: len(alpha) // 8] = bytes(len(alpha) // 8)
    pixels[3::4] = alpha
    return bytes(pixels)


KINDS = {"text": text, "levels": levels, "pcm": pcm, "sparse": sparse, "noise": noise,
         "texture": texture}
PAK_CYCLE = ["texture", "text", "noise", "pcm", "levels", "sparse", "text", "sparse"]


def pak(seed, size):
    piece = 256 * 1024
    parts = []
    for i, start in enumerate(range(0, size, piece)):
        kind = PAK_CYCLE[i % len(PAK_CYCLE)]
        parts.append(KINDS[kind]("%s/%d" % (seed, i), min(piece, size - start)))
    return b"".join(parts)


KINDS["pak"] = pak


def small_files(rng, scale):
    """(path, kind, size) of the many small files."""
    files = []
    for i in range(int(700 * scale)):
        folder = "Data/Scripts/%s" % rng.choice(["AI", "Quests", "UI", "World", "Items"])
        files.append(("%s/script_%04d.lua" % (folder, i), "text", rng.randrange(500, 24000)))
    for i in range(int(250 * scale)):
        files.append(("Data/Config/setting_%03d.ini" % i, "text", rng.randrange(100, 4000)))
    for i in range(int(250 * scale)):
        files.append(("Sounds/Effects/sfx_%04d.wav" % i, "pcm", rng.randrange(8000, 120000)))
    for i in range(int(300 * scale)):
        folder = "Textures/%s" % rng.choice(["Characters", "Terrain", "Items", "Sky", "UI"])
        files.append(("%s/tex_%04d.dds" % (folder, i), "texture", rng.randrange(4000, 200000)))
    for m in range(int(18 * scale)):
        base = "Data/Maps/Region %02d" % m
        files.append(("%s/terrain.bin" % base, "levels", rng.randrange(300000, 1200000)))
        files.append(("%s/objects.txt" % base, "text", rng.randrange(2000, 60000)))
        files.append(("%s/lightmap.bin" % base, "sparse", rng.randrange(100000, 800000)))
        for s in range(rng.randrange(0, 4)):
            files.append(("%s/Cells/cell_%d.dat" % (base, s), "levels", rng.randrange(1000, 40000)))
    for i in range(int(12 * scale)):
        files.append(("Saves/Templates/slot_%02d.sav" % i, "sparse", rng.randrange(50000, 400000)))
    return files


def large_files(rng, scale):
    files = []
    for i in range(max(1, int(3 * scale))):
        low = max(1, int(3 * MIB * scale))
        files.append(("Music/track_%02d.ogg" % i, "noise", rng.randrange(low, 7 * low // 3 + 1)))
    files.append(("Video/intro.bik", "noise", int(8 * MIB * scale)))
    files.append(("Sounds/ambience.wav", "pcm", int(5 * MIB * scale)))
    files.append(("Packs/base.pak", "pak", int(16 * MIB * scale)))
    return files


SMALL_KINDS = [("text", "lua"), ("levels", "bin"), ("texture", "dds"), ("pcm", "wav")]


def many_small_files(count, folders):
    """(path, kind, size) of `count` small files in `folders` folders."""
    rng = random.Random("varnholt-small-%d" % count)
    files = []
    for i in range(count):
        kind, ext = SMALL_KINDS[i % len(SMALL_KINDS)]
        name = "file_%05d.%s" % (i, ext)
        folder = "Files" if folders <= 1 else "Files/Folder_%02d" % (i % folders)
        files.append(("%s/%s" % (folder, name), kind, rng.randrange(200, 12001)))
    return files


def game_files(folder, scale, big_factor):
    rng = random.Random("varnholt-update-%s" % scale)
    files = small_files(rng, scale) + large_files(rng, scale)
    largest = max(range(len(files)), key=lambda i: files[i][2])
    path, kind, size = files[largest]
    files[largest] = (path, kind, int(size * big_factor))
    for i in range(3):
        files.append(("Data/Empty/placeholder_%d.txt" % i, "text", 0))
    os.makedirs(os.path.join(folder, "Data", "Mods"))  # an empty folder
    return files


def write_tree(folder, scale, big_factor, small=0, folders=40, one_file=0):
    if os.path.exists(folder):
        shutil.rmtree(folder)
    os.makedirs(folder)
    if small:
        files = many_small_files(small, folders)
    elif one_file:
        files = [("Packs/base.pak", "pak", one_file)]
    else:
        files = game_files(folder, scale, big_factor)
    total = 0
    for path, kind, size in files:
        target = os.path.join(folder, *path.split("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as out:
            # The small files' bytes follow their names, not their folders.
            out.write(KINDS[kind](path.rsplit("/", 1)[-1] if small else path, size))
        total += size
    largest = max(size for _, _, size in files)
    print("%d files, %.1f MiB, largest %.1f MiB" % (len(files), total / MIB, largest / MIB))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--big-factor", type=float, default=1.0)
    parser.add_argument("--small-files", type=int, default=0)
    parser.add_argument("--folders", type=int, default=40)
    parser.add_argument("--one-file", type=int, default=0)
    args = parser.parse_args()
    write_tree(args.folder, args.scale, args.big_factor, args.small_files, args.folders,
               args.one_file)
    return 0


if __name__ == "__main__":
    sys.exit(main())
