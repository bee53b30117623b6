# interleaved.py: expand times of one or more hzl builds and of the peer, run in turns, so that a
# changing load on a shared machine hits all of them alike (a tool that runs all runs of one
# command before the next lets the load drift between them).
# Usage (after bench/run.sh has made the corpora and the peer harness):
#   python3 bench/interleaved.py ROUNDS HZL[,HZL...] [CLASS,...]
# The output files go to /dev/shm (memory) where it can write, else to the work folder on the disk;
# the environment variable OUTDIR names another folder. Each output is checked against the corpus.
# Per class it prints each program's median wall time, its throughput and its ratio to the peer's
# median wall time (in brackets the ratio of the medians of CPU time, user + system).
import filecmp
import os
import statistics
import subprocess
import sys
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
work = os.path.join(root, "build", "bench", "run")
peer = os.path.join(root, "build", "bench", "bin", "lhasa_expand")
rounds = int(sys.argv[1])
programs = [os.path.abspath(p) for p in sys.argv[2].split(",")]
classes = sys.argv[3].split(",") if len(sys.argv) > 3 else ["text", "binary", "random", "mixed"]
outdir = os.environ.get("OUTDIR") or ("/dev/shm" if os.access("/dev/shm", os.W_OK) else work)
out = os.path.join(outdir, "interleaved.%d.out" % os.getpid())

wall, cpu = {}, {}
for r in range(rounds):
    for c in classes:
        container = os.path.join(work, c + ".hzl")
        for p in programs + [peer]:
            # --sync: hzl waits for the disk only when asked, and the peer always does.
            cmd = [p, container, out] if p == peer else [p, "expand", "-f", "--sync", container, out]
            start = time.perf_counter()
            child = subprocess.Popen(cmd)
            _, status, usage = os.wait4(child.pid, 0)
            if status != 0:
                sys.exit(f"{cmd} failed")
            wall.setdefault((p, c), []).append(time.perf_counter() - start)
            cpu.setdefault((p, c), []).append(usage.ru_utime + usage.ru_stime)
            if r == 0 and not filecmp.cmp(out, os.path.join(work, c + ".bin"), shallow=False):
                sys.exit(f"{cmd}: the output differs from {c}.bin")
os.remove(out)

med = statistics.median
print(f"output in {outdir}; medians of {rounds} rounds")
header = f"{'class':8}"
for p in programs:
    name = os.path.basename(p)
    header += f" {name + ' ms':>12} {'MB/s':>7} {'ratio (CPU)':>14}"
print(header + f" {'peer ms':>9} {'MB/s':>7}")
for c in classes:
    mb = os.path.getsize(os.path.join(work, c + ".bin")) / 1048576
    line = f"{c:8}"
    for p in programs:
        line += f" {1000 * med(wall[(p, c)]):12.1f} {mb / med(wall[(p, c)]):7.1f}"
        ratio = f"{med(wall[(peer, c)]) / med(wall[(p, c)]):.2f}x ({med(cpu[(peer, c)]) / med(cpu[(p, c)]):.2f}x)"
        line += f" {ratio:>14}"
    print(line + f" {1000 * med(wall[(peer, c)]):9.1f} {mb / med(wall[(peer, c)]):7.1f}")
