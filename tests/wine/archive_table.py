"""The directory table of a test archive, read by the end-to-end runs
independently of the product's own reader: its names and sizes in table
order, for the checks of what an update leaves on disk."""
import bz2
import struct


class ArchiveError(Exception):
    """The archive is not one this reader understands."""


def read_archive(path):
    """Returns (table size, [(name, size)] in table order) of an archive."""
    with open(path, "rb") as f:
        data = f.read()
    count, table_size = struct.unpack_from("<iI", data, 4)
    table = bz2.BZ2Decompressor().decompress(data[16:], max_length=table_size)
    if len(table) != table_size:
        raise ArchiveError("%s: table cut short" % path)
    entries = []
    at = 0
    for _ in range(max(count, 0)):
        end = table.index(b"\0", at)
        name = table[at:end].decode("latin-1")
        size, = struct.unpack_from("<i", table, end + 1)
        entries.append((name, size))
        at = end + 9
    return table_size, entries


def decoded_total(archive):
    table_size, entries = archive
    return table_size + sum(size for _, size in entries if size >= 0)


def unix_name(entry_name):
    return entry_name.replace("\\", "/")
