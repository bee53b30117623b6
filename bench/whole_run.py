# whole_run.py: the whole pre-installer run against its peers, taken in turns: one round runs each
# of them once, so that a changing load on a shared machine hits all alike, and each round in an
# order of its own (shuffled, the same from one call to the next), so that no run always follows
# the same one.
# Called by bench/whole_run.sh, which makes the payloads and archives:
#   python3 bench/whole_run.py ROUNDS HZL SETUP_BIN SIZE_DIR[,SIZE_DIR...] NAME=OUTDIR [...]
# Every run starts in an empty output folder on a synced file system (the removal of the last
# run's files and the sync are not timed), with its inputs just read again from the disk into the
# page cache: the size of the page cache's pieces (folios) an input has depends on how it came
# there, and the pre-installer, which reads its own file through a mapping, took up to twice as
# long at 2 GiB from pages of 4 KB as from read-ahead's large folios, cp only 16 % longer
# (bench/README.md, "The whole run"). A first round,
# not counted, compares every file written with the payload; each counted run's Setup.exe is
# compared with SETUP_BIN. Times are wall times from the start to the exit (of the second
# command, for the peers that take two); CPU times are user + system of the processes and of the
# children they waited for. Every run's times also go to whole_run.csv in the working directory
# (size, output, round, run, wall s, CPU s, the run before).
# In the environment: ONLY=key,... picks some of the peers (copy, makeself-stored, makeself-gzip,
# 7z-stored, 7z-default; the pre-installer always runs); PRE_VARIANTS=label,... adds the
# pre-installers Setup_Brimvale.label of each size folder (other builds) to the runs.
# PAYLOAD_TABLE names the payload table the build made of payload/payload_table.h (whole_run.sh
# sets it): one row a line, "resource file form".
import filecmp
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

with open(os.environ["PAYLOAD_TABLE"], encoding="ascii") as table:
    ROWS = [line.split() for line in table if line.strip()]
NAMES = [name for _, name, _ in ROWS]
SETUP_CONTAINER = next(name for _, name, form in ROWS if form == "SetupContainer")

rounds = int(sys.argv[1])
if rounds < 1:
    sys.exit("whole_run.py: at least one round")
hzl = sys.argv[2]
setup_bin = sys.argv[3]
size_dirs = sys.argv[4].split(",")
filesystems = [arg.split("=", 1) for arg in sys.argv[5:]]


def contenders(size_dir, out):
    """Per run: (key, name, steps, folder of the result, input files); a step is (argv, extra
    environment)."""
    payload = os.path.join(size_dir, "payload")
    files = [os.path.join(payload, n) for n in NAMES]
    d = os.path.join(out, "dir")
    tmp = os.path.join(out, "tmp")
    # --sync: the pre-installer flushes Setup.exe as the library does; -f: a round's leftover.
    expand = ([os.path.join(d, "hzl"), "expand", "--sync", "-f", os.path.join(d, SETUP_CONTAINER),
               os.path.join(d, "Setup.exe")], {})
    makeself = ["--quiet", "--noprogress", "--nox11", "--nodiskspace", "--target", d]
    runs = []
    for v in [""] + [v for v in os.environ.get("PRE_VARIANTS", "").split(",") if v]:
        program = os.path.join(size_dir, "Setup_Brimvale" + ("." + v if v else ""))
        runs.append(("pre", "Setup_Brimvale" + (" " + v if v else ""),
                     [([program], {"TMPDIR": tmp})], os.path.join(tmp, "Inst-Setup_Brimvale"),
                     [program]))
    runs.append(("copy", "cp + hzl expand",
                 [(["cp"] + files + [d], {}),
                  ([hzl, "expand", "--sync", "-f", os.path.join(d, SETUP_CONTAINER),
                    os.path.join(d, "Setup.exe")], {})], d, files + [hzl]))
    for key, name, archive in [("makeself-stored", "makeself --nocomp", "makeself_stored.run"),
                               ("makeself-gzip", "makeself gzip", "makeself_gzip.run")]:
        archive = os.path.join(size_dir, archive)
        runs.append((key, name, [([archive] + makeself, {})], d, [archive]))
    for key, name, archive in [("7z-stored", "7-Zip SFX -mx0", "7z_stored.run"),
                               ("7z-default", "7-Zip SFX default", "7z_default.run")]:
        archive = os.path.join(size_dir, archive)
        runs.append((key, name, [([archive, "-o" + d, "-y"], {}), expand], d, [archive]))
    return runs


def reread(path):
    """Drops the file's pages from the page cache and reads it again from the start: every run's
    inputs are in the page cache as the kernel's read-ahead brings them in from the disk."""
    fd = os.open(path, os.O_RDONLY)
    try:
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        buffer = bytearray(8 << 20)
        while os.readv(fd, [buffer]) > 0:
            pass
    finally:
        os.close(fd)


def empty(out):
    for entry in os.scandir(out):
        if entry.is_dir(follow_symlinks=False):
            shutil.rmtree(entry.path)
        else:
            os.unlink(entry.path)


def prepare(out, inputs):
    for path in inputs:
        reread(path)
    empty(out)
    os.mkdir(os.path.join(out, "dir"))
    os.mkdir(os.path.join(out, "tmp"))
    subprocess.run(["sync", "-f", out], check=True)


def run(steps):
    errors = tempfile.TemporaryFile()
    cpu = 0.0
    start = time.perf_counter()
    for argv, extra in steps:
        child = subprocess.Popen(argv, env=dict(os.environ, **extra), stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=errors)
        _, status, usage = os.wait4(child.pid, 0)
        cpu += usage.ru_utime + usage.ru_stime
        if status != 0:
            errors.seek(0)
            sys.exit(f"{argv} failed ({status}): {errors.read().decode(errors='replace')}")
    return time.perf_counter() - start, cpu


def check(name, result, payload, whole):
    if not filecmp.cmp(os.path.join(result, "Setup.exe"), setup_bin, shallow=False):
        sys.exit(f"{name}: Setup.exe differs from {setup_bin}")
    if whole:
        for n in NAMES:
            if not filecmp.cmp(os.path.join(result, n), os.path.join(payload, n), shallow=False):
                sys.exit(f"{name}: {n} differs from the payload's")


only = os.environ.get("ONLY", "copy,makeself-stored,makeself-gzip,7z-stored,7z-default")
only = only.split(",")
med = statistics.median
summary = []
log = open("whole_run.csv", "a")
for size_dir in size_dirs:
    payload = os.path.join(size_dir, "payload")
    mib = sum(os.path.getsize(os.path.join(payload, n)) for n in NAMES) / 1048576
    for fs, out in filesystems:
        cs = [c[1:] for c in contenders(size_dir, out) if c[0] == "pre" or c[0] in only]
        wall = {c[0]: [] for c in cs}
        cpu = {c[0]: [] for c in cs}
        shuffle = random.Random(1)
        last = ""
        for r in range(rounds + 1):
            # Each counted round in an order of its own, so that no run always follows the same
            # one: on this virtual machine the run right after 7-Zip's took up to twice its time
            # (bench/README.md, "The whole run").
            order = list(cs)
            if r > 0:
                shuffle.shuffle(order)
            for name, steps, result, inputs in order:
                prepare(out, inputs)
                w, u = run(steps)
                check(name, result, payload, r == 0)
                print(f"{mib:.1f},{fs},{r},{name},{w:.6f},{u:.6f},{last}", file=log, flush=True)
                last = name
                if r > 0:
                    wall[name].append(w)
                    cpu[name].append(u)
        empty(out)
        pre = med(wall[cs[0][0]])
        print(f"== payload {mib:.1f} MiB, output on {fs} ({out}); medians of {rounds} rounds")
        print(f"{'run':20} {'ms':>9} {'min':>9} {'max':>9} {'CPU ms':>9} {'MiB/s':>7} "
              f"{'run / pre-installer':>20}")
        for name, _, _, _ in cs:
            m = med(wall[name])
            print(f"{name:20} {1000 * m:9.1f} {1000 * min(wall[name]):9.1f} "
                  f"{1000 * max(wall[name]):9.1f} {1000 * med(cpu[name]):9.1f} {mib / m:7.0f} "
                  f"{m / pre:19.2f}x")
        print(flush=True)
        summary.append((f"{mib:.0f} MiB, {fs}", [med(wall[c[0]]) for c in cs]))
        names = [c[0] for c in cs]

print("| payload, output | " + " | ".join(f"`{n}`" for n in names) + " |")
print("|---|" + "---:|" * len(names))
for label, times in summary:
    cells = [f"{1000 * times[0]:.0f} ms"] + [f"{1000 * t:.0f} ms, {t / times[0]:.2f}x"
                                              for t in times[1:]]
    print(f"| {label} | " + " | ".join(cells) + " |")
