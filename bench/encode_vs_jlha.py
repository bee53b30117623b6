#!/usr/bin/env python3
"""Encode against jlha: `hzl compress` (default level and -9) against the independent "-lh1-"
encoder of Debian's jlha-utils (jLHA, /usr/share/java/jlha.jar), stream against stream.

Usage: python3 bench/encode_vs_jlha.py [--runs N] [--quick] [--threads N] [--work DIR] [HZL]

HZL is the `hzl` to measure (default build/bench/bin/hzl, else build/release/bin/hzl). The inputs:
the corpora of bench/run.sh (text, binary, random, mixed; made here the same way when missing) and
a 64 MB text for speed, kept in DIR (default build/bench/run, run.sh's); the inputs of the
encoder's round-trip table (tests/encode/encode_test.cpp, written by roundtrip_inputs of this
tree's bench build, built here) and periodic data with the periods 4034..4097. --quick leaves out
the 64 MB text. --threads N passes -T N to `hzl compress` (default: none, hzl's own choice, as
many threads as help). All else of a run (outputs, the driver's classes) is in a temporary folder in DIR.

Sizes are of the streams alone: our container less its 8-byte header against the "-lh1-" stream
jLHA writes (bench/JlhaLh1.java, through the library's public API: the jlha command has no switch
for -lh1-). Each jLHA stream is checked twice: our decoder, given it in our header with the
input's length, must give the input back, and the stream in a .lzh archive jLHA writes of the same
input, found through the archive's header ("compressed size"), must be the same bytes. Our own
containers are expanded and compared too.

Times are whole processes (jLHA's with the start of Java), medians of --runs runs (default 3) for
inputs of 1 MiB and more, one run for the small ones, all three encoders in turns, so that a
changing load on the shared machine hits them alike; the page cache is warm.
"""

import argparse
import os
import resource
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
JLHA_JAR = "/usr/share/java/jlha.jar"
MB = 1 << 20
LARGE = MB  # inputs from this size up are timed --runs times and count for the speeds

# The corpora, made by bench/corpora.sh as for run.sh (so that either reuses the other's), and
# the large text: the same files as the text corpus, 64 MB of them.
CORPORA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpora.sh")


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


# Wall and CPU seconds (user and system, every thread: Java compiles and collects on threads of
# its own) of one run.
def timed(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime


# --- The LHA archive's header -----------------------------------------------------------------
# Of the documented layout only what finds the stream: levels 0 and 1 start with the size of the
# base header (1 byte, the 2 bytes before it not counted), level 2 with the size of the whole
# header (2 bytes); then the method ("-lh1-") at 2, the compressed size (4 bytes, little-endian)
# at 7, the original size at 11 and the level at 20. Level 1 counts its extended headers (each
# led by its 2-byte size, the first size in the last 2 bytes of the base header) in the
# compressed size; level 2's compressed size is the stream's alone.
def lha_stream(archive):
    level = archive[20]
    method = archive[2:7].decode("ascii", "replace")
    packed, original = struct.unpack_from("<II", archive, 7)
    if level == 0:
        start = archive[0] + 2
    elif level == 1:
        start = archive[0] + 2
        next_size = struct.unpack_from("<H", archive, start - 2)[0]
        while next_size:
            packed -= next_size
            start += next_size
            next_size = struct.unpack_from("<H", archive, start - 2)[0]
    elif level == 2:
        start = struct.unpack_from("<H", archive, 0)[0]
    else:
        raise ValueError(f"header level {level}")
    return method, original, archive[start:start + packed]


# --- One input --------------------------------------------------------------------------------
class Result:
    def __init__(self, name, cls, size):
        self.name, self.cls, self.size = name, cls, size
        self.jlha = self.ours6 = self.ours9 = 0  # stream bytes
        self.t_jlha = self.t6 = self.t9 = 0.0  # median seconds, wall
        self.cpu_jlha = 0.0  # median seconds of CPU
        self.stored = False  # jLHA's archive keeps the input as it is (-lh0-)


def expand_matches(hzl, container, original, out):
    run([hzl, "expand", "-f", container, out], stdout=subprocess.DEVNULL)
    with open(out, "rb") as a, open(original, "rb") as b:
        return a.read() == b.read()


def measure(args, name, cls, path, work):
    size = os.path.getsize(path)
    r = Result(name, cls, size)
    java = ["java", "-cp", f"{JLHA_JAR}:{args.classes}", "JlhaLh1"]
    raw, lzh = f"{work}/{name}.lh1", f"{work}/{name}.lzh"
    c6, c9 = f"{work}/{name}.hz6", f"{work}/{name}.hz9"
    threads = ["-T", str(args.threads)] if args.threads is not None else []
    commands = [java + ["raw", path, raw],
                [args.hzl, "compress", *threads, "-f", "-o", c6, path],
                [args.hzl, "compress", *threads, "-9", "-f", "-o", c9, path]]
    times = [[], [], []]
    for _ in range(args.runs if size >= LARGE else 1):
        for k, cmd in enumerate(commands):
            times[k].append(timed(cmd))
    r.t_jlha, r.t6, r.t9 = (statistics.median(w for w, _ in t) for t in times)
    r.cpu_jlha = statistics.median(c for _, c in times[0])

    with open(raw, "rb") as f:
        stream = f.read()
    r.jlha = len(stream)
    r.ours6 = os.path.getsize(c6) - 8
    r.ours9 = os.path.getsize(c9) - 8

    # Our decoder on jLHA's stream, in our header with the input's length.
    wrapped = f"{work}/{name}.jlha.hz_"
    with open(wrapped, "wb") as f:
        f.write(b"!HZL" + struct.pack("<i", size) + stream)
    problems = []
    if not expand_matches(args.hzl, wrapped, path, f"{work}/{name}.out"):
        problems.append("hzl expand of the jLHA stream differs from the input")
    # The same stream inside jLHA's archive.
    run(java + ["archive", path, lzh])
    with open(lzh, "rb") as f:
        method, original, inside = lha_stream(f.read())
    if original != size:
        problems.append(f"archive says original size {original}")
    if method == "-lh0-":
        r.stored = True
    elif method != "-lh1-" or inside != stream:
        problems.append(f"archive's {method} stream ({len(inside)} bytes) is not the raw stream")
    for c in (c6, c9):
        if not expand_matches(args.hzl, c, path, f"{work}/{name}.out"):
            problems.append(f"hzl expand of {os.path.basename(c)} differs from the input")
    for p in (raw, lzh, wrapped, c6, c9, f"{work}/{name}.out"):
        os.remove(p)
    if problems:
        sys.exit(f"{name}: " + "; ".join(problems))
    return r


# --- Output -----------------------------------------------------------------------------------
def ratio(ours, jlha):
    return f"{ours / jlha:.3f}" if jlha else "-"


def speed(size, seconds):
    return f"{size / MB / seconds:.1f}" if size >= LARGE and seconds > 0 else "-"


def table(results):
    print("| input | bytes | jLHA bytes | jLHA ms | jLHA CPU ms | jLHA MB/s | -6 bytes | -6 ms "
          "| -6 MB/s | -9 bytes | -9 ms | -9 MB/s | -6/jLHA | -9/jLHA |")
    print("|---|" + "---:|" * 13)
    for r in results:
        mark = " (s)" if r.stored else ""
        print(f"| {r.name} | {r.size:,} | {r.jlha:,}{mark} | {1000 * r.t_jlha:.0f} "
              f"| {1000 * r.cpu_jlha:.0f} | {speed(r.size, r.t_jlha)} | {r.ours6:,} "
              f"| {1000 * r.t6:.0f} | {speed(r.size, r.t6)} | {r.ours9:,} | {1000 * r.t9:.0f} "
              f"| {speed(r.size, r.t9)} | {ratio(r.ours6, r.jlha)} | {ratio(r.ours9, r.jlha)} |",
              flush=True)


def worst(results, attr):
    rated = [r for r in results if r.jlha]
    return max(rated, key=lambda r: getattr(r, attr) / r.jlha) if rated else None


def summary(groups):
    print("| class | inputs | bytes | jLHA bytes | -6 bytes | -9 bytes | -6/jLHA | -9/jLHA "
          "| worst -6/jLHA | worst -9/jLHA | jLHA MB/s | -6 MB/s | -9 MB/s |")
    print("|---|" + "---:|" * 12)
    for cls, rs in groups:
        size = sum(r.size for r in rs)
        jl, o6, o9 = (sum(getattr(r, a) for r in rs) for a in ("jlha", "ours6", "ours9"))
        w6, w9 = worst(rs, "ours6"), worst(rs, "ours9")
        big = [r for r in rs if r.size >= LARGE]
        big_size = sum(r.size for r in big)
        speeds = [speed(big_size, sum(getattr(r, a) for r in big)) if big else "-"
                  for a in ("t_jlha", "t6", "t9")]
        print(f"| {cls} | {len(rs)} | {size:,} | {jl:,} | {o6:,} | {o9:,} | {ratio(o6, jl)} "
              f"| {ratio(o9, jl)} "
              f"| {ratio(w6.ours6, w6.jlha) + ' ' + w6.name if w6 else '-'} "
              f"| {ratio(w9.ours9, w9.jlha) + ' ' + w9.name if w9 else '-'} "
              f"| {' | '.join(speeds)} |")


def targets(corpora, small):
    def met(ok):
        return "met" if ok else "NOT met"

    print("Targets:")
    named = {r.name: r for r in corpora}
    main = [named[c] for c in ("text", "binary", "mixed") if c in named]
    for attr, limit, label in (("ours6", 0.97, "default"), ("ours9", 0.96, "-9")):
        cells = ", ".join(f"{r.name} {getattr(r, attr) / r.jlha:.3f}" for r in main)
        ok = all(getattr(r, attr) <= limit * r.jlha for r in main)
        print(f"- {label} <= {limit} of jLHA on text, binary, mixed: {cells}: {met(ok)}")
    for attr, label in (("ours6", "default"), ("ours9", "-9")):
        over = [r for r in small if getattr(r, attr) > 1.005 * r.jlha]
        over.sort(key=lambda r: -getattr(r, attr) / max(r.jlha, 1))
        cells = ", ".join(f"{r.name} {getattr(r, attr) / max(r.jlha, 1):.3f}" for r in over[:3])
        more = f" and {len(over) - 3} more" if len(over) > 3 else ""
        print(f"- no small input (round-trip table, period sweep) over 1.005 of jLHA at "
              f"{label}: {len(over)} over it"
              f"{': ' + cells + more if over else ''}: {met(not over)}")
    cells = ", ".join(f"{r.name} {r.size / MB / r.t6:.1f} vs {r.size / MB / r.t_jlha:.1f} MB/s"
                      for r in main)
    print(f"- default speed >= jLHA's on text, binary, mixed: {cells}: "
          f"{met(all(r.t6 <= r.t_jlha for r in main))}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("hzl", nargs="?", help="the hzl to measure")
    parser.add_argument("--runs", type=int, default=3, help="timed runs of the large inputs")
    parser.add_argument("--quick", action="store_true", help="leave out the 64 MB text")
    parser.add_argument("--threads", type=int, help="hzl compress -T N (default: hzl's own)")
    parser.add_argument("--work", default=f"{ROOT}/build/bench/run",
                        help="the corpora's folder (default build/bench/run, run.sh's)")
    args = parser.parse_args()
    if args.hzl is None:
        args.hzl = next((p for p in (f"{ROOT}/build/bench/bin/hzl", f"{ROOT}/build/release/bin/hzl")
                         if os.path.exists(p)), None)
        if args.hzl is None:
            sys.exit("no hzl: build the bench or release preset, or name one")
    args.hzl = os.path.abspath(args.hzl)
    if not os.path.exists(JLHA_JAR):
        sys.exit(f"{JLHA_JAR} missing (Debian: jlha-utils; javac: default-jdk-headless)")

    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    # Everything else of this run in a folder of its own, so that runs never share a file.
    with tempfile.TemporaryDirectory(prefix="encode-vs-jlha.", dir=work) as scratch:
        compare(args, work, scratch)


def compare(args, work, scratch):
    inputs = f"{scratch}/inputs"
    args.classes = f"{scratch}/classes"
    os.makedirs(inputs)
    run(["javac", "-cp", JLHA_JAR, "-d", args.classes, f"{ROOT}/bench/JlhaLh1.java"])
    if not os.path.exists(f"{ROOT}/build/bench/build.ninja"):
        run(["cmake", "--preset", "bench"], cwd=ROOT, stdout=subprocess.DEVNULL)
    run(["cmake", "--build", "--preset", "bench", "--target", "roundtrip_inputs"], cwd=ROOT,
        stdout=subprocess.DEVNULL)
    dumper = f"{ROOT}/build/bench/bin/roundtrip_inputs"
    names = run([dumper, inputs], stdout=subprocess.PIPE, text=True).stdout.split()
    run(["bash", CORPORA] + ([] if args.quick else ["--large-text"]), cwd=work)

    version = run([args.hzl, "--version"], stdout=subprocess.PIPE, text=True).stdout.strip()
    threads = f"-T {args.threads}" if args.threads is not None else "threads as hzl chooses"
    print(f"== encode against jLHA's -lh1- ({args.hzl}: {version}; {threads}; {args.runs} runs)")
    print("(s): jLHA's archive stores this input (-lh0-); the size is of its -lh1- stream.")
    print()
    corpora = [measure(args, c, c, f"{work}/{c}.bin", scratch)
               for c in ("text", "binary", "random", "mixed")]
    table(corpora)
    large = []
    if not args.quick:
        print()
        large = [measure(args, "text64", "text", f"{work}/text64.bin", scratch)]
        table(large)

    def cls(name):
        if name.startswith(("Period", "RunOf")):
            return "periodic"
        for prefix, c in (("Text", "text"), ("Random", "random"), ("Mixture", "mixed"),
                          ("SpacesAtTheStart", "mixed")):
            if name.startswith(prefix):
                return c
        return "tiny"

    print()
    table_inputs = [measure(args, n, cls(n), f"{inputs}/{n}.bin", scratch)
                    for n in names if not n.startswith("PeriodSweep")]
    table(table_inputs)
    print()
    sweep = [measure(args, n, "periodic", f"{inputs}/{n}.bin", scratch)
             for n in names if n.startswith("PeriodSweep")]
    table(sweep)

    print()
    print("Per class: the corpora and the small inputs together (the 64 MB text, a speed input, "
          "left out); MB/s over the inputs of 1 MiB and more.")
    print()
    every = corpora + table_inputs + sweep
    groups = [(c, [r for r in every if r.cls == c])
              for c in ("text", "binary", "mixed", "random", "periodic", "tiny")]
    summary([g for g in groups if g[1]] + [("total", every)])
    print()
    targets(corpora + large, table_inputs + sweep)
    print()
    print(f"machine: {len(os.sched_getaffinity(0))} processors for this process, " + next(
        (line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo")
         if line.startswith("model name")), "?"))


if __name__ == "__main__":
    main()
