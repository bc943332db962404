"""The contents of a folder tree, for comparing game folders before and after,
and the names an update run leaves of its own."""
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


def own_names(game):
    """Paths below the game folder that are the run's own: a name ending in
    .vhpart, or a journal."""
    found = []
    for root, dirs, files in os.walk(game):
        for name in dirs + files:
            lower = name.lower()
            if lower.endswith(".vhpart") or "journal" in lower:
                found.append(os.path.relpath(os.path.join(root, name), game))
    return sorted(found)
