"""The contents of a folder tree, for comparing game folders before and after."""
import os


def snapshot(folder):
    """{relative path with "/": bytes, or None for a folder} of a tree."""
    result = {}
    for root, dirs, files in os.walk(folder):
        rel = os.path.relpath(root, folder)
        for name in dirs:
            result[os.path.normpath(os.path.join(rel, name))] = None
        for name in files:
            with open(os.path.join(root, name), "rb") as f:
                result[os.path.normpath(os.path.join(rel, name))] = f.read()
    return result
