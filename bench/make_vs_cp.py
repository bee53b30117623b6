# make_vs_cp.py: the time and the peak memory of `preinst make` against `cp` of the same bytes (the
# finished pre-installer copied), run in turns so that a changing load on a shared machine hits
# both alike, at several payload sizes, for both stubs and two kinds of payload:
#   plain       the bulk in the two plain rows (Liesmich.txt, Vertrag.txt), the containers small:
#               what streaming the bytes costs;
#   containers  the bulk in the four product containers (half, a quarter, an eighth, an eighth):
#               make also decodes each whole, as hzl test does, which is what it costs most.
# Usage (after the release preset is built, or the one PREINST_BIN names the bin folder of, and the
# win32 one for the Windows stub):
#   python3 bench/make_vs_cp.py ROUNDS SIZE_MB[,SIZE_MB...] [plain,containers] [posix,windows]
# The payloads and outputs go to build/bench/make/ on the disk (OUTDIR names another folder); each
# payload is made once and kept. Per case it prints the median wall time of each (and of cp followed
# by sync of the copy: make flushes its output to the disk), their ratios, the
# medians of CPU time (user + system) and make's peak resident set (/usr/bin/time -f %M).
import os
import shutil
import statistics
import subprocess
import sys
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
release = os.environ.get("PREINST_BIN") or os.path.join(root, "build", "release", "bin")
preinst = os.path.join(release, "preinst")
hzl = os.path.join(release, "hzl")
stubs = {
    "posix": os.path.join(release, "Setup_Brimvale_stub"),
    "windows": os.path.join(root, "build", "win32", "bin", "Setup_Brimvale_stub.exe"),
}
rounds = int(sys.argv[1])
sizes = [int(s) for s in sys.argv[2].split(",")]
kinds = sys.argv[3].split(",") if len(sys.argv) > 3 else ["plain", "containers"]
systems = sys.argv[4].split(",") if len(sys.argv) > 4 else ["posix", "windows"]
work = os.environ.get("OUTDIR") or os.path.join(root, "build", "bench", "make")
os.makedirs(work, exist_ok=True)

# The payload table's rows: (file name, container?).
rows = [("brimvale.ex_", True), ("brimvale.ch_", True), ("Liesmich.txt", False),
        ("Vertrag.txt", False), ("eztw32.DL_", True), ("gdiplus.dl_", True),
        ("Setup.ex_", True), ("Setup.lst", False)]
MB = 1000 * 1000


def text(path, size):
    # Text that compresses to about three quarters (base64 of random bytes), made in blocks.
    with open(path, "wb") as out, open("/dev/urandom", "rb") as random:
        left = size
        while left > 0:
            block = subprocess.run(["base64", "-w", "76"], input=random.read(3 << 20),
                                   capture_output=True, check=True).stdout[:left]
            out.write(block)
            left -= len(block)


def compress(source, target):
    subprocess.run([hzl, "compress", "-f", "-q", "-o", target, source], check=True)


def payload(kind, system, size_mb):
    folder = os.path.join(work, "%s-%s-%d" % (kind, system, size_mb))
    if os.path.exists(os.path.join(folder, "done")):
        return folder
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    total = size_mb * MB
    share = {"plain": {"Liesmich.txt": 0.25, "Vertrag.txt": 0.75},
             "containers": {"brimvale.ex_": 0.5, "brimvale.ch_": 0.25, "eztw32.DL_": 0.125,
                            "gdiplus.dl_": 0.125}}[kind]
    jobs = []
    for name, container in rows:
        path = os.path.join(folder, name)
        if name == "Setup.ex_":
            # A setup program of the stub's kind: the stub itself will do.
            compress(stubs[system] if system == "windows" else stubs["posix"], path)
            continue
        size = int(total * share.get(name, 0)) or 4096
        if not container:
            text(path, size)
            continue
        # A container of about that size: text compresses to about 0.76 of it.
        text(path + ".txt", int(size / 0.76))
        jobs.append(subprocess.Popen([hzl, "compress", "-f", "-q", "-o", path, path + ".txt"]))
    for job in jobs:
        if job.wait() != 0:
            sys.exit("hzl compress failed")
    for name, container in rows:
        if container and os.path.exists(os.path.join(folder, name + ".txt")):
            os.remove(os.path.join(folder, name + ".txt"))
    open(os.path.join(folder, "done"), "w").close()
    return folder


def run(cmd):
    start = time.perf_counter()
    child = subprocess.Popen(cmd, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    if status != 0:
        sys.exit("%s failed" % cmd)
    return time.perf_counter() - start, usage.ru_utime + usage.ru_stime


print("| stub | payload | MB | make s | cp s | cp+sync s | make/cp | make/(cp+sync) | make CPU s "
      "| cp CPU s | make peak RSS MB |")
print("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
for system in systems:
    if not os.path.exists(stubs[system]):
        print("(no %s stub: build its preset)" % system, file=sys.stderr)
        continue
    for kind in kinds:
        for size_mb in sizes:
            folder = payload(kind, system, size_mb)
            out = os.path.join(work, "out-%s" % system)
            copy = os.path.join(work, "copy-%s" % system)
            make = [preinst, "make", "-f", stubs[system], out, "--from", folder]
            # The page cache warm, and the bytes for cp; the peak resident set by /usr/bin/time (the
            # ru_maxrss of a child of this process counts the copy of Python it starts as).
            peak_file = os.path.join(work, "peak")
            run(["/usr/bin/time", "-f", "%M", "-o", peak_file] + make)
            with open(peak_file) as f:
                peak = int(f.read().split()[-1])
            cp = ["cp", out, copy]
            # make flushes its output to the disk before it puts it in place (fsync); so does cp
            # followed by sync of the copy, beside cp alone.
            cp_sync = ["sh", "-c", 'cp "$0" "$1" && sync "$1"', out, copy]
            times = {"make": [], "cp": [], "cp+sync": []}
            cpus = {"make": [], "cp": [], "cp+sync": []}
            for _ in range(rounds):
                for name, cmd in (("make", make), ("cp", cp), ("cp+sync", cp_sync)):
                    wall, cpu = run(cmd)
                    times[name].append(wall)
                    cpus[name].append(cpu)
            size = os.path.getsize(out) / MB
            m, c = statistics.median(times["make"]), statistics.median(times["cp"])
            cs = statistics.median(times["cp+sync"])
            print("| %s | %s | %.0f | %.3f | %.3f | %.3f | %.2f | %.2f | %.3f | %.3f | %.1f |" %
                  (system, kind, size, m, c, cs, m / c, m / cs, statistics.median(cpus["make"]),
                   statistics.median(cpus["cp"]), peak / 1024))
            sys.stdout.flush()
            os.remove(copy)
