#!/usr/bin/env python3
"""Per-use costs on Calderwick: one snippet in a count-down loop, above a baseline.

    bench/micro.py [--launcher PATH] [--rounds N] [--passes N] [--markdown FILE]

Each program is a loop of --passes passes (10,000,000 by default) whose body
is one snippet; its baseline is the same loop with the body left out.  A
snippet's cost per use is (its time - its baseline's time) / passes, so the
start of the process and the loop itself drop out.  The programs run in
alternation, round after round (each round runs every program once, in
turn), so slow drifts of the machine spread over all of them; the table
gives the median over rounds and the spread (min-max).

The snippets:

- a literal, a variable and a constant used in the loop itself (depth 0) and
  three calls deep, where the returns above the use show whether the return
  predictor stayed in step;
- a store into the 64-byte line of code that has just run (a variable's own
  cell, which follows its call) beside a store 128 bytes further on;
- each stack and arithmetic word the fast library (lib/fast.fs) defines,
  with the plain start-up words and with the library loaded first, beside
  `dup drop`; the items it works on lie under the loop count, which `>r` and
  `r>` park, so their baseline is `>r r>`.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
from run import default_launcher, machine_line  # noqa: E402

FAST = os.path.join(ROOT, "lib", "fast.fs")

# Definitions every program starts with: a variable with room after it, a
# constant, and three levels of calls that stay calls (`dup drop` after each
# keeps the call from becoming a tail jump).
PROLOGUE = """variable v 260 allot
5 constant c
"""


def deep(body):
    return (f": l1 {body} dup drop ;\n: l2 l1 dup drop ;\n: l3 l2 dup drop ;\n", "l3")


# name -> (definitions, loop body, baseline name)
def programs():
    p = {
        "empty": ("", "", None),
        "dup drop": ("", "dup drop", "empty"),
        "literal": ("", "5 drop", "empty"),
        "variable": ("", "v drop", "empty"),
        "constant": ("", "c drop", "empty"),
        "store, line just run": ("", "5 v 0 + !", "empty"),
        "store, 128 bytes on": ("", "5 v 128 + !", "empty"),
    }
    for name, body in (("depth 3 frame", ""), ("literal, depth 3", "5 drop"),
                       ("variable, depth 3", "v drop"), ("constant, depth 3", "c drop")):
        defs, call = deep(body)
        p[name] = (defs, call, None if not body else "depth 3 frame")
    return p


# Stack and arithmetic words: the snippet leaves the depth as it found it.
# The four items under the loop count are addresses (pad), so that `c@` and
# `c!` have somewhere to read and write.
STACK_SNIPPETS = [
    ("dup drop", "dup drop"), ("swap", "swap"), ("nip", "dup nip"), ("over", "over drop"),
    ("tuck", "tuck drop"), ("rot", "rot"), ("-rot", "-rot"), ("2dup", "2dup 2drop"),
    ("2drop", "2dup 2drop"), ("2swap", "2swap"), ("2over", "2over 2drop"),
    ("+", "dup +"), ("-", "dup -"), ("negate", "negate"), ("not", "not"),
    ("and", "dup and"), ("*", "dup *"), ("c@", "dup c@ drop"), ("c!", "2dup c!"),
    ("here", "here drop"),
]


def stack_programs():
    p = {"stack frame": ("", ">r r>", None)}
    for name, body in STACK_SNIPPETS:
        p[f"{name}: {body}"] = ("", f">r {body} r>", "stack frame")
    return p


def source(defs, body, passes, items=""):
    return f"{PROLOGUE}{defs}: t {items}{passes} repeat {body} until ; t bye\n"


def write_programs(work, passes):
    """name -> file, for every program with the plain words and with the fast library."""
    files = {}
    fast = open(FAST).read() if os.path.exists(FAST) else None
    plain = programs()
    stack = stack_programs()
    for library, text in (("plain", ""), ("fast", fast)):
        if text is None:
            continue
        for name, (defs, body, _) in list(plain.items()) + list(stack.items()):
            items = "pad pad pad pad " if name in stack else ""
            path = os.path.join(work, f"{library}-{len(files)}.fs")
            with open(path, "w") as f:
                f.write(text + source(defs, body, passes, items))
            files[library, name] = path
    return files, {**plain, **stack}


def run_once(launcher, path):
    with open(path, "rb") as f:
        start = time.perf_counter()
        r = subprocess.run([launcher], stdin=f, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
    if r.returncode != 0 or r.stdout.strip():
        sys.exit(f"{path}: exit code {r.returncode}, printed {r.stdout[-200:]!r}")
    return seconds


def measure(launcher, files, rounds):
    times = {key: [] for key in files}
    for r in range(rounds):
        print(f"round {r + 1} of {rounds}", file=sys.stderr, flush=True)
        for key, path in files.items():
            times[key].append(run_once(launcher, path))
    return times


def costs(times, table, passes):
    """(library, name) -> per-round costs in ns per use above the baseline."""
    out = {}
    for (library, name), runs in times.items():
        base = table[name][2]
        if base is None:
            continue
        base_runs = times[library, base]
        out[library, name] = [(t - b) / passes * 1e9 for t, b in zip(runs, base_runs)]
    return out


def cell(values):
    if not values:
        return ""
    return f"{statistics.median(values):.1f} ({min(values):.1f}-{max(values):.1f})"


def report(per_use, table, rounds, passes):
    lines = [f"{machine_line()}; {rounds} rounds of {passes:,} passes each.", "",
             "Per use, in ns above the baseline: median (min-max over rounds).", "",
             "| use | plain | with lib/fast.fs |", "|---|---:|---:|"]
    for name in table:
        if ("plain", name) not in per_use:
            continue
        lines.append(f"| {name} | {cell(per_use['plain', name])} | "
                     f"{cell(per_use.get(('fast', name), []))} |")
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--launcher", default=default_launcher())
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--passes", type=int, default=10_000_000)
    ap.add_argument("--markdown", help="also write the table to this file")
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="calderwick-micro-")
    files, table = write_programs(work, args.passes)
    times = measure(os.path.abspath(args.launcher), files, args.rounds)
    text = report(costs(times, table, args.passes), table, args.rounds, args.passes)
    print(text)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(text + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
