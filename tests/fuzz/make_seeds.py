#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora into tests/fuzz/corpus/.

  archive/  inputs of the table and extraction targets (format in
            fuzz_archive.h): described archives, which the target compresses,
            and a few whole archives as the publisher's tool writes them.
  pe/       small Windows executables whose resource tree holds the archive
            as resource 107 of type "CD_ARCHIVE".

Usage: tests/fuzz/make_seeds.py [output folder]   (default: corpus/ beside it)
The seeds are deterministic; running the script again writes the same bytes.
"""
import bz2
import os
import struct
import sys


def crc(data, value=0):
    for byte in data:
        value ^= byte << 24
        for _ in range(8):
            value = ((value << 1) ^ 0x04C11DB7) if value & 0x80000000 else value << 1
            value &= 0xFFFFFFFF
    return value


FOLDER = None


def table_and_contents(entries):
    table = b""
    contents = b""
    for name, data in entries:
        if data is FOLDER:
            table += name + b"\0" + struct.pack("<II", 0xFFFFFFFF, 0xFFFFFFFF)
        else:
            table += name + b"\0" + struct.pack("<II", len(data), crc(data))
            contents += data
    return table, contents


def described(entries, mode=0x01, count=None):
    """A described archive: the target compresses it and fills in checksums."""
    table, contents = table_and_contents(entries)
    count = len(entries) if count is None else count
    return bytes([mode]) + struct.pack("<iII", count, len(table), crc(table)) + table + contents


def whole(entries, level=1):
    """An archive as it stands, behind mode byte 0."""
    table, contents = table_and_contents(entries)
    header = struct.pack("<IiII", 0x0CDB2A4C, len(entries), len(table), crc(table))
    return b"\0" + header + bz2.compress(table + contents, level)


def noise(count, seed):
    state = (seed * 2654435761 + 1) & 0xFFFFFFFF
    out = bytearray()
    for _ in range(count):
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        out.append(state & 0xFF)
    return bytes(out)


def archive_seeds():
    example = [(b"X\\Y", FOLDER), (b"X\\Y\\Z.TXT", b"abc")]
    game = [(b"Data\\config.ini", b"[video]\r\nwidth=800\r\n"), (b"Data", FOLDER),
            (b"empty.dat", b""), (b"Maps\\Coast\\coast.map", noise(300, 1)),
            (b"Maps\\Coast", FOLDER), (b"Varnholt.exe", b"MZ" + noise(120, 2))]
    return {
        "example": described(example),
        "game": described(game),
        "empty-table": described([]),
        "folders-only-then-file": described([(b"A", FOLDER), (b"A\\B", FOLDER), (b"A\\B\\c", b"c")]),
        "same-name-twice": described([(b"a.txt", b"first"), (b"a.txt", b"second")]),
        # Once reported success with x.vhpart gone (now refused as damaged).
        "temporary-name": described([(b"x.vhpart", b"first"), (b"x", b"second")]),
        # Windows drops the final full stop: x.vhpart. is x's temporary file.
        "temporary-name-dot": described([(b"x.vhpart.", b"first"), (b"x", b"second")]),
        # The longest file name whose temporary name fits 255 bytes, and one more.
        "longest-file-name": described([(b"d\\" + b"n" * 248, b"long"), (b"d\\" + b"n" * 249, b"x")]),
        # The extraction target plants a folder link L and a link a.vhpart in
        # every game folder: nothing may be written through them.
        "planted-links": described([(b"a", b"through a.vhpart?"), (b"L", FOLDER), (b"L\\x", b"through L?")]),
        "forward-slashes": described([(b"Sub/file.txt", b"slash"), (b"Sub", FOLDER)]),
        "runs": described([(b"zeros.bin", bytes(2000)), (b"text.txt", b"abc" * 200)]),
        "count-too-large": described(example, count=3),
        "checksums-as-given": described(example, mode=0x07),
        # Bit 3: the last byte picks a fault (0x07: the second close fails).
        "failed-close": described(game + [(b"z.bin", b"\x07")], mode=0x09),
        "cut-stream": described(game, mode=0xF1),
        "cut-stream-end": described(game, mode=0x91),
        "whole-example": whole(example),
        "whole-game": whole(game, level=9),
    }


def pe_image(payload, plus=False, extra_type=True):
    """A small executable: headers, one .rsrc section holding the tree
    "CD_ARCHIVE"/107/0x409 (and RT_RCDATA/1/0x409 when extra_type)."""
    raw, rva = 0x200, 0x1000
    optional_size = 240 if plus else 224
    directories = 112 if plus else 96
    # Resource section: root, type dirs, name dirs, data entries, names, data.
    types = [("CD_ARCHIVE", 107)] + ([(10, 1)] if extra_type else [])
    named = [t for t in types if isinstance(t[0], str)]
    ids = [t for t in types if not isinstance(t[0], str)]
    ordered = named + ids
    root = struct.pack("<IIHHHH", 0, 0, 4, 0, len(named), len(ids))
    dirs_at = 16 + 8 * len(ordered)
    type_dirs, name_dirs, leaves = b"", b"", b""
    per_type = 24  # one directory of 16 bytes and one entry
    names_at = dirs_at + 2 * per_type * len(ordered) + 16 * len(ordered)
    string_area = b""
    entries = b""
    for i, (type_key, res_id) in enumerate(ordered):
        type_dir = dirs_at + per_type * i
        name_dir = dirs_at + per_type * (len(ordered) + i)
        leaf = dirs_at + 2 * per_type * len(ordered) + 16 * i
        if isinstance(type_key, str):
            key = 0x80000000 | (names_at + len(string_area))
            string_area += struct.pack("<H", len(type_key)) + type_key.encode("utf-16-le")
        else:
            key = type_key
        entries += struct.pack("<II", key, 0x80000000 | type_dir)
        type_dirs += struct.pack("<IIHHHH", 0, 0, 4, 0, 0, 1) + struct.pack("<II", res_id, 0x80000000 | name_dir)
        name_dirs += struct.pack("<IIHHHH", 0, 0, 4, 0, 0, 1) + struct.pack("<II", 0x409, leaf)
    data_at = names_at + len(string_area)
    data_at += (-data_at) % 4
    for i, _ in enumerate(ordered):
        body = payload if i == 0 else b"other resource"
        offset = data_at if i == 0 else data_at + len(payload) + ((-len(payload)) % 4)
        leaves += struct.pack("<IIII", rva + offset, len(body), 0, 0)
    section = root + entries + type_dirs + name_dirs + leaves + string_area
    section += b"\0" * (data_at - len(section)) + payload
    if extra_type:
        section += b"\0" * ((-len(payload)) % 4) + b"other resource"
    section += b"\0" * ((-len(section)) % 16)

    image = bytearray(raw + len(section))
    image[0:2] = b"MZ"
    struct.pack_into("<I", image, 0x3C, 0x40)
    pe = 0x40
    image[pe:pe + 4] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", image, pe + 4, 0x8664 if plus else 0x14C, 1, 0, 0, 0,
                     optional_size, 0x0102)
    optional = pe + 24
    struct.pack_into("<H", image, optional, 0x20B if plus else 0x10B)
    struct.pack_into("<I", image, optional + directories - 4, 16)
    struct.pack_into("<II", image, optional + directories + 16, rva, len(section))
    header = optional + optional_size
    image[header:header + 8] = b".rsrc\0\0\0"
    struct.pack_into("<IIII", image, header + 8, len(section), rva, len(section), raw)
    image[raw:] = section
    return bytes(image)


def pe_seeds():
    archive = whole([(b"X\\Y", FOLDER), (b"X\\Y\\Z.TXT", b"abc")])[1:]
    return {
        "pe32": pe_image(archive),
        "pe32-only-archive": pe_image(archive, extra_type=False),
        "pe32plus": pe_image(archive, plus=True),
    }


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    for folder, seeds in (("archive", archive_seeds()), ("pe", pe_seeds())):
        os.makedirs(os.path.join(out, folder), exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(out, folder, name), "wb") as f:
                f.write(data)
    print("seeds written to", out)


if __name__ == "__main__":
    main()
