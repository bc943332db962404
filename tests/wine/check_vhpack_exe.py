#!/usr/bin/python3
"""vhpack.exe, the publisher's tool built for Windows, run under Wine.

    check_vhpack_exe.py --vhpack-exe VHPACK.EXE --vhpack VHPACK --work FOLDER

- A round trip create -> list -> test -> extract on a folder with nested
  folders and names beyond ASCII (held by code page 1252), given by a path
  that code page 1252 cannot hold, extracted into such a folder and
  compared byte for byte; extract draws its progress line in a console
  (a terminal, through Wine) and nothing when standard error is a file.
- The archive and the executable (from the stub beside vhpack.exe) have
  the bytes that the Linux vhpack makes of the same folder and stub; so
  have the archives of every character that each supported code page
  holds (the Windows conversion against iconv's).
- What is refused is refused as on Linux: a name that the code page
  cannot hold, an output that is a folder; a damaged or cut archive gives
  exit 2. An output inside the folder is left out of the pack, named in
  any case.
- Signing without osslsigncode.exe on PATH fails before anything is
  written, with one line that says so. With a stand-in osslsigncode.exe on
  PATH (fake_osslsigncode.cpp) its arguments arrive as given (blanks and
  names beyond ASCII included), the password only through the pipe, and
  its refusal is reported in its own words, leaving nothing behind; a
  time stamp is asked for in a second run (osslsigncode add -ts).

- The updater's identity options (--product-version, --file-version,
  --description, --company, --copyright, --icon) reach its version
  resource and application icon as Windows reads them
  (GetFileVersionInfoA, CreateIconFromResourceEx: version_info.cpp) and as
  pefile reads them, and the Linux vhpack writes the same bytes.

Runs `wine` with the environment it is given (WINEPREFIX and friends).
Prints one line per problem and ends with 1 if there is any.
"""
import argparse
import filecmp
import os
import re
import shutil
import subprocess
import sys

STUB = "VHUpdater-stub.exe"
# A folder name that code page 1252 cannot hold: vhpack.exe must take its
# arguments in UTF-16.
CODE_PAGES = (1250, 1251, 1252, 1253, 1257)
OUTSIDE = "\u0418\u0437\u0434\u0430\u0442\u0435\u043b\u044c"  # Izdatel' in Cyrillic


def fixture(root):
    """The publisher's folder: nested folders, names in code page 1252,
    a file larger than one bzip2 block."""
    files = {
        "readme.txt": b"Varnholt\r\n" * 300,
        "Data/Maps/Deep/level 1.map": bytes((i * 7919) % 251 for i in range(1200000)),
        "Data/empty.bin": b"",
        "Sounds/\u00dcber f\u00fcr \u00c9t\u00e9.txt": b"accents\r\n",
        "Sounds/na\u00efve/\u00e7a.ogg": b"\x00\x01\x02" * 1000,
    }
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    os.makedirs(os.path.join(root, "Saves"))


def run(program, args, cwd, env=None):
    command = (["wine", program] if program.endswith(".exe") else [program]) + args
    result = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=dict(os.environ, **(env or {})))
    return (result.returncode, result.stdout.decode("utf-8", "replace").replace("\r\n", "\n"),
            result.stderr.decode("utf-8", "replace").replace("\r\n", "\n"))


def same_trees(a, b):
    """Differences between two folders, compared byte for byte."""
    problems = []
    compare = filecmp.dircmp(a, b)
    problems += ["only in %s: %s" % (compare.left, n) for n in compare.left_only]
    problems += ["only in %s: %s" % (compare.right, n) for n in compare.right_only]
    for name in compare.common_files:
        if not filecmp.cmp(os.path.join(a, name), os.path.join(b, name), shallow=False):
            problems.append("%s differs" % os.path.join(b, name))
    for name in compare.common_dirs:
        problems += same_trees(os.path.join(a, name), os.path.join(b, name))
    return problems


class Check:
    def __init__(self, args):
        self.exe = os.path.abspath(args.vhpack_exe)
        self.linux = os.path.abspath(args.vhpack)
        self.work = os.path.abspath(args.work)
        self.fake = os.path.abspath(args.fake_osslsigncode)
        self.version_info = os.path.abspath(args.version_info)
        self.problems = []

    def expect(self, condition, message):
        if not condition:
            self.problems.append(message)
        return condition

    def vhpack(self, *args, env=None):
        return run(self.exe, list(args), self.work, env)

    def round_trip(self):
        folder = os.path.join(OUTSIDE, "update")
        rc, out, err = self.vhpack("create", folder, "-o", "update.vha")
        if not self.expect(rc == 0, "create: exit %d: %s" % (rc, err.strip())):
            return
        rc, out, err = self.vhpack("list", "update.vha")
        self.expect(rc == 0, "list: exit %d: %s" % (rc, err.strip()))
        for line in ("Sounds\\\u00dcber f\u00fcr \u00c9t\u00e9.txt\n", "Sounds\\na\u00efve\\\u00e7a.ogg\n",
                     "d          -        - Saves\n", "11 entries: 6 folders, 5 files"):
            self.expect(line in out, "list does not show %r:\n%s" % (line, out))
        rc, out, err = self.vhpack("test", "update.vha")
        self.expect(rc == 0 and out.startswith("Decompression Complete\n"),
                    "test: exit %d: %s%s" % (rc, out, err))
        target = os.path.join(OUTSIDE, "installed")
        os.makedirs(os.path.join(self.work, target))
        rc, out, err = self.vhpack("extract", "update.vha", "-C", target)
        self.expect(rc == 0 and "kB decompressed." in out, "extract: exit %d: %s%s" % (rc, out, err))
        self.expect(err == "", "extract drew on standard error, which is no console: %r" % err)
        self.problems += same_trees(os.path.join(self.work, folder), os.path.join(self.work, target))

    def same_bytes_as_linux(self):
        folder = os.path.join(OUTSIDE, "update")
        stub = os.path.join(os.path.dirname(self.exe), STUB)
        made = [("linux.vha", [folder, "-o", "linux.vha"]),
                ("linux.exe", [folder, "-o", "linux.exe", "--stub", stub])]
        for name, args in made:
            rc, _, err = run(self.linux, ["create"] + args, self.work)
            self.expect(rc == 0, "the Linux vhpack: create %s: %s" % (name, err.strip()))
        # vhpack.exe takes the stub beside itself.
        rc, _, err = self.vhpack("create", folder, "-o", "windows.exe")
        self.expect(rc == 0, "create windows.exe: exit %d: %s" % (rc, err.strip()))
        for ours, theirs in (("update.vha", "linux.vha"), ("windows.exe", "linux.exe")):
            a, b = os.path.join(self.work, ours), os.path.join(self.work, theirs)
            self.expect(os.path.exists(a) and os.path.exists(b) and filecmp.cmp(a, b, shallow=False),
                        "%s (vhpack.exe) differs from %s (the Linux vhpack)" % (ours, theirs))
        rc, out, err = self.vhpack("test", "windows.exe")
        self.expect(rc == 0, "test windows.exe: exit %d: %s%s" % (rc, out, err))

    def every_character_as_on_linux(self):
        """A file named by each character of each supported code page (one
        a folder: names in one folder that differ only in case are refused),
        packed and listed by both tools."""
        for number in CODE_PAGES:
            folder = "cp%d" % number
            for byte in range(0x20, 0x100):
                try:
                    character = bytes([byte]).decode("cp%d" % number)
                except UnicodeDecodeError:
                    continue
                if character in '<>:"|?*\\/' or ord(character) == 0x7F:
                    continue
                os.makedirs(os.path.join(self.work, folder, "%02X" % byte))
                with open(os.path.join(self.work, folder, "%02X" % byte, character + "x.txt"),
                          "wb") as f:
                    f.write(b"x")
            archives = []
            for program, name in ((self.linux, folder + "-linux.vha"), (self.exe, folder + ".vha")):
                rc, _, err = run(program, ["create", folder, "-o", name, "--codepage", str(number)],
                                 self.work)
                self.expect(rc == 0, "%s: create --codepage %d: %s" % (program, number, err.strip()))
                archives.append(os.path.join(self.work, name))
            self.expect(all(map(os.path.exists, archives)) and
                        filecmp.cmp(archives[0], archives[1], shallow=False),
                        "code page %d: vhpack.exe stores other bytes than the Linux vhpack" % number)
            listings = [run(program, ["list", archives[1], "--codepage", str(number)], self.work)[1]
                        for program in (self.linux, self.exe)]
            self.expect(listings[0] == listings[1] and listings[0],
                        "code page %d: vhpack.exe lists the names otherwise" % number)

    def progress_line_in_a_console(self):
        """On a terminal, which Wine gives the program as its console,
        extract draws the bar on one line."""
        os.makedirs(os.path.join(self.work, "console"))
        command = "wine %s extract update.vha -C console" % self.exe
        result = subprocess.run(["script", "-qec", command, "/dev/null"], cwd=self.work,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        shown = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", result.stdout).decode("utf-8", "replace")
        self.expect(result.returncode == 0 and "#" * 30 + "]" in shown and "100%" in shown and
                    "\r" in shown, "no progress line in a console: %r" % shown[-300:])

    def damaged(self):
        with open(os.path.join(self.work, "update.vha"), "rb") as f:
            data = bytearray(f.read())
        flipped = bytearray(data)
        flipped[len(flipped) // 2] ^= 0x40
        table = bytearray(data)
        table[12] ^= 1  # the table's checksum
        for name, data in (("flipped.vha", flipped), ("table.vha", table),
                           ("cut.vha", data[:len(data) // 2])):
            with open(os.path.join(self.work, name), "wb") as f:
                f.write(data)
        os.makedirs(os.path.join(self.work, "damaged"))
        cases = [(["test", "flipped.vha"], 2), (["test", "cut.vha"], 2),
                 (["extract", "table.vha", "-C", "damaged"], 2), (["test", "missing.vha"], 1),
                 (["list", "table.vha"], 2)]
        for args, status in cases:
            rc, out, err = self.vhpack(*args)
            self.expect(rc == status, "%s: exit %d, not %d: %s%s" % (" ".join(args), rc, status,
                                                                   out, err))
        self.expect(os.listdir(os.path.join(self.work, "damaged")) == [],
                    "extracting a damaged table wrote %s" % os.listdir(os.path.join(self.work,
                                                                                    "damaged")))

    def refusals(self):
        os.makedirs(os.path.join(self.work, "polish"))
        with open(os.path.join(self.work, "polish", "\u0141\u00f3d\u017a.txt"), "wb") as f:
            f.write(b"x")
        os.makedirs(os.path.join(self.work, "folder.vha"))
        cases = [(["polish", "-o", "polish.vha"], 1, "code page 1252 cannot hold this name"),
                 (["polish", "-o", "polish-1250.vha", "--codepage", "1250"], 0, ""),
                 ([os.path.join(OUTSIDE, "update"), "-o", "folder.vha"], 1,
                  "not an archive to replace")]
        for args, status, reason in cases:
            rc, _, err = self.vhpack("create", *args)
            self.expect(rc == status and reason in err,
                        "create %s: exit %d (not %d): %s" % (" ".join(args), rc, status, err.strip()))

    def output_inside_the_folder(self):
        """The output and its partial file are left out of the pack, named in
        any case, as Windows takes names."""
        os.makedirs(os.path.join(self.work, "inside", "Data"))
        with open(os.path.join(self.work, "inside", "Data", "a.txt"), "wb") as f:
            f.write(b"a" * 5000)
        made = []
        for output in ("inside\\Update.vha", "INSIDE\\UPDATE.VHA"):
            rc, _, err = self.vhpack("create", "inside", "-o", output)
            self.expect(rc == 0, "create -o %s: exit %d: %s" % (output, rc, err.strip()))
            with open(os.path.join(self.work, "inside", "Update.vha"), "rb") as f:
                made.append(f.read())
        self.expect(made[0] == made[1], "the output in the folder was packed the second time")

    def signing_without_osslsigncode(self):
        # vhpack.exe sees that the certificate and key are there, then looks
        # for osslsigncode.exe.
        for name in ("publisher.crt", "publisher.key"):
            with open(os.path.join(self.work, name), "w") as f:
                f.write("not read further without OpenSSL\n")
        before = sorted(os.listdir(self.work))
        rc, out, err = self.vhpack("create", os.path.join(OUTSIDE, "update"), "-o", "signed.exe",
                                   "--sign-cert", "publisher.crt", "--sign-key", "publisher.key")
        self.expect(rc == 1, "signing without osslsigncode: exit %d" % rc)
        self.expect(err.count("\n") == 1 and "osslsigncode" in err and "PATH" in err and
                    "unsigned" in err, "signing without osslsigncode said %r" % err)
        self.expect(sorted(os.listdir(self.work)) == before,
                    "signing without osslsigncode left %s" %
                    sorted(set(os.listdir(self.work)) - set(before)))

    def signing_through_osslsigncode_exe(self):
        record = os.path.join(self.work, "record.txt")
        key = "key folder\\pub lisher \u00fc.key"
        env = {"WINEPATH": windows_path(os.path.dirname(self.fake)),
               "VH_FAKE_SIGN_RECORD": windows_path(record), "VH_FAKE_SIGN_SECRET": "s3cret with blanks \u0436"}
        # Blanks, quotes and backslashes before a quote and at the end, each
        # to arrive as given.
        url = 'http://ts.example/a "b" c\\"d\\\\'
        signing = ["--sign-cert", "a b.crt", "--sign-key", key, "--sign-pass-env", "VH_FAKE_SIGN_SECRET",
                   "--timestamp", url]
        os.makedirs(os.path.join(self.work, "key folder"), exist_ok=True)
        for name in ("a b.crt", os.path.join("key folder", "pub lisher \u00fc.key")):
            with open(os.path.join(self.work, name), "w") as f:
                f.write("read by the stand-in only\n")
        before = sorted(os.listdir(self.work))
        rc, out, err = self.vhpack("create", os.path.join(OUTSIDE, "update"), "-o", "signed.exe",
                                    *signing, env=env)
        if not self.expect(rc == 0, "signing through osslsigncode.exe: exit %d: %s" % (rc, err)):
            return
        signed, unsigned = os.path.join(self.work, "signed.exe"), os.path.join(self.work, "windows.exe")
        self.expect(filecmp.cmp(signed, unsigned, shallow=False),
                     "the stand-in's output is not what vhpack.exe put in")
        with open(record, "rb") as f:
            lines = f.read().decode("utf-8").split("\n")
        given = lines[:lines.index("-readpass")] if "-readpass" in lines else lines
        self.expect(given == ["sign", "-h", "sha256", "-certs", "a b.crt", "-key", key],
                     "osslsigncode.exe was given %r" % given)
        # The argument after the password that the stand-in read from it.
        pipe = lines[lines.index("-readpass") + 2] if "-readpass" in lines else ""
        self.expect(pipe.startswith("\\\\.\\pipe\\"), "-readpass %r is not a pipe" % pipe)
        # The time stamp is added to the signature in a second run.
        self.expect("add" in lines and lines[lines.index("add") + 1:lines.index("add") + 3] == ["-ts", url],
                    "the time-stamp server reached osslsigncode.exe as %r" %
                    (lines[lines.index("add"):] if "add" in lines else None))
        # The password in UTF-8, whatever the ANSI code page.
        for line in ("password=s3cret with blanks \u0436", "secret in environment=no"):
            self.expect(line in lines, "osslsigncode.exe recorded %r, not %r" % (lines, line))
        os.remove(signed)
        os.remove(record)
        rc, out, err = self.vhpack("create", os.path.join(OUTSIDE, "update"), "-o", "signed.exe",
                                    *signing, env=dict(env, VH_FAKE_SIGN_FAIL="1"))
        self.expect(rc == 1 and err == "vhpack: osslsigncode could not sign the executable: "
                                        "Unable to read the certificate; second line\n",
                     "a refusing osslsigncode.exe: exit %d: %r" % (rc, err))
        self.expect(sorted(os.listdir(self.work)) == before, "signing left %s" %
                     sorted(set(os.listdir(self.work)) - set(before)))

    def identity(self):
        identity = ["--product-version", "2.5.1", "--file-version", "2.5.1.7",
                    "--description", "Varnholt Patch 2.5 \u2014 \u00c9t\u00e9",
                    "--company", "Orvessa Ltd", "--copyright", "\u00a9 2027 Orvessa"]
        identity += ["--icon", "three.ico"]
        with open(os.path.join(self.work, "three.ico"), "wb") as f:
            f.write(icon_file([(16, (200, 0, 0)), (32, (0, 200, 0)), (48, (0, 0, 200))]))
        update = os.path.join(OUTSIDE, "update")
        rc, out, err = self.vhpack("create", update, "-o", "named.exe", *identity)
        if not self.expect(rc == 0, "create with the identity options: exit %d: %s" % (rc, err)):
            return
        rc, out, err = run(self.version_info, ["named.exe"], self.work)
        expected = ["fixed file=2.5.1.7 product=2.5.1.0", "CompanyName=Orvessa Ltd",
                    "FileDescription=Varnholt Patch 2.5 \u2014 \u00c9t\u00e9", "FileVersion=2.5.1.7",
                    "LegalCopyright=\u00a9 2027 Orvessa", "ProductName=Varnholt", "ProductVersion=2.5.1",
                    "icons=3 made=3"]
        self.expect(rc == 0 and out.splitlines() == expected,
                    "GetFileVersionInfoA read (exit %d) %r, not %r" % (rc, out.splitlines(), expected))
        try:
            import pefile
            pe = pefile.PE(os.path.join(self.work, "named.exe"))
            strings = {k.decode(): v.decode() for info in pe.FileInfo[0] if hasattr(info, "StringTable")
                       for table in info.StringTable for k, v in table.entries.items()}
            self.expect(pe.verify_checksum() and strings.get("FileVersion") == "2.5.1.7" and
                        strings.get("CompanyName") == "Orvessa Ltd",
                        "pefile reads %r" % strings)
            found = {}
            for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
                for item in kind.directory.entries:
                    entry = item.directory.entries[0].data.struct
                    found[(kind.id, item.id)] = pe.get_data(entry.OffsetToData, entry.Size)
            with open(os.path.join(self.work, "three.ico"), "rb") as f:
                ico = f.read()
            group = found.get((14, 101), b"")
            images = [ico[int.from_bytes(ico[6 + 16 * i + 12:6 + 16 * i + 16], "little"):][
                      :int.from_bytes(ico[6 + 16 * i + 8:6 + 16 * i + 12], "little")] for i in range(3)]
            ids = [int.from_bytes(group[6 + 14 * i + 12:6 + 14 * i + 14], "little") for i in range(3)]
            self.expect(len(group) == 6 + 14 * 3 and [found.get((3, n)) for n in ids] == images,
                        "pefile does not find the icon's three images under group icon 101")
        except ImportError:
            pass
        stub = os.path.join(os.path.dirname(self.exe), STUB)
        rc, out, err = run(self.linux, ["create", update, "-o", "named-linux.exe", "--stub", stub] + identity,
                           self.work)
        self.expect(rc == 0 and filecmp.cmp(os.path.join(self.work, "named.exe"),
                                            os.path.join(self.work, "named-linux.exe"), shallow=False),
                    "the Linux vhpack (exit %d: %s) made other bytes" % (rc, err.strip()))


def icon_file(images):
    """An .ico of square images, each (size, colour), as 32-bit bitmaps."""
    import struct
    entries, data = b"", b""
    offset = 6 + 16 * len(images)
    for size, (r, g, b) in images:
        header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
        pixels = bytes((b, g, r, 255)) * (size * size)
        mask = b"\0" * (((size + 31) // 32) * 4 * size)
        image = header + pixels + mask
        entries += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return struct.pack("<HHH", 0, 1, len(images)) + entries + data


def windows_path(path):
    """The path through Wine's drive Z:, the host's root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--vhpack-exe", required=True)
    parser.add_argument("--vhpack", required=True, help="the Linux vhpack")
    parser.add_argument("--fake-osslsigncode", required=True,
                        help="the stand-in osslsigncode.exe, alone in its folder")
    parser.add_argument("--version-info", required=True,
                        help="version_info.exe, which prints what Windows reads of a version")
    parser.add_argument("--work", required=True, help="a folder made afresh for the run")
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    fixture(os.path.join(args.work, OUTSIDE, "update"))
    check = Check(args)
    for step in (check.round_trip, check.same_bytes_as_linux, check.every_character_as_on_linux,
                 check.progress_line_in_a_console, check.damaged, check.refusals,
                 check.output_inside_the_folder, check.signing_without_osslsigncode,
                 check.signing_through_osslsigncode_exe, check.identity):
        before = len(check.problems)
        step()
        print("%s %s" % ("FAIL" if len(check.problems) > before else "PASS", step.__name__))
        for problem in check.problems[before:]:
            print("       " + problem)
    print("%d problems" % len(check.problems))
    if not check.problems:
        shutil.rmtree(args.work, ignore_errors=True)
    return 1 if check.problems else 0


if __name__ == "__main__":
    sys.exit(main())
