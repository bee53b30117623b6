# interleaved.py: expand times of several hzl builds and the peer, run in turns so that a changing load hits all alike.
# Usage (after bench/run.sh has made the corpora and the peer harness):
#   python3 bench/interleaved.py ROUNDS HZL[,HZL...] [CLASS,...]
# The output goes to /dev/shm (memory) where it can, else to the work folder on the disk; the
# environment variable OUTDIR names another folder. It prints, per class, the median wall time of each program and its ratio to the peer (in brackets the
# ratio of CPU time, user + system).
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

print(f"output in {outdir}")
wall, cpu = {}, {}
for _ in range(rounds):
    for c in classes:
        container = os.path.join(work, c + ".hzl")
        for p in programs + [peer]:
            cmd = [p, container, out] if p == peer else [p, "expand", container, out]
            start = time.perf_counter()
            child = subprocess.Popen(cmd)
            _, status, usage = os.wait4(child.pid, 0)
            if status != 0:
                sys.exit(f"{cmd} failed")
            wall.setdefault((p, c), []).append(time.perf_counter() - start)
            cpu.setdefault((p, c), []).append(usage.ru_utime + usage.ru_stime)
os.remove(out)

med = statistics.median
for c in classes:
    line = f"{c:8}"
    for p in programs:
        line += f" {os.path.basename(p)} {1000 * med(wall[(p, c)]):7.1f} ms"
        line += f" {med(wall[(peer, c)]) / med(wall[(p, c)]):5.2f}x"
        line += f" ({med(cpu[(peer, c)]) / med(cpu[(p, c)]):.2f}x)"
    print(f"{line}   peer {1000 * med(wall[(peer, c)]):7.1f} ms")
