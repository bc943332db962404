#!/usr/bin/python3
"""Runs the benchmarks and writes the results table; bench/run.sh starts it.

Every comparison runs in rounds: one run of each command side by side, the
order turned by one place each round, each run timed by hyperfine. A
round's ratio compares runs made within a minute of each other, so a shared
machine's load moves both sides alike; the table shows the median of the
rounds' ratios and their range.

Settings come from the environment (see docs/performance.md); the paths of
the programs under test come from the command line.
"""
import argparse
import filecmp
import hashlib
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
KIB = 1024
MIB = 1024 * 1024


def setting(name, default, kind=float):
    return kind(os.environ.get("VH_BENCH_" + name, default))


STEPS = ["create", "create_parallel", "extract", "extract_parallel", "memory", "crc", "search", "exe",
         "wine", "wine_limit"]


# The updates of the wine_limit step: (work folder name, what it holds,
# gen_update.py's options); "default" is the benchmark's own update.
LIMIT_UPDATES = {
    "default": ("update", "the default update", None),
    "small40": ("update-small40", "2,000 small files in 40 folders",
                ["--small-files", "2000", "--folders", "40"]),
    "small1": ("update-small1", "the same 2,000 files in one folder",
               ["--small-files", "2000", "--folders", "1"]),
    "large": ("update-large", "one file of 150 MB", ["--one-file", "150000000"]),
}


class Config:
    def __init__(self, args):
        self.source = os.path.abspath(args.source)
        self.vhpack = args.vhpack
        self.crc_bench = args.crc_bench
        self.search_bench = args.search_bench
        self.work = os.path.abspath(os.environ.get("VH_BENCH_WORK",
                                                   os.path.join(self.source, "build", "bench-work")))
        self.windows_build = os.path.abspath(os.environ.get(
            "VH_BENCH_WINDOWS_BUILD", os.path.join(self.source, "build", "bench-windows")))
        self.scale = setting("SCALE", 1.0)
        self.big_factor = setting("BIG_FACTOR", 10.0)
        self.rounds = setting("ROUNDS", 5, int)
        self.create_rounds = setting("CREATE_ROUNDS", 2, int)
        self.create_threads = setting("CREATE_THREADS", 16, int)
        self.wine_rounds = setting("WINE_ROUNDS", 2, int)
        self.wine_scale = setting("WINE_SCALE", 0.25)
        self.wine_parallel = setting("WINE_PARALLEL", 1, int) != 0
        # The updater under Wine runs on this many of the processors this
        # process may use (0: on all of them), and decodes on as many.
        self.wine_cpus = setting("WINE_CPUS", 4, int)
        # The updater beside the physical limit and makensis's installer.
        self.limit_rounds = setting("LIMIT_ROUNDS", 3, int)
        self.limit_cpus = [int(n) for n in os.environ.get("VH_BENCH_LIMIT_CPUS", "1,2,4,0").split(",")]
        self.limit_updates = [u for u in os.environ.get(
            "VH_BENCH_LIMIT_UPDATES", ",".join(LIMIT_UPDATES)).split(",") if u]
        unknown = set(self.limit_updates) - set(LIMIT_UPDATES)
        if unknown:
            raise SystemExit("bench: unknown updates %s (known: %s)" % (sorted(unknown), LIMIT_UPDATES))
        self.window_manager = setting("WINE_WM", 1, int) != 0
        self.folders = setting("FOLDERS", 100000, int)
        self.search_repeats = setting("SEARCH_REPEATS", 3, int)
        steps = os.environ.get("VH_BENCH_STEPS", ",".join(STEPS))
        self.steps = [s for s in steps.split(",") if s]
        unknown = set(self.steps) - set(STEPS)
        if unknown:
            raise SystemExit("bench: unknown steps %s (known: %s)" % (sorted(unknown), STEPS))


def log(text):
    print("[%s] %s" % (time.strftime("%H:%M:%S"), text), flush=True)


def run(args, **kw):
    return subprocess.run(args, check=True, **kw)


# --- timing -------------------------------------------------------------------

def timed(command, output=None, cpu=None):
    """One run of `command` (a list), timed by hyperfine; its wall time in s.
    Appends its processor time (user, system; children included) to `cpu`
    if given."""
    with tempfile.NamedTemporaryFile(suffix=".json") as export:
        args = ["hyperfine", "-N", "--runs", "1", "--style", "none",
                "--export-json", export.name]
        if output:
            args += ["--output", output]
        run(args + ["--", " ".join(quote(a) for a in command)])
        result = json.load(open(export.name))["results"][0]
    if result["exit_codes"] != [0]:
        raise SystemExit("bench: %s failed" % " ".join(command))
    if cpu is not None:
        cpu.append((result["user"], result["system"]))
    return result["mean"]


def quote(arg):
    return arg if re.fullmatch(r"[\w@%+=:,./-]+", arg) else "'" + arg.replace("'", "'\\''") + "'"


def rounds(commands, count, before=None, after=None):
    """Runs the (name, command, output) list `count` times, the order turned
    by one place per round; `before(name)` and `after(name)` run untimed
    around each run. Returns {name: [wall seconds per round]} and the same
    for processor time."""
    times = {name: [] for name, _, _ in commands}
    cpu = {name: [] for name, _, _ in commands}
    for r in range(count):
        order = commands[r % len(commands):] + commands[:r % len(commands)]
        for name, command, output in order:
            if before:
                before(name)
            seconds = timed(command, output, cpu[name])
            times[name].append(seconds)
            log("  round %d/%d  %-22s %7.2f s  (user %.2f s, system %.2f s)" %
                ((r + 1, count, name, seconds) + cpu[name][-1]))
            if after:
                after(name)
    return times, cpu


def processor(cpu):
    """{name: [user + system per round]}."""
    return {name: [u + s for u, s in runs] for name, runs in cpu.items()}


def system_share(cpu, name):
    """The median share of system time in the command's processor time."""
    return statistics.median(s / (u + s) for u, s in cpu[name])


def ratio(times, a, b):
    """Median, lowest and highest of the per-round ratios a/b."""
    values = [x / y for x, y in zip(times[a], times[b])]
    return {"median": statistics.median(values), "low": min(values), "high": max(values),
            "rounds": len(values)}


def ratio_text(r):
    if r["rounds"] == 1:
        return "%.3f (1 round)" % r["median"]
    return "%.3f (%.3f to %.3f, %d rounds)" % (r["median"], r["low"], r["high"], r["rounds"])


# --- the update and its forms ------------------------------------------------------

class Update:
    """The generated folder and what is made from it, kept between runs."""

    def __init__(self, cfg, name, scale, big_factor=1.0, gen_args=None):
        self.cfg = cfg
        self.gen_args = gen_args
        self.dir = os.path.join(cfg.work, name)
        self.scale = scale
        self.big_factor = big_factor
        self.tree = os.path.join(self.dir, "tree")
        self.archive = os.path.join(self.dir, "update.vha")
        self.stream = os.path.join(self.dir, "stream.bz2")
        self.raw = os.path.join(self.dir, "decoded.bin")
        self.tarball = os.path.join(self.dir, "tree.tar.bz2")
        self.stamp = os.path.join(self.dir, "stamp")

    def key(self):
        generator = open(os.path.join(HERE, "gen_update.py"), "rb").read()
        return "scale=%s big=%s args=%s gen=%s" % (self.scale, self.big_factor, self.gen_args,
                                                   hashlib.sha1(generator).hexdigest())

    def ensure_tree(self):
        if os.path.isfile(self.stamp) and open(self.stamp).read() == self.key():
            return
        log("writing the update folder %s" % self.tree)
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        run(["/usr/bin/python3", os.path.join(HERE, "gen_update.py"), self.tree] +
            (self.gen_args or ["--scale", str(self.scale), "--big-factor", str(self.big_factor)]))
        with open(self.stamp, "w") as f:
            f.write(self.key())

    def ensure_archive(self):
        self.ensure_tree()
        if not os.path.isfile(self.archive):
            log("packing %s (untimed)" % self.archive)
            run([self.cfg.vhpack, "create", self.tree, "-o", self.archive])
        if not os.path.isfile(self.stream):
            # The archive's bzip2 stream as it stands: everything after the
            # 16-byte header.
            with open(self.archive, "rb") as src, open(self.stream, "wb") as dst:
                src.seek(16)
                shutil.copyfileobj(src, dst, MIB)

    def ensure_raw(self):
        self.ensure_archive()
        if not os.path.isfile(self.raw):
            log("decoding the stream into %s (untimed)" % self.raw)
            with open(self.raw, "wb") as out:
                run(["bzip2", "-dc", self.stream], stdout=out)

    def ensure_tarball(self):
        self.ensure_tree()
        if not os.path.isfile(self.tarball):
            log("making %s (untimed)" % self.tarball)
            run(["tar", "-cjf", self.tarball, "-C", self.tree, "."])

    def adopt(self, path, target):
        """Keeps a benchmark's output as the cached form, if none is kept."""
        if not os.path.isfile(target):
            shutil.copyfile(path, target)

    def decoded_bytes(self):
        """The decoded stream's length: the table and every file."""
        with open(self.archive, "rb") as f:
            header = f.read(16)
        return int.from_bytes(header[8:12], "little") + self.folder_summary()[1]

    def folder_summary(self):
        files = total = largest = 0
        for root, _, names in os.walk(self.tree):
            for name in names:
                size = os.path.getsize(os.path.join(root, name))
                files += 1
                total += size
                largest = max(largest, size)
        return files, total, largest


class OneFileUpdate(Update):
    """An update of one generated file, NAME, written by write_file; made
    again only when its key changes."""

    def ensure_tree(self):
        if os.path.isfile(self.stamp) and open(self.stamp).read() == self.key():
            return
        log("writing the update folder %s" % self.tree)
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.tree)
        with open(os.path.join(self.tree, self.NAME), "wb") as f:
            self.write_file(f)
        with open(self.stamp, "w") as f:
            f.write(self.key())


class RunsUpdate(OneFileUpdate):
    """One file of 200 MiB of long runs (a byte, then 35 to 45 zeros), as
    saves and light maps hold: every bzip2 block of it decodes to about
    5.7 MB, more than the parallel decoder keeps of a block."""

    SIZE = 200 * MIB
    NAME = "lightmap.bin"

    def __init__(self, cfg):
        Update.__init__(self, cfg, "update-runs", 1)

    def key(self):
        return "runs size=%d v1" % self.SIZE

    def write_file(self, f):
        chooser = random.Random(5)
        written = 0
        while written < self.SIZE:
            piece = bytearray()
            while len(piece) < MIB:
                piece.append(chooser.randrange(1, 256))
                piece.extend(bytes(chooser.randrange(35, 46)))
            f.write(piece)
            written += len(piece)


class ZerosUpdate(OneFileUpdate):
    """One file of 300 MB of zeros: seven bzip2 blocks of level 9, each of
    which decodes to some 45 MB."""

    SIZE = 300 * 1000 * 1000
    NAME = "zeros.bin"

    def __init__(self, cfg):
        Update.__init__(self, cfg, "update-zeros", 1)

    def key(self):
        return "zeros size=%d v1" % self.SIZE

    def write_file(self, f):
        for _ in range(self.SIZE // (10 * 1000 * 1000)):
            f.write(bytes(10 * 1000 * 1000))


def with_byte_after(update):
    """The update's archive with one byte after its stream (which the
    serial decoder never reads), made once beside it."""
    path = update.archive + ".byte-after"
    if not os.path.isfile(path):
        shutil.copyfile(update.archive, path)
        with open(path, "ab") as f:
            f.write(b"\0")
    return path


def warm(*paths):
    """Reads the inputs once, so that every round finds them in memory."""
    for path in paths:
        if os.path.isdir(path):
            run(["tar", "-cf", "/dev/null", "-C", path, "."])
        else:
            with open(path, "rb") as f:
                while f.read(8 * MIB):
                    pass


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)


# --- the steps ----------------------------------------------------------------------

def step_create(cfg, update, results):
    update.ensure_tree()
    out = os.path.join(cfg.work, "create")
    fresh(out)
    vha, tbz, raw_bz2 = (os.path.join(out, n) for n in ("update.vha", "tree.tar.bz2", "decoded.bin.bz2"))
    commands = [
        ("vhpack create", [cfg.vhpack, "create", "-j", "1", update.tree, "-o", vha], None),
        ("bzip2 -9", ["bzip2", "-9", "-c", update.raw], raw_bz2),
        ("tar -cjf", ["tar", "-cjf", tbz, "-C", update.tree, "."], None),
    ]

    def before(name):
        if name == "bzip2 -9":
            if not os.path.isfile(update.archive) and os.path.isfile(vha):
                update.adopt(vha, update.archive)
            update.ensure_raw()
            warm(update.raw)
        else:
            warm(update.tree)

    log("create: %d rounds" % cfg.create_rounds)
    times, cpu = rounds(commands, cfg.create_rounds, before)
    update.adopt(vha, update.archive)
    update.adopt(tbz, update.tarball)
    if not filecmp.cmp(vha, update.archive, shallow=False):
        log("note: this vhpack packs other bytes than the kept archive; keeping the new one")
        shutil.copyfile(vha, update.archive)
        os.remove(update.stream)
        if os.path.exists(update.raw):
            os.remove(update.raw)
    results["create"] = {
        "vs_bzip2": ratio(times, "vhpack create", "bzip2 -9"),
        "vs_tar": ratio(times, "vhpack create", "tar -cjf"),
        "cpu_vs_bzip2": ratio(processor(cpu), "vhpack create", "bzip2 -9"),
        "archive_bytes": os.path.getsize(vha),
        "tarball_bytes": os.path.getsize(tbz),
        "times": times, "cpu": cpu,
    }


def step_create_parallel(cfg, update, results):
    """vhpack create on one and on N threads against bzip2 -9 and the
    parallel peers, all compressing the same decoded bytes; the archives of
    1 and N threads must be equal, byte for byte."""
    update.ensure_raw()
    out = os.path.join(cfg.work, "create-parallel")
    fresh(out)
    n = str(cfg.create_threads)
    one, many = os.path.join(out, "one.vha"), os.path.join(out, "many.vha")
    commands = [
        ("vhpack create -j 1", [cfg.vhpack, "create", "-j", "1", update.tree, "-o", one], None),
        ("vhpack create -j N", [cfg.vhpack, "create", "-j", n, update.tree, "-o", many], None),
        ("bzip2 -9", ["bzip2", "-9", "-c", update.raw], os.path.join(out, "bzip2.bz2")),
        ("lbzip2 -9 -n N", ["lbzip2", "-9", "-n", n, "-c", update.raw], os.path.join(out, "lbzip2.bz2")),
        ("pbzip2 -9 -pN", ["pbzip2", "-9", "-p" + n, "-c", update.raw], os.path.join(out, "pbzip2.bz2")),
    ]

    archives = {"vhpack create -j 1": one, "vhpack create -j N": many}

    def before(name):
        # hyperfine empties a peer's output file before its run, untimed;
        # vhpack's archive of the round before goes the same way, so that no
        # run pays for replacing an earlier output (on ext4 a rename over a
        # file first writes out the new file's data: 9 to 21 ms here).
        if name in archives and os.path.exists(archives[name]):
            os.remove(archives[name])
        warm(update.tree if name.startswith("vhpack") else update.raw)

    log("create_parallel: %d rounds, N = %s" % (cfg.create_rounds, n))
    load = os.getloadavg()
    times, cpu = rounds(commands, cfg.create_rounds, before)
    if not filecmp.cmp(one, many, shallow=False):
        raise SystemExit("bench: vhpack create -j %s wrote other bytes than -j 1" % n)
    with open(one, "rb") as f:
        f.seek(16)
        same_as_bzip2 = f.read() == open(os.path.join(out, "bzip2.bz2"), "rb").read()
    results["create_parallel"] = {
        "threads": cfg.create_threads,
        "one_vs_bzip2": ratio(times, "vhpack create -j 1", "bzip2 -9"),
        "many_vs_bzip2": ratio(times, "vhpack create -j N", "bzip2 -9"),
        "many_vs_lbzip2": ratio(times, "vhpack create -j N", "lbzip2 -9 -n N"),
        "lbzip2_vs_bzip2": ratio(times, "lbzip2 -9 -n N", "bzip2 -9"),
        "pbzip2_vs_bzip2": ratio(times, "pbzip2 -9 -pN", "bzip2 -9"),
        "many_vs_pbzip2": ratio(times, "vhpack create -j N", "pbzip2 -9 -pN"),
        "stream_is_bzip2s": same_as_bzip2,
        "load_before": load, "load_after": os.getloadavg(),
        "times": times, "cpu": cpu,
    }


def create_parallel_rows(results):
    p = results.get("create_parallel")
    if not p:
        return []
    n = p["threads"]
    load = "load average %.1f before, %.1f after" % (p["load_before"][0], p["load_after"][0])
    return [
        ("vhpack create -j %d / bzip2 -9 (%s)" % (n, load), ratio_text(p["many_vs_bzip2"]), "<= 0.12",
         ratio_verdict(p["many_vs_bzip2"], 0.12)),
        ("vhpack create -j %d / pbzip2 -9 -p%d (the same block coder)" % (n, n),
         ratio_text(p["many_vs_pbzip2"]), "<= 1.0", ratio_verdict(p["many_vs_pbzip2"], 1.0)),
        ("vhpack create -j %d / lbzip2 -9 -n %d" % (n, n), ratio_text(p["many_vs_lbzip2"]), "-",
         "reference"),
        ("vhpack create -j 1 / bzip2 -9, same run", ratio_text(p["one_vs_bzip2"]), "<= 1.05",
         ratio_verdict(p["one_vs_bzip2"], 1.05)),
        ("lbzip2 -9 -n %d / bzip2 -9; pbzip2 -9 -p%d / bzip2 -9: %.3f" %
         (n, n, p["pbzip2_vs_bzip2"]["median"]), ratio_text(p["lbzip2_vs_bzip2"]), "-", "reference"),
        ("archive's stream (-j 1 = -j %d) is the bytes of bzip2 -9" % n,
         "yes" if p["stream_is_bzip2s"] else "no", "-", "measured"),
    ]


def peak_kib(report):
    match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", open(report).read())
    return int(match.group(1))


def extract_command(cfg, archive, target, report, workers=1):
    return ["/usr/bin/time", "-v", "-o", report, cfg.vhpack, "extract", archive, "-C", target,
            "-j", str(workers)]


def step_extract(cfg, update, results):
    update.ensure_archive()
    update.ensure_tarball()
    out = os.path.join(cfg.work, "out")
    reports = {name: os.path.join(cfg.work, name.replace(" ", "_") + ".time") for name in
               ("vhpack extract", "bzip2 -dc", "bzip2 -dc >file", "tar -xjf")}
    # Each command runs under /usr/bin/time -v alike, which also gives the
    # default update's peak memory for the memory step. "bzip2 -dc >file" is
    # the decoder writing its output into one file: what writing costs.
    commands = [
        ("vhpack extract", extract_command(cfg, update.archive, out, reports["vhpack extract"]), None),
        ("bzip2 -dc", ["/usr/bin/time", "-v", "-o", reports["bzip2 -dc"], "bzip2", "-dc",
                       update.stream], None),
        ("bzip2 -dc >file", ["/usr/bin/time", "-v", "-o", reports["bzip2 -dc >file"], "bzip2", "-dc",
                             update.stream], os.path.join(out, "decoded.bin")),
        ("tar -xjf", ["/usr/bin/time", "-v", "-o", reports["tar -xjf"], "tar", "-xjf",
                      update.tarball, "-C", out], None),
    ]
    warm(update.archive, update.stream, update.tarball)
    checked = set()

    def after(name):
        # Each extractor's first output is compared with the update folder.
        if name in ("vhpack extract", "tar -xjf") and name not in checked:
            check_extracted(update, out, name)
            checked.add(name)

    log("extract: %d rounds" % cfg.rounds)
    times, cpu = rounds(commands, cfg.rounds, lambda name: fresh(out), after)
    decoded = update.decoded_bytes()
    results["extract"] = {
        "vs_bzip2": ratio(times, "vhpack extract", "bzip2 -dc"),
        "vs_tar": ratio(times, "vhpack extract", "tar -xjf"),
        "vs_bzip2_file": ratio(times, "vhpack extract", "bzip2 -dc >file"),
        "cpu_vs_bzip2": ratio(processor(cpu), "vhpack extract", "bzip2 -dc"),
        "system_share": system_share(cpu, "vhpack extract"),
        "decoder_mib_s": decoded / MIB / statistics.median(times["bzip2 -dc"]),
        "times": times, "cpu": cpu,
    }
    results.setdefault("memory", {})["default_kib"] = peak_kib(reports["vhpack extract"])
    results["memory"]["bzip2_kib"] = peak_kib(reports["bzip2 -dc"])


# --- decoding on several threads ---------------------------------------------------

PARALLEL_WORKERS = (4, 16)


def load_average():
    return os.getloadavg()[0]


def step_extract_parallel(cfg, update, runs, zeros, results):
    """vhpack extract -j N and vhpack test -j N beside bzip2 -dc, lbzip2 -dc
    -n N and 7zz x (its threads) of the archive's own stream, in the same
    rounds; vhpack test -j 16 of the archive with a byte after its stream,
    and vhpack test -j 1 and -j 8 of 300 MB of zeros; the peak memory of the
    largest -j, and of vhpack test -j 16 on the update of long runs."""
    update.ensure_archive()
    zeros.ensure_archive()
    byte_after = with_byte_after(update)
    out = os.path.join(cfg.work, "out")
    reports = {n: os.path.join(cfg.work, "extract_j%d.time" % n) for n in PARALLEL_WORKERS}
    commands = [("vhpack extract -j %d" % n, extract_command(cfg, update.archive, out, reports[n], n),
                 None) for n in PARALLEL_WORKERS]
    # The same decoding, checking and checksumming, writing nothing: what
    # the extraction thread's files cost beside it.
    commands += [("vhpack test -j %d" % n, [cfg.vhpack, "test", update.archive, "-j", str(n)], None)
                 for n in PARALLEL_WORKERS]
    commands += [("vhpack test -j 16, a byte after", [cfg.vhpack, "test", byte_after, "-j", "16"],
                  None)]
    commands += [("vhpack test zeros -j %d" % n, [cfg.vhpack, "test", zeros.archive, "-j", str(n)],
                  None) for n in (1, 8)]
    commands += [("bzip2 -dc", ["bzip2", "-dc", update.stream], None)]
    commands += [("lbzip2 -dc -n %d" % n, ["lbzip2", "-dc", "-n", str(n), update.stream], None)
                 for n in PARALLEL_WORKERS]
    commands += [("7zz x", ["7zz", "x", "-y", "-bso0", "-bsp0", "-o" + out, update.stream], None)]
    warm(update.archive, update.stream)
    checked = set()

    def after(name):
        if name.startswith("vhpack extract") and name not in checked:
            check_extracted(update, out, name)
            checked.add(name)

    load_before = load_average()
    log("extract_parallel: %d rounds, load average %.1f" % (cfg.rounds, load_before))
    times, cpu = rounds(commands, cfg.rounds, lambda name: fresh(out), after)
    entry = {"load": (load_before, load_average()), "times": times, "cpu": cpu}
    used = processor(cpu)
    for n in PARALLEL_WORKERS:
        name = "vhpack extract -j %d" % n
        peer = "lbzip2 -dc -n %d" % n
        entry["j%d_vs_bzip2" % n] = ratio(times, name, "bzip2 -dc")
        entry["j%d_vs_lbzip2" % n] = ratio(times, name, peer)
        entry["j%d_vs_7zz" % n] = ratio(times, name, "7zz x")
        entry["j%d_test_vs_bzip2" % n] = ratio(times, "vhpack test -j %d" % n, "bzip2 -dc")
        entry["j%d_cpu_vs_bzip2" % n] = ratio(used, name, "bzip2 -dc")
        entry["j%d_cpu_vs_lbzip2" % n] = ratio(used, name, peer)
        entry["j%d_cpu" % n] = statistics.median(used[name])
        entry["lbzip2_%d_cpu" % n] = statistics.median(used[peer])
        entry["j%d_kib" % n] = peak_kib(reports[n])
    entry["byte_after_j16"] = ratio(times, "vhpack test -j 16, a byte after", "vhpack test -j 16")
    entry["zeros_j8_vs_j1"] = ratio(times, "vhpack test zeros -j 8", "vhpack test zeros -j 1")
    entry["bzip2_cpu"] = statistics.median(used["bzip2 -dc"])
    entry["runs_j16_kib"] = runs_peak_kib(cfg, runs)
    results["extract_parallel"] = entry


def runs_peak_kib(cfg, runs):
    """The peak memory of vhpack test -j 16 on the update of long runs."""
    runs.ensure_archive()
    report = os.path.join(cfg.work, "runs_j16.time")
    run(["/usr/bin/time", "-v", "-o", report, cfg.vhpack, "test", runs.archive, "-j", "16"],
        stdout=subprocess.DEVNULL)
    return peak_kib(report)


def parallel_rows(results):
    p = results.get("extract_parallel")
    if not p:
        return []
    rows = [("machine load (1-minute average) before and after the rounds",
             "%.1f, %.1f" % tuple(p["load"]), "-", "noted")]
    rows.append(("vhpack extract -j 4 / bzip2 -dc; processor time: %.3f" % cpu_median(p, 4, "bzip2"),
                 ratio_text(p["j4_vs_bzip2"]), "<= 0.30", ratio_verdict(p["j4_vs_bzip2"], 0.30)))
    rows.append(("vhpack extract -j 4 / lbzip2 -dc -n 4; processor time: %.3f (%.2f s / %.2f s)" %
                 (cpu_median(p, 4, "lbzip2"), p["j4_cpu"], p["lbzip2_4_cpu"]),
                 ratio_text(p["j4_vs_lbzip2"]), "<= 1.35", ratio_verdict(p["j4_vs_lbzip2"], 1.35)))
    rows.append(("vhpack extract -j 16 / bzip2 -dc; processor time: %.3f" % cpu_median(p, 16, "bzip2"),
                 ratio_text(p["j16_vs_bzip2"]), "<= 0.12", ratio_verdict(p["j16_vs_bzip2"], 0.12)))
    rows.append(("vhpack extract -j 16 / lbzip2 -dc -n 16; processor time: %.3f (%.2f s / %.2f s)" %
                 (cpu_median(p, 16, "lbzip2"), p["j16_cpu"], p["lbzip2_16_cpu"]),
                 ratio_text(p["j16_vs_lbzip2"]), "<= 1.35", ratio_verdict(p["j16_vs_lbzip2"], 1.35)))
    rows.append(("vhpack extract -j 16 / 7zz x", ratio_text(p["j16_vs_7zz"]), "-", "reference"))
    for n in PARALLEL_WORKERS:
        rows.append(("vhpack test -j %d / bzip2 -dc (the same, writing nothing)" % n,
                     ratio_text(p["j%d_test_vs_bzip2" % n]), "-", "reference"))
    if "byte_after_j16" in p:
        rows.append(("vhpack test -j 16, one byte after the stream / without it",
                     ratio_text(p["byte_after_j16"]), "<= 1.2", ratio_verdict(p["byte_after_j16"], 1.2)))
        rows.append(("vhpack test -j 8 / -j 1, 300 MB of zeros (seven blocks of 45 MB)",
                     ratio_text(p["zeros_j8_vs_j1"]), "<= 0.5", ratio_verdict(p["zeros_j8_vs_j1"], 0.5)))
    bound = 8 * KIB + 6 * KIB * 16
    rows.append(("peak memory of vhpack extract -j 16 (-j 4: %.1f MiB)" % (p["j4_kib"] / KIB),
                 "%.1f MiB" % (p["j16_kib"] / KIB), "<= 8 MiB + 6 MiB per worker (104 MiB)",
                 verdict(p["j16_kib"] <= bound)))
    if "runs_j16_kib" in p:
        rows.append(("peak memory of vhpack test -j 16, 200 MiB of long runs (blocks of 5.7 MB)",
                     "%.1f MiB" % (p["runs_j16_kib"] / KIB), "<= 104 MiB",
                     verdict(p["runs_j16_kib"] <= bound)))
    return rows


def cpu_median(p, n, peer):
    """The median of the rounds' processor-time ratios of vhpack extract -j N to the peer."""
    return p["j%d_cpu_vs_%s" % (n, peer)]["median"]


def check_extracted(update, out, what):
    """The extracted folder holds what the update folder holds, byte for byte."""
    result = subprocess.run(["diff", "-r", "-q", update.tree, out], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        raise SystemExit("bench: %s left a different folder:\n%s" % (what, result.stdout[:2000]))


def step_memory(cfg, update, big, results):
    memory = results.setdefault("memory", {})
    out = os.path.join(cfg.work, "out")
    report = os.path.join(cfg.work, "memory.time")
    if "default_kib" not in memory:
        update.ensure_archive()
        fresh(out)
        run(extract_command(cfg, update.archive, out, report), stdout=subprocess.DEVNULL)
        memory["default_kib"] = peak_kib(report)
    big.ensure_archive()
    fresh(out)
    log("memory: extracting the update whose largest file is %gx larger" % cfg.big_factor)
    run(extract_command(cfg, big.archive, out, report), stdout=subprocess.DEVNULL)
    memory["big_kib"] = peak_kib(report)
    memory["default_largest"] = update.folder_summary()[2]
    memory["big_largest"] = big.folder_summary()[2]
    fresh(out)


def step_crc(cfg, results):
    output = subprocess.run([cfg.crc_bench, "--benchmark_format=json",
                             "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
                            check=True, stdout=subprocess.PIPE, text=True).stdout
    rates = {}
    for b in json.loads(output)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            rates[b["run_name"].split("/")[-1]] = b["bytes_per_second"] / MIB
    results["crc"] = rates


def step_search(cfg, results):
    root = os.path.join(cfg.work, "folders-%d" % cfg.folders)
    if not os.path.isdir(root):
        log("making %d folders below %s" % (cfg.folders, root))
        run([cfg.search_bench, "make", root, str(cfg.folders)], stdout=subprocess.DEVNULL)
    log("search: %d repeats against find" % cfg.search_repeats)
    output = subprocess.run([cfg.search_bench, "run", root, str(cfg.search_repeats)], check=True,
                            stdout=subprocess.PIPE, text=True).stdout
    sys.stdout.write(output)
    median = re.search(r"median of \d+: search ([\d.]+) s, find ([\d.]+) s, ratio ([\d.]+)", output)
    results["search"] = {"search_s": float(median.group(1)), "find_s": float(median.group(2)),
                         "ratio": float(median.group(3)), "folders": cfg.folders,
                         "repeats": cfg.search_repeats}


# --- the Windows executable -----------------------------------------------------------

def windows_ready(cfg):
    return (os.path.isfile(os.path.join(cfg.source, "cmake", "toolchain-mingw32.cmake")) and
            os.path.isfile(os.path.join(cfg.source, "shell", "CMakeLists.txt")) and
            shutil.which("i686-w64-mingw32-g++-posix") is not None)


def build_stub(cfg, targets=(), parallel=True):
    """Builds the updater stub (decoding on several threads as it does, or,
    not `parallel`, on its extraction thread alone) and `targets` in the
    Windows build; returns the stub's path."""
    args = ["cmake", "--preset", "windows", "-B", cfg.windows_build, "-DVH_BUILD_TESTS=ON",
            "-DVH_UPDATER_SERIAL_DECODING=" + ("OFF" if parallel else "ON")]
    cache = os.path.join(cfg.source, "build", "windows", "_deps", "bzip2")
    if os.path.isdir(cache):
        args.append("-DVH_BZIP2_CACHE_DIR=" + cache)  # the sources fetched once already
    run(args, cwd=cfg.source, stdout=subprocess.DEVNULL)
    run(["cmake", "--build", cfg.windows_build, "-j", str(os.cpu_count() or 2), "--target",
         "VHUpdaterStub"] + list(targets), stdout=subprocess.DEVNULL)
    return os.path.join(cfg.windows_build, "shell", "VHUpdater-stub.exe")


def make_updater_command(cfg, archive, exe, stub, signing=()):
    return [cfg.vhpack, "create", "--archive", archive, "-o", exe, "--stub", stub] + list(signing)


def build_updater(cfg, archive, targets=(), parallel=True):
    """VHUpdater.exe carrying `archive`, made by vhpack from the stub (built
    with `targets`, decoding on its extraction thread alone unless
    `parallel`); returns its path."""
    stub = build_stub(cfg, targets, parallel)
    exe = os.path.join(os.path.dirname(archive), "VHUpdater.exe")
    run(make_updater_command(cfg, archive, exe, stub))
    return exe


def throwaway_certificate(cfg):
    """A self-signed code-signing certificate and key in the work folder, or
    None without openssl and osslsigncode."""
    if shutil.which("openssl") is None or shutil.which("osslsigncode") is None:
        return None
    cert, key = os.path.join(cfg.work, "bench.crt"), os.path.join(cfg.work, "bench.key")
    if not os.path.isfile(cert):
        run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650",
             "-subj", "/CN=Varnholt benchmark", "-keyout", key, "-out", cert],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return ["--sign-cert", cert, "--sign-key", key]


def archive_resource_size(exe):
    """Bytes of resource 107 of type "CD_ARCHIVE", and whether symbols remain."""
    import pefile  # Debian's python3-pefile
    pe = pefile.PE(exe)
    stripped = pe.FILE_HEADER.NumberOfSymbols == 0 and pe.FILE_HEADER.PointerToSymbolTable == 0
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.name is not None and str(kind.name) == "CD_ARCHIVE":
            for item in kind.directory.entries:
                if item.id == 107:
                    return item.directory.entries[0].data.struct.Size, stripped
    raise SystemExit("bench: %s carries no archive" % exe)


def step_exe(cfg, update, results):
    if not windows_ready(cfg):
        results["exe"] = {"status": "not built: the Windows build is not in this tree"}
        return
    tiny = os.path.join(cfg.work, "tiny")
    fresh(os.path.join(tiny, "tree"))
    with open(os.path.join(tiny, "tree", "readme.txt"), "wb") as f:
        f.write(b"x")
    archive = os.path.join(tiny, "tiny.vha")
    run([cfg.vhpack, "create", os.path.join(tiny, "tree"), "-o", archive])
    log("exe: making VHUpdater.exe with a %d-byte archive" % os.path.getsize(archive))
    exe = build_updater(cfg, archive)
    carried, stripped = archive_resource_size(exe)
    size = os.path.getsize(exe)
    results["exe"] = {"status": "built", "file_bytes": size, "archive_bytes": carried,
                      "without_archive_bytes": size - carried, "stripped": stripped}
    # Making the executable from the full update's archive, beyond packing
    # it: unsigned, and signed with a throw-away certificate.
    update.ensure_archive()
    stub = build_stub(cfg)
    made = os.path.join(cfg.work, "made")
    fresh(made)
    signing = throwaway_certificate(cfg)
    times = {"unsigned": [], "signed": []}
    for _ in range(cfg.create_rounds):
        warm(update.archive, stub)
        times["unsigned"].append(timed(make_updater_command(
            cfg, update.archive, os.path.join(made, "VHUpdater.exe"), stub)))
        if signing:
            times["signed"].append(timed(make_updater_command(
                cfg, update.archive, os.path.join(made, "signed.exe"), stub, signing)))
    results["exe"]["make"] = {k: statistics.median(v) for k, v in times.items() if v}
    results["exe"]["make_archive_mib"] = os.path.getsize(update.archive) / MIB


def step_wine(cfg, update, results):
    if not windows_ready(cfg) or not os.path.isfile(
            os.path.join(cfg.source, "tests", "wine", "run_e2e.py")):
        results["wine"] = {"status": "not run: the executable or the Wine harness is not in this tree"}
        return
    sys.path.insert(0, HERE)
    import wine_extract
    update.ensure_archive()
    log("wine: building VHUpdater.exe carrying %s" % update.archive)
    # The updater as it decodes on this machine's processors, at most 8
    # (VH_BENCH_WINE_PARALLEL=0: on its extraction thread alone).
    exe = build_updater(cfg, update.archive, ["vh_wine_driver"], parallel=cfg.wine_parallel)
    driver = os.path.join(cfg.windows_build, "tests", "wine", "driver.exe")
    out = os.path.join(cfg.work, "out")

    def host_run():
        fresh(out)
        return timed([cfg.vhpack, "extract", update.archive, "-C", out, "-j", "1"])

    cpus = wine_processors(cfg.wine_cpus)
    results["wine"] = wine_extract.compare(cfg.source, exe, driver, build_wine_tools(cfg)["timer"],
                                           update, host_run, cfg.wine_rounds, log, cpus)
    results["wine"]["cpus"] = len(cpus) if cpus else len(os.sched_getaffinity(0))
    results["wine"]["update_mib"] = update.folder_summary()[1] / MIB


def wine_processors(count):
    """The first `count` of the processors this process may use (all of
    them for 0 or more than there are), or None for all."""
    mine = sorted(os.sched_getaffinity(0))
    if count <= 0 or count >= len(mine):
        return None
    return mine[:count]


def build_wine_tools(cfg):
    """The benchmark's own Windows programs (wine_timer.cpp, wine_writer.cpp),
    built with the cross compiler into the work folder; {name: path}."""
    out = os.path.join(cfg.work, "wine-tools")
    os.makedirs(out, exist_ok=True)
    tools = {}
    for name in ("timer", "writer"):
        source = os.path.join(HERE, "wine_%s.cpp" % name)
        exe = os.path.join(out, name + ".exe")
        if not os.path.isfile(exe) or os.path.getmtime(exe) < os.path.getmtime(source):
            run(["i686-w64-mingw32-g++-posix", "-std=c++17", "-O2", "-Wall", "-Wextra", "-Werror",
                 "-static", "-s", "-o", exe, source])
        tools[name] = exe
    tools["driver"] = os.path.join(cfg.windows_build, "tests", "wine", "driver.exe")
    return tools


def step_wine_limit(cfg, results):
    """The updater under Wine beside the program that only writes the same
    files and the installer made with makensis, on each update of
    VH_BENCH_LIMIT_UPDATES and each processor count of VH_BENCH_LIMIT_CPUS
    (bench/wine_limit.py)."""
    if not windows_ready(cfg) or not os.path.isfile(
            os.path.join(cfg.source, "tests", "wine", "run_e2e.py")):
        results["wine_limit"] = {"status": "not run: the executable or the Wine harness is not in this tree"}
        return
    sys.path.insert(0, HERE)
    import wine_extract
    import wine_limit
    updates = []
    for key in cfg.limit_updates:
        name, what, args = LIMIT_UPDATES[key]
        update = Update(cfg, name, cfg.scale if args is None else 1, gen_args=args)
        update.ensure_archive()
        installer = os.path.join(update.dir, "nsis", "install.exe")
        if not os.path.isfile(installer):
            installer, why = wine_extract.make_nsis_installer(update.tree, os.path.join(update.dir, "nsis"),
                                                              log)
            if installer is None:
                results["wine_limit"] = {"status": "not run: " + why}
                return
        log("wine_limit: building VHUpdater.exe carrying %s" % update.archive)
        exe = build_updater(cfg, update.archive, ["vh_wine_driver"])
        files, total, _ = update.folder_summary()
        updates.append({"name": key, "what": what, "tree": update.tree, "exe": exe,
                        "installer": installer, "files": files, "mib": total / MIB})
    tools = build_wine_tools(cfg)
    result = wine_limit.run(cfg.source, updates, tools, cfg.limit_cpus, cfg.limit_rounds, log,
                            cfg.window_manager)
    result["updates"] = {u["name"]: {"what": u["what"], "files": u["files"], "mib": u["mib"]}
                         for u in updates}
    results["wine_limit"] = result


def wine_limit_rows(results):
    w = results.get("wine_limit")
    if not w:
        return []
    rows = []
    if "status" in w:
        rows.append(("VHUpdater.exe under Wine / the writer, / makensis's installer", w["status"],
                     "<= 1.5, < 1", "not run"))
    for e in w.get("entries", []):
        u = w["updates"][e["update"]]
        t = e["times"]
        what = "%s (%d files, %.0f MiB), %d processors, load %.1f to %.1f" % (
            u["what"], u["files"], u["mib"], e["cpus"], e["load"][0], e["load"][1])
        med = {k: statistics.median(v) for k, v in t.items() if v and None not in v}
        rows.append(("VHUpdater.exe under Wine / the writer alone: %s; %.2f s / %.2f s" %
                     (what, med["updater"], med["writer"]),
                     ratio_text(e["vs_writer"]), "<= 1.5", ratio_verdict(e["vs_writer"], 1.5)))
        rows.append(("VHUpdater.exe under Wine / makensis's installer: %s; %.2f s / %.2f s, "
                     "starting a program %.2f s (against the installer without it: %.3f)" %
                     (what, med["updater"], med["nsis"], med["start"],
                      e["vs_nsis_started"]["median"]),
                     ratio_text(e["vs_nsis"]), "< 1", ratio_verdict(e["vs_nsis"], 0.999999)))
    return rows


# --- the table ------------------------------------------------------------------------

def verdict(ok):
    return "met" if ok else "**missed**"


def ratio_verdict(r, target):
    """Met or missed by the median; "within noise" when the rounds fall on
    both sides of the target."""
    text = verdict(r["median"] <= target)
    if r["low"] <= target < r["high"]:
        text += " (rounds on both sides)"
    return text


def table_rows(cfg, results):
    rows = []
    c, e, m = results.get("create"), results.get("extract"), results.get("memory", {})
    if e:
        rows.append(("vhpack extract / bzip2 -dc (the decoder alone); processor time: %.3f; "
                     "system time %.1f%% of vhpack's" %
                     (e["cpu_vs_bzip2"]["median"], 100 * e["system_share"]), ratio_text(e["vs_bzip2"]),
                     "<= 1.05", ratio_verdict(e["vs_bzip2"], 1.05)))
        rows.append(("vhpack extract / bzip2 -dc writing its output into one file (what writing costs)",
                     ratio_text(e["vs_bzip2_file"]), "-", "reference"))
        rows.append(("vhpack extract / tar -xjf", ratio_text(e["vs_tar"]), "<= 1.05",
                     ratio_verdict(e["vs_tar"], 1.05)))
    rows += parallel_rows(results)
    if "default_kib" in m:
        rows.append(("peak memory of vhpack extract (bzip2 -dc: %.1f MiB)" % (m.get("bzip2_kib", 0) / KIB)
                     if "bzip2_kib" in m else "peak memory of vhpack extract",
                     "%.2f MiB" % (m["default_kib"] / KIB), "<= 8 MiB",
                     verdict(m["default_kib"] <= 8 * KIB)))
    if "big_kib" in m:
        growth = m["big_kib"] / m["default_kib"]
        rows.append(("peak memory, largest file %gx larger (%.0f MiB instead of %.0f MiB)" %
                     (cfg.big_factor, m["big_largest"] / MIB, m["default_largest"] / MIB),
                     "%.2f MiB (x%.3f)" % (m["big_kib"] / KIB, growth), "flat, <= 8 MiB",
                     verdict(growth <= 1.05 and m["big_kib"] <= 8 * KIB)))
    if c:
        rows.append(("vhpack create / bzip2 -9 (the same bytes); processor time: %.3f" %
                     c["cpu_vs_bzip2"]["median"], ratio_text(c["vs_bzip2"]), "<= 1.05",
                     ratio_verdict(c["vs_bzip2"], 1.05)))
        rows.append(("vhpack create / tar -cjf", ratio_text(c["vs_tar"]), "<= 1.05",
                     ratio_verdict(c["vs_tar"], 1.05)))
        size = c["archive_bytes"] / c["tarball_bytes"]
        rows.append(("archive size / tar.bz2 size (%d / %d bytes)" % (c["archive_bytes"], c["tarball_bytes"]),
                     "%.4f" % size, "<= 1", verdict(size <= 1)))
    rows += create_parallel_rows(results)
    if "crc" in results:
        r = results["crc"]
        share = ""
        if e:
            share = "; %.1f%% of the decoder's time per byte" % (100 * e["decoder_mib_s"] / r["10240"])
        rows.append(("UpdateCrc throughput, 10,240-byte pieces (100 B: %.0f, 1 MiB: %.0f)" %
                     (r["100"], r["1048576"]), "%.0f MiB/s%s" % (r["10240"], share), "-", "measured"))
    if "search" in results:
        s = results["search"]
        rows.append(("search / find, %d folders (median of %d)" % (s["folders"], s["repeats"]),
                     "%.2f (%.2f s / %.2f s)" % (s["ratio"], s["search_s"], s["find_s"]), "<= 1.5",
                     verdict(s["ratio"] <= 1.5)))
    if "exe" in results:
        x = results["exe"]
        if x["status"] == "built":
            rows.append(("VHUpdater.exe without its archive%s" % ("" if x["stripped"] else " (NOT stripped)"),
                         "%.1f KiB (%d bytes)" % (x["without_archive_bytes"] / KIB, x["without_archive_bytes"]),
                         "<= 64 KiB", verdict(x["without_archive_bytes"] <= 64 * KIB and x["stripped"])))
            for kind, seconds in sorted(x.get("make", {}).items(), reverse=True):
                rows.append(("vhpack create -o VHUpdater.exe from the %.0f MiB archive of the update, "
                             "beyond packing (%s)" % (x["make_archive_mib"], kind),
                             "%.2f s" % seconds, "-", "measured"))
        else:
            rows.append(("VHUpdater.exe without its archive", x["status"], "<= 64 KiB", "not built"))
    if "wine" in results:
        w = results["wine"]
        if "ratio" in w:
            # The player's target is 1.5; decoding on several threads, the
            # updater should beat vhpack's one thread outright.
            target = 1.0 if cfg.wine_parallel else 1.5
            rows.append(("VHUpdater.exe under Wine on %d processors (decoding on %s) / "
                         "vhpack extract -j 1, same archive (%.0f MiB update)" %
                         (w["cpus"], "as many threads, at most 8" if cfg.wine_parallel
                          else "one thread", w["update_mib"]),
                         ratio_text(w["ratio"]), "<= %g" % target, ratio_verdict(w["ratio"], target)))
        else:
            rows.append(("VHUpdater.exe under Wine / vhpack extract", w["status"], "<= 1.5", "not run"))
    rows += wine_limit_rows(results)
    return rows


def machine():
    fields = {}
    for line in subprocess.run(["lscpu"], stdout=subprocess.PIPE, text=True).stdout.splitlines():
        key, _, value = line.partition(":")
        fields[key.strip()] = value.strip()
    memory = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / (1024 ** 3)
    return "%s, %s CPUs (%s per core), %s; L2 %s, L3 %s; %.0f GiB memory; Linux %s" % (
        fields.get("Model name", "?"), fields.get("CPU(s)", "?"),
        fields.get("Thread(s) per core", "?") + " thread(s)",
        ("hypervisor " + fields["Hypervisor vendor"]) if "Hypervisor vendor" in fields else "bare metal",
        fields.get("L2 cache", "?"), fields.get("L3 cache", "?"), memory, os.uname().release)


def write_table(cfg, update, results):
    files, total, largest = update.folder_summary()
    lines = [
        "Machine: " + machine(),
        "",
        "Update: %d files, %.1f MiB, largest file %.1f MiB (VH_BENCH_SCALE=%g)" %
        (files, total / MIB, largest / MIB, cfg.scale),
        "",
        "| measure | ratio or value | target | result |",
        "|---|---|---|---|",
    ]
    lines += ["| %s | %s | %s | %s |" % row for row in table_rows(cfg, results)]
    text = "\n".join(lines) + "\n"
    with open(os.path.join(cfg.work, "results.md"), "w") as f:
        f.write(text)
    with open(os.path.join(cfg.work, "results.json"), "w") as f:
        json.dump(results, f, indent=1)
    print("\n" + text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True)
    parser.add_argument("--vhpack", required=True)
    parser.add_argument("--crc-bench", required=True)
    parser.add_argument("--search-bench", required=True)
    cfg = Config(parser.parse_args())
    os.makedirs(cfg.work, exist_ok=True)
    update = Update(cfg, "update", cfg.scale)
    big = Update(cfg, "update-big", cfg.scale, cfg.big_factor)
    small = Update(cfg, "update-wine", cfg.wine_scale)
    results = {}
    started = time.time()
    for step in STEPS:
        if step not in cfg.steps:
            continue
        log("== %s" % step)
        if step == "create":
            step_create(cfg, update, results)
        elif step == "create_parallel":
            step_create_parallel(cfg, update, results)
        elif step == "extract":
            step_extract(cfg, update, results)
        elif step == "extract_parallel":
            step_extract_parallel(cfg, update, RunsUpdate(cfg), ZerosUpdate(cfg), results)
        elif step == "memory":
            step_memory(cfg, update, big, results)
        elif step == "crc":
            step_crc(cfg, results)
        elif step == "search":
            step_search(cfg, results)
        elif step == "exe":
            step_exe(cfg, update, results)
        elif step == "wine":
            step_wine(cfg, small, results)
        elif step == "wine_limit":
            step_wine_limit(cfg, results)
    update.ensure_tree()
    results["seconds"] = time.time() - started
    write_table(cfg, update, results)
    log("done in %.0f s; table in %s" % (results["seconds"], os.path.join(cfg.work, "results.md")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
