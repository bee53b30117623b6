# by_operation.py: where hzl expand's work goes, by operation of the decoder, on samples of the
# corpora: instructions (callgrind) and mispredicted conditional branches (cachegrind's branch
# simulation) per item, each source line of the decoder given to the operation it belongs to.
# Both counts repeat exactly from run to run, on a machine shared with other work too.
# With --perf, the share of the time instead: perf's cpu-clock samples of hzl expand on the whole
# containers of the corpora, by the same operations (the machine gives perf no hardware counters).
# Usage (after bench/run.sh has made the corpora and the bench build):
#   python3 bench/by_operation.py [MB]     (samples of the first MB megabytes, 2 by default)
#   python3 bench/by_operation.py --perf [RUNS]
import os
import re
import subprocess
import sys
import tempfile

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
work = os.path.join(root, "build", "bench", "run")
bin_dir = os.path.join(root, "build", "bench", "bin")
hzl = os.path.join(bin_dir, "hzl")
perf_mode = len(sys.argv) > 1 and sys.argv[1] == "--perf"
megabytes = float(sys.argv[1]) if len(sys.argv) > 1 and not perf_mode else 2
classes = ["text", "binary", "random", "mixed"]

OTHER = "the rest: the process's start, reading the input, handing the output over"
OPERATIONS = [
    "bit input, the table's look-up and the walk past 8 bits",
    "the count along the known way (the table's 8 steps and the levels below)",
    "the partner search",
    "the exchanges' moves (and the test for a refresh)",
    "after an exchange: the way from the table",
    "the climb by parents after an exchange below the table",
    "the decode table's upkeep (swaps and fills of ranges)",
    "the rebuild (and the counts of the symbols that follow one)",
    "distance, output and match copies, the loop",
    OTHER,
]


def ranges(path, marks):
    """For each (operation, first text, end text): the lines from the first line holding the first
    text up to the line before the one holding the end text (or the end of the file)."""
    with open(os.path.join(root, path)) as f:
        lines = f.read().split("\n")

    def find(text, start=0):
        for k in range(start, len(lines)):
            if text in lines[k]:
                return k + 1
        sys.exit(f"{path}: no line holds {text!r}")

    out = []
    for operation, first, end in marks:
        a = find(first)
        b = find(end, a) if end else len(lines) + 1
        out.append((operation, a, b))
    return out


LINES = {
    "decompress/model.h": ranges("decompress/model.h", [
        (OPERATIONS[2], "inline unsigned CountBelow8", "}  // namespace detail"),
        (OPERATIONS[3], "inline unsigned Model::Exchange(", "inline void Model::UpdatePath("),
        (OPERATIONS[1], "inline void Model::UpdatePath(", "while (!countWay())"),
        (OPERATIONS[4], "while (!countWay())", "n = parent[l];"),
        (OPERATIONS[5], "n = parent[l];", None),
    ]),
    "decompress/lzh_decoder.h": ranges("decompress/lzh_decoder.h", [
        (OPERATIONS[0], "using BitWord", "inline void PutByte"),
        (OPERATIONS[8], "inline void PutByte", "auto refill = [&]"),
        (OPERATIONS[0], "auto refill = [&]", "model.UpdatePath("),
        (OPERATIONS[8], "model.UpdatePath(", None),
    ]),
    "decompress/model.cpp": ranges("decompress/model.cpp", [
        (OPERATIONS[6], "// --- Decode table", "// --- The tree"),
        (OPERATIONS[7], "// --- The tree", None),
    ]),
}
# Headers of the compiler's and the library's whose lines stand inside the decoder's.
BY_FILE = {"emmintrin.h": OPERATIONS[2], "bit": OPERATIONS[2], "string_fortified.h": OPERATIONS[8]}


def operation_of(path, line):
    for suffix, spans in LINES.items():
        if path.endswith(suffix):
            for operation, a, b in spans:
                if a <= line < b:
                    return operation
            return OTHER
    return BY_FILE.get(os.path.basename(path), OTHER)


def per_line(out_file, event):
    """Self counts of one event by (file, line) from a callgrind or cachegrind output file."""
    counts = {}
    files = {}
    events = None
    path = None
    position = 0
    call_cost = False  # the cost line after "calls=" is a call's, which the callee's lines count
    with open(out_file) as f:
        for raw in f:
            line = raw.rstrip("\n")
            if line.startswith("events:"):
                events = line.split()[1:]
            elif re.match(r"^(fl|fi|fe)=", line):
                # callgrind names a file once as "(id) path" and then by "(id)" alone.
                named = line[3:]
                m = re.match(r"\((\d+)\)(?: (.*))?", named)
                if m:
                    if m.group(2):
                        files[m.group(1)] = m.group(2)
                    path = files.get(m.group(1), named)
                else:
                    path = named
            elif re.match(r"^(cfi|cfl)=", line):
                # a call's file: only its name is learnt here
                m = re.match(r"\((\d+)\) (.*)", line[4:])
                if m:
                    files[m.group(1)] = m.group(2)
            elif line.startswith("calls="):
                call_cost = True
            elif line and (line[0].isdigit() or line[0] in "+-*"):
                fields = line.split()
                pos = fields[0]
                # callgrind may give the line relative to the one before ("+3", "-2", "*").
                if pos.startswith("+"):
                    position += int(pos[1:])
                elif pos.startswith("-"):
                    position -= int(pos[1:])
                elif pos != "*":
                    position = int(pos)
                if call_cost:
                    call_cost = False
                    continue
                values = fields[1:]
                if events and path and event in events and events.index(event) < len(values):
                    key = (path, position)
                    counts[key] = counts.get(key, 0) + int(values[events.index(event)])
    return counts


def run(tool, args, out_file):
    subprocess.run(["valgrind", "--tool=" + tool, *args, "--" + tool + "-out-file=" + out_file,
                    hzl, "expand", "-f", sample_hzl, sample_out],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def items_of(container):
    text = subprocess.run([os.path.join(bin_dir, "model_profile"), container], check=True,
                          capture_output=True, text=True).stdout
    for line in text.splitlines():
        fields = line.split()
        if fields and fields[0] in (container, os.path.basename(container)):
            return int(fields[1])
    sys.exit(f"model_profile gave no count for {container}")


def perf_shares(runs):
    """Per class, each operation's share of cpu-clock samples of hzl expand's whole process."""
    shares = {}
    with tempfile.TemporaryDirectory() as scratch:
        data = os.path.join(scratch, "perf.data")
        for c in classes:
            out = os.path.join("/dev/shm" if os.access("/dev/shm", os.W_OK) else scratch, "op.out")
            loop = " ; ".join([f"'{hzl}' expand -f '{os.path.join(work, c + '.hzl')}' '{out}'"] * runs)
            subprocess.run(["perf", "record", "-q", "-e", "cpu-clock", "-F", "20000", "-o", data,
                            "--", "sh", "-c", loop], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            os.remove(out)
            report = subprocess.run(["perf", "report", "-i", data, "--comm", "hzl", "--no-children",
                                     "--sort", "srcline", "-F", "overhead,srcline", "--stdio"],
                                    check=True, capture_output=True, text=True).stdout
            total = 0.0
            for line in report.splitlines():
                m = re.match(r"\s*([\d.]+)%\s+(\S+):(\d+)", line)
                if m:
                    path, number = m.group(2), int(m.group(3))
                    operation = OTHER
                    for suffix in LINES:
                        if path.endswith(os.path.basename(suffix)):
                            operation = operation_of(suffix, number)
                    if operation == OTHER:
                        operation = BY_FILE.get(os.path.basename(path), OTHER)
                else:
                    m = re.match(r"\s*([\d.]+)%", line)
                    if not m:
                        continue
                    operation = OTHER  # the kernel's, the libraries' and the start's lines
                share = float(m.group(1))
                total += share
                shares[(operation, c)] = shares.get((operation, c), 0) + share
            for operation in OPERATIONS:
                shares[(operation, c)] = 100 * shares.get((operation, c), 0) / total
    print("| operation | " + " | ".join(classes) + " |")
    print("|---|" + "---:|" * len(classes))
    for operation in OPERATIONS:
        print(f"| {operation} | " + " | ".join(f"{shares[(operation, c)]:.0f} %" for c in classes)
              + " |")


if perf_mode:
    perf_shares(int(sys.argv[2]) if len(sys.argv) > 2 else 5)
    sys.exit(0)

table = {}
items = {}
with tempfile.TemporaryDirectory() as scratch:
    for c in classes:
        sample = os.path.join(scratch, c + ".bin")
        with open(os.path.join(work, c + ".bin"), "rb") as f:
            data = f.read(int(megabytes * 1048576))
        with open(sample, "wb") as f:
            f.write(data)
        sample_hzl = os.path.join(scratch, c + ".hzl")
        sample_out = os.path.join(scratch, c + ".out")
        subprocess.run([hzl, "compress", "-q", "-f", "-o", sample_hzl, sample], check=True)
        items[c] = items_of(sample_hzl)
        instructions = os.path.join(scratch, c + ".callgrind")
        branches = os.path.join(scratch, c + ".cachegrind")
        # Without --dump-instr the counts are by line; calls' costs are the callees' lines.
        run("callgrind", [], instructions)
        run("cachegrind", ["--cache-sim=no", "--branch-sim=yes"], branches)
        for event, out_file in (("Ir", instructions), ("Bcm", branches)):
            for (path, line), count in per_line(out_file, event).items():
                key = (operation_of(path, line), event, c)
                table[key] = table.get(key, 0) + count

print(f"samples: the first {megabytes:g} MB of each corpus; items: "
      + ", ".join(f"{c} {items[c]:,}" for c in classes))
print()
header = "| operation | " + " | ".join(f"{c} instr. | {c} mispr." for c in classes) + " |"
print(header)
print("|---|" + "---:|---:|" * len(classes))
totals = {}
for operation in OPERATIONS:
    cells = []
    for c in classes:
        for event in ("Ir", "Bcm"):
            value = table.get((operation, event, c), 0) / items[c]
            totals[(event, c)] = totals.get((event, c), 0) + value
            cells.append(f"{value:.1f}" if event == "Ir" else f"{value:.3f}")
    print(f"| {operation} | " + " | ".join(cells) + " |")
cells = []
for c in classes:
    cells += [f"{totals[('Ir', c)]:.1f}", f"{totals[('Bcm', c)]:.3f}"]
print("| all, per item | " + " | ".join(cells) + " |")
