#!/usr/bin/env python3
"""Draw the executable's images: the application icon and the two folder
bitmaps of the folder browser's tree.

    make_images.py [--check] [output-folder]

Writes updater.ico, folder_closed.bmp and folder_open.bmp into the output
folder (by default the folder of this script). With --check nothing is
written; the exit status is 1 when a file there differs from what this script
draws. The output depends on nothing but this script.

The icon is a cardboard box with a green arrow pointing down into it, in four
images: 32x32 and 16x16 at 16 colours, 32x32 and 48x48 at 256 colours. The
bitmaps are 16x16 at 8 bits per pixel with a 256-entry palette: a closed and
an open yellow folder on white (the tree draws them without a mask, so the
white is part of the picture).
"""

import os
import struct
import sys

# ---------------------------------------------------------------------------
# Palettes, as (red, green, blue).

# The 16 standard colours of the 4-bit display palette.
PALETTE_16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def palette_256():
    """The 16 standard colours, a 6x6x6 colour cube, then 24 greys."""
    levels = (0, 51, 102, 153, 204, 255)
    cube = [(r, g, b) for r in levels for g in levels for b in levels]
    greys = [(8 + 10 * i,) * 3 for i in range(24)]
    colours = PALETTE_16 + cube + greys
    assert len(colours) == 256
    return colours


PALETTE_256 = palette_256()


def index_of(palette, colour):
    return palette.index(colour)


# ---------------------------------------------------------------------------
# Folder bitmaps, drawn pixel by pixel. Each letter is one pixel:
#   . white background    o dark outline    y folder yellow    l light yellow
FOLDER_CLOSED = [
    "................",
    "................",
    "................",
    ".ooooo..........",
    "olllllo.........",
    "ollllllooooooo..",
    "olyyyyyyyyyyyyo.",
    "olyyyyyyyyyyyyo.",
    "olyyyyyyyyyyyyo.",
    "olyyyyyyyyyyyyo.",
    "olyyyyyyyyyyyyo.",
    "olyyyyyyyyyyyyo.",
    "olyyyyyyyyyyyyo.",
    "oooooooooooooo..",
    "................",
    "................",
]

FOLDER_OPEN = [
    "................",
    "................",
    "................",
    ".ooooo..........",
    "olllllo.........",
    "olyyyyyoooooo...",
    "olyyyyyyyyyyyo..",
    "olyooooooooooooo",
    "olollllllllllllo",
    "ooyyyyyyyyyyyyo.",
    "ooyyyyyyyyyyyyo.",
    "oyyyyyyyyyyyyo..",
    "oyyyyyyyyyyyyo..",
    "ooooooooooooo...",
    "................",
    "................",
]

FOLDER_COLOURS = {
    ".": (255, 255, 255),
    "o": (153, 102, 0),
    "y": (255, 204, 51),
    "l": (255, 255, 153),
}


def folder_pixels(rows):
    assert len(rows) == 16 and all(len(row) == 16 for row in rows)
    return [[index_of(PALETTE_256, FOLDER_COLOURS[c]) for c in row]
            for row in rows]


def bmp_file(pixels, palette):
    """An 8-bit BMP file: file header, info header, palette, bottom-up rows."""
    height = len(pixels)
    width = len(pixels[0])
    stride = (width + 3) // 4 * 4
    bits = b"".join(bytes(row) + bytes(stride - width)
                    for row in reversed(pixels))
    colours = b"".join(struct.pack("<BBBB", b, g, r, 0)
                       for (r, g, b) in palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0,
                       len(bits), 2835, 2835, len(palette), 0)
    offset = 14 + len(info) + len(colours)
    header = struct.pack("<2sIHHI", b"BM", offset + len(bits), 0, 0, offset)
    return header + info + colours + bits


# ---------------------------------------------------------------------------
# The icon: shapes described in units of the image's size, sampled at pixel
# centres, so that every size shows the same picture.

def in_arrow(u, v):
    shaft = 0.38 <= u < 0.62 and 0.04 <= v < 0.44
    head = 0.40 <= v < 0.74 and abs(u - 0.5) <= 0.32 * (0.74 - v) / 0.34
    return shaft or head


def in_box(u, v):
    return 0.08 <= u < 0.92 and 0.52 <= v < 0.95


def icon_roles(size):
    """Per pixel one of: None (transparent), 'arrow', 'arrow-edge', 'box',
    'box-rim' (the box's open top), 'box-edge'."""
    def sample(test, x, y):
        return 0 <= x < size and 0 <= y < size and \
            test((x + 0.5) / size, (y + 0.5) / size)

    def edge(test, x, y):
        return not all(sample(test, x + dx, y + dy)
                       for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))

    def either(u, v):
        return in_arrow(u, v) or in_box(u, v)

    rim_end = 0.52 + 0.14
    roles = []
    for y in range(size):
        row = []
        for x in range(size):
            if sample(in_arrow, x, y):
                row.append("arrow-edge" if edge(in_arrow, x, y) else "arrow")
            elif sample(in_box, x, y):
                if edge(either, x, y):
                    row.append("box-edge")
                elif (y + 0.5) / size < rim_end:
                    row.append("box-rim")
                else:
                    row.append("box")
            else:
                row.append(None)
        roles.append(row)
    return roles


ICON_COLOURS_16 = {
    "arrow": (0, 255, 0),
    "arrow-edge": (0, 128, 0),
    "box": (255, 255, 0),
    "box-rim": (128, 128, 0),
    "box-edge": (0, 0, 0),
}

ICON_COLOURS_256 = {
    "arrow": (51, 204, 51),
    "arrow-edge": (0, 102, 0),
    "box": (204, 153, 102),
    "box-rim": (153, 102, 51),
    "box-edge": (102, 51, 0),
}


def icon_image(size, bpp):
    """One image of an icon file: the info header (with twice the height),
    the palette, the colour bits and the transparency mask."""
    palette, colours = ((PALETTE_16, ICON_COLOURS_16) if bpp == 4
                        else (PALETTE_256, ICON_COLOURS_256))
    roles = icon_roles(size)
    indices = [[0 if r is None else index_of(palette, colours[r]) for r in row]
               for row in roles]

    colour_stride = (size * bpp + 31) // 32 * 4
    mask_stride = (size + 31) // 32 * 4
    colour_rows = []
    mask_rows = []
    for y in reversed(range(size)):
        if bpp == 4:
            packed = bytes((indices[y][x] << 4) | indices[y][x + 1]
                           for x in range(0, size, 2))
        else:
            packed = bytes(indices[y])
        colour_rows.append(packed + bytes(colour_stride - len(packed)))
        mask = bytearray(mask_stride)
        for x in range(size):
            if roles[y][x] is None:
                mask[x // 8] |= 0x80 >> (x % 8)
        mask_rows.append(bytes(mask))
    bits = b"".join(colour_rows) + b"".join(mask_rows)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    info = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, bpp, 0,
                       len(bits), 0, 0, 0, 0)
    return info + table + bits


# In this order: 32x32 and 16x16 at 16 colours, 32x32 and 48x48 at 256.
ICON_IMAGES = [(32, 4), (16, 4), (32, 8), (48, 8)]


def ico_file():
    images = [icon_image(size, bpp) for size, bpp in ICON_IMAGES]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = b""
    for (size, bpp), image in zip(ICON_IMAGES, images):
        colour_count = 16 if bpp == 4 else 0
        entries += struct.pack("<BBBBHHII", size, size, colour_count, 0,
                               1, bpp, len(image), offset)
        offset += len(image)
    return header + entries + b"".join(images)


# ---------------------------------------------------------------------------

def outputs():
    return {
        "updater.ico": ico_file(),
        "folder_closed.bmp": bmp_file(folder_pixels(FOLDER_CLOSED),
                                      PALETTE_256),
        "folder_open.bmp": bmp_file(folder_pixels(FOLDER_OPEN), PALETTE_256),
    }


def main(argv):
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    folder = args[0] if args else os.path.dirname(os.path.abspath(__file__))
    stale = []
    for name, data in outputs().items():
        path = os.path.join(folder, name)
        if check:
            try:
                with open(path, "rb") as f:
                    if f.read() != data:
                        stale.append(name)
            except OSError:
                stale.append(name)
        else:
            with open(path, "wb") as f:
                f.write(data)
    if stale:
        print("out of date: " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
