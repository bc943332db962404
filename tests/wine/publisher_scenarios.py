"""End-to-end scenarios of the updaters that vhpack makes from the stub,
run by run_e2e.py: the one as it comes ("made") and the signed one
("signed"), both carrying the folder of "complete", and one that
vhpack.exe makes inside the prefix from a copy of that folder, as a
publisher on Windows makes it. Each installs the whole update as the
linked updater does; the body is the runner's own complete update, given
the variant.
"""
import filecmp
import os
import shutil

MADE_ON_WINDOWS = "made-by-vhpack-exe"


def make_with_vhpack_exe(s):
    """vhpack.exe (with the stub beside it) packs a copy of the folder of
    "made" into an updater in the prefix: the variant MADE_ON_WINDOWS."""
    h = s.h
    folder = os.path.join(s.wine.drive_c, "vhtest", "vhpack-exe")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "out"))
    tool = os.path.dirname(h.vhpack_exe)
    for name in ("vhpack.exe", "VHUpdater-stub.exe"):
        shutil.copy(os.path.join(tool, name), os.path.join(folder, name))
    shutil.copytree(h.trees["made"], os.path.join(folder, "update"))
    s.wine.own(folder)
    exe = os.path.join(folder, "out", "VHUpdater.exe")
    rc, _ = s.wine.run(["wine", s.wine.windows_path(os.path.join(folder, "vhpack.exe")), "create",
                        s.wine.windows_path(os.path.join(folder, "update")), "-o",
                        s.wine.windows_path(exe)], timeout=120)
    if not s.expect(rc == 0 and os.path.exists(exe), "vhpack.exe create ended with %d" % rc):
        return False
    # The same folder and stub: the Linux vhpack's bytes.
    s.expect(filecmp.cmp(exe, h.updater_files["made"], shallow=False),
             "vhpack.exe made other bytes than the Linux vhpack")
    h.updaters[MADE_ON_WINDOWS] = s.wine.windows_path(exe)
    h.archives[MADE_ON_WINDOWS] = h.archives["made"]
    h.trees[MADE_ON_WINDOWS] = h.trees["made"]
    return True


def publisher_scenarios(complete_update):
    def body(variant):
        def scenario(s):
            if not s.expect(variant in s.h.updaters,
                            "no %r updater: vhpack, openssl or osslsigncode missing" % variant):
                return
            complete_update(s, variant)
        return scenario

    def made_on_windows(s):
        if not s.expect(s.h.vhpack_exe is not None and "made" in s.h.updaters,
                        "no vhpack.exe given, or no updater made by vhpack to compare with"):
            return
        if make_with_vhpack_exe(s):
            complete_update(s, MADE_ON_WINDOWS)

    return [
        ("complete-update-made-by-vhpack", body("made")),
        ("complete-update-signed-by-vhpack", body("signed")),
        ("complete-update-made-by-vhpack-exe", made_on_windows),
    ]
