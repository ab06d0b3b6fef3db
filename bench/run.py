#!/usr/bin/env python3
"""Runs the benchmark programs on Calderwick and its peers and compares them.

Systems: Calderwick (the launcher), gforth, gforth-fast, pforth, and C built
with gcc -m32 at -O0 and -O2.  Programs: recursive Fibonacci of 30 (twice in
Calderwick: with `1- 1-`, and with `2 -` as the peers write it), an empty
loop of 100,000,000 passes, 10,000,000 calls of a small word, the byte sieve
repeated 1,000 times, a bubble sort of 1,000 cells done 20 times, a 100 x 100
matrix multiply done 10 times, 200,000 numbers printed into a file and into a
pipe, compiling 5,000 generated definitions, and start-up to `bye`.
Calderwick runs each program three times: with the start-up words, with
lib/fast.fs loaded first ("calderwick fast"), and with the optimizing
library loaded first ("calderwick opt", lib/optimizer.fs unless --library
names another file); and it runs the standard Forth programs, the ones gforth
and pforth run, unchanged behind the optimizing library and lib/standard.fs
("calderwick standard").

Every program of every system is first run once and its printed result is
checked against the others'.  Then the programs are timed with hyperfine in
rounds: each round runs every program of every system in turn, so slow drifts
of the machine spread over all systems alike.  The medians of all runs, and
each peer's median divided by Calderwick's, with the spread of that ratio
over the rounds (min-max of each round's medians), are printed as Markdown
tables, under a header naming the processor (vendor, family, model).

    bench/run.py [--launcher PATH] [--library FILE] [--rounds N]
    bench/run.py --quick        one run each, results checked, for CI

In quick mode a peer that is not installed, or an optimizing library that
is not there, is skipped, and the script says so; otherwise every peer and
the library must be there (apt-get install gforth pforth hyperfine).  The exit code is 0 only when every result agreed.
"""

import argparse
import datetime
import json
import os
import platform
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PROGRAMS_DIR = os.path.join(HERE, "programs")
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, HERE)
import gen_compile  # noqa: E402

# "calderwick fast" is Calderwick with lib/fast.fs loaded before the program,
# "calderwick opt" the same with the optimizing library; "calderwick
# standard" runs the peers' standard Forth programs behind the optimizing
# library and the standard one.
SYSTEMS = ["calderwick", "calderwick fast", "calderwick opt", "calderwick standard",
           "gforth", "gforth-fast", "pforth", "c -O0", "c -O2"]
OPTIMIZER = os.path.join(ROOT, "lib", "optimizer.fs")
LIBRARIES = {"calderwick fast": [os.path.join(ROOT, "lib", "fast.fs")],
             "calderwick opt": [OPTIMIZER],
             "calderwick standard": [OPTIMIZER, os.path.join(ROOT, "lib", "standard.fs")]}
# The systems that run the standard Forth programs; the others of Calderwick
# run its own dialect's.
STANDARD_SYSTEMS = {"calderwick standard"}
PROGRAMS = ["fib", "fib2", "loop", "call", "sieve", "bubble", "matrix", "output-file",
            "output-pipe", "compile", "startup"]
RUNTIME_PROGRAMS = ["fib", "fib2", "loop", "call", "sieve", "bubble", "matrix"]
# fib2 is Calderwick's fib written `2 -`, as the peers' own fib already is:
# they run the one program for both rows, timed once a round.
PEER_SOURCE = {"fib2": "fib"}
# The matrices outgrow pforth's stock dictionary, as the compile source does.
PFORTH_ROOM = {"matrix", "compile"}
# The printing program, timed with its output into a file and into a pipe.
OUTPUT_PROGRAM = "output"

# What each program prints; the compile source prints what its C version
# computes, which the check takes from the C run.
EXPECTED = {"fib": "832040", "fib2": "832040", "loop": "100000000", "call": "10000007",
            "sieve": "1899", "bubble": "19477", "matrix": "16425000",
            "output-file": "1288895", "output-pipe": "1288895"}

DESCRIPTION = {
    "fib": "fib(30), recursive, `1- 1-`",
    "fib2": "fib(30), recursive, `2 -`",
    "loop": "empty loop, 10^8 passes",
    "call": "10^7 calls of a small word",
    "sieve": "byte sieve, 8190 flags x 1000",
    "bubble": "bubble sort, 1000 cells x 20",
    "matrix": "matrix multiply, 100 x 100 x 10",
    "output-file": "200,000 numbers into a file",
    "output-pipe": "200,000 numbers into a pipe",
    "compile": "compile 5,000 definitions",
    "startup": "start-up to `bye`",
}

# hyperfine runs per round: start-up is short and noisy, the rest is not.
RUNS_PER_ROUND = {"startup": 20, "compile": 2}


def q(path):
    return shlex.quote(path)


class Suite:
    def __init__(self, launcher, work, quick, library=None):
        self.launcher = launcher
        # system -> the libraries loaded in front of each program, in order
        self.libraries = {s: [os.path.abspath(library) if library and f == OPTIMIZER else f
                              for f in files] for s, files in LIBRARIES.items()}
        self.work = work
        self.quick = quick
        self.skipped = {}      # system -> reason
        self.commands = {}     # (program, system) -> shell command, run in work
        self.checks = {}       # (program, system) -> shell command that prints the result

    # ---- preparing the work folder ----

    def prepare(self):
        w = self.work
        with open(os.path.join(w, "bye.txt"), "w") as f:
            f.write("bye\n")
        text_cw, text_forth, text_c, _ = gen_compile.generate(5000, 1)
        for name, text in (("compile.fs", text_cw), ("compile-forth.fs", text_forth),
                           ("compile.c", text_c)):
            with open(os.path.join(w, name), "w") as f:
                f.write(text)

        if not os.access(self.launcher, os.X_OK):
            sys.exit(f"no launcher at {self.launcher}: build it first, or give --launcher")

        have = {s: True for s in SYSTEMS}
        for s, files in list(self.libraries.items()):
            for library in files:
                if not os.path.isfile(library):
                    have[s] = False
                    self.skipped[s] = f"no library at {library}"
                    del self.libraries[s]
                    break
        for tool in ("gforth", "gforth-fast", "pforth"):
            if not shutil.which(tool):
                have[tool] = False
                self.skipped[tool] = "not installed"
        if self.c_works():
            for prog in {PEER_SOURCE.get(p, p) for p in RUNTIME_PROGRAMS} | {OUTPUT_PROGRAM, "startup"}:
                for opt in ("O0", "O2"):
                    subprocess.run(["gcc", "-m32", "-" + opt, "-o",
                                    os.path.join(w, f"{prog}-{opt}"),
                                    os.path.join(PROGRAMS_DIR, "c", prog + ".c")], check=True)
        else:
            for s in ("c -O0", "c -O2"):
                have[s] = False
                self.skipped[s] = "gcc -m32 cannot build (gcc-multilib missing?)"
        if have["pforth"]:
            # The compile source outgrows pforth's stock dictionary: save one
            # with room for it.
            subprocess.run(["pforth", "-q"], input=(
                "2000000 code-size !\n1000000 headers-size !\n"
                f'c" {os.path.join(w, "big.dic")}" save-forth\nbye\n').encode(),
                stdout=subprocess.DEVNULL, check=True)

        missing = [s for s in SYSTEMS if not have[s]]
        if missing and not self.quick:
            sys.exit("missing: " + ", ".join(f"{s} ({self.skipped[s]})" for s in missing) +
                     "; the full run compares every system (use --quick to skip them)")
        self.systems = [s for s in SYSTEMS if have[s]]
        self.make_commands()

    def c_works(self):
        if not shutil.which("gcc"):
            return False
        probe = os.path.join(self.work, "probe")
        r = subprocess.run(["gcc", "-m32", "-x", "c", "-", "-o", probe],
                           input=b"int main(void){return 0;}\n",
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return r.returncode == 0

    def with_library(self, system, path):
        """The file at path with system's libraries in front, in the work folder."""
        out = os.path.join(self.work, system.split()[-1] + "-" + os.path.basename(path))
        with open(out, "w") as f:
            for library in self.libraries[system]:
                f.write(open(library).read())
            f.write(open(os.path.join(self.work, path)).read())
        return out

    def calderwick_commands(self, program, source, standard_source):
        """The launcher on source, plain and behind each library; behind the
        standard library on the standard Forth source."""
        launcher = q(self.launcher)
        self.commands[program, "calderwick"] = f"{launcher} < {q(source)}"
        for system in self.libraries:
            mine = standard_source if system in STANDARD_SYSTEMS else source
            self.commands[program, system] = f"{launcher} < {q(self.with_library(system, mine))}"

    def make_commands(self):
        cw_dir = os.path.join(PROGRAMS_DIR, "calderwick")
        fo_dir = os.path.join(PROGRAMS_DIR, "forth")
        for p in RUNTIME_PROGRAMS + [OUTPUT_PROGRAM]:
            peer = PEER_SOURCE.get(p, p)
            self.calderwick_commands(p, os.path.join(cw_dir, p + ".fs"),
                                     os.path.join(fo_dir, peer + ".fs"))
            src = q(os.path.join(fo_dir, peer + ".fs"))
            self.commands[p, "gforth"] = f"gforth {src} -e bye"
            self.commands[p, "gforth-fast"] = f"gforth-fast {src} -e bye"
            room = " -dbig.dic" if p in PFORTH_ROOM else ""
            self.commands[p, "pforth"] = f"pforth -q{room} {src} < /dev/null"
            for opt in ("O0", "O2"):
                self.commands[p, "c -" + opt] = f"./{peer}-{opt}"
        # Output: the printing program's bytes into a file, then through a
        # pipe; the result checked is the count of bytes that arrived.
        for s in [s for p, s in list(self.commands) if p == OUTPUT_PROGRAM]:
            printing = self.commands.pop((OUTPUT_PROGRAM, s))
            self.commands["output-file", s] = f"{printing} > output.txt"
            self.checks["output-file", s] = "wc -c < output.txt"
            self.commands["output-pipe", s] = f"{printing} | wc -c"
        # Compiling: Calderwick reads the source on standard input to its end;
        # the Forths include it as a file, their ordinary way to load source;
        # C is gcc compiling and linking it.
        self.calderwick_commands("compile", "compile.fs", "compile-forth.fs")
        self.commands["compile", "gforth"] = "gforth compile-forth.fs -e bye"
        self.commands["compile", "gforth-fast"] = "gforth-fast compile-forth.fs -e bye"
        self.commands["compile", "pforth"] = "pforth -q -dbig.dic compile-forth.fs < /dev/null"
        for opt in ("O0", "O2"):
            self.commands["compile", "c -" + opt] = f"gcc -m32 -{opt} compile.c -o compile-{opt}"
            self.checks["compile", "c -" + opt] = f"./compile-{opt}"
        # Start-up: each system started on a standard input holding `bye`.
        self.calderwick_commands("startup", "bye.txt", "bye.txt")
        self.commands["startup", "gforth"] = "gforth < bye.txt"
        self.commands["startup", "gforth-fast"] = "gforth-fast < bye.txt"
        self.commands["startup", "pforth"] = "pforth -q < bye.txt"
        for opt in ("O0", "O2"):
            self.commands["startup", "c -" + opt] = f"./startup-{opt} < bye.txt"

    # ---- checking results ----

    def run_shell(self, command):
        start = time.perf_counter()
        r = subprocess.run(command, shell=True, cwd=self.work, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=600)
        return r, time.perf_counter() - start

    def check(self):
        """Runs everything once; returns (all agreed, single-run seconds)."""
        ok = True
        single = {}
        for p in PROGRAMS:
            results = {}
            for s in self.systems:
                r, seconds = self.run_shell(self.commands[p, s])
                single[p, s] = seconds
                if r.returncode != 0:
                    print(f"FAIL {p} on {s}: exit code {r.returncode}: "
                          f"{r.stderr.decode(errors='replace')[-300:]}")
                    ok = False
                    continue
                if p == "startup":
                    continue
                if (p, s) in self.checks:
                    r, _ = self.run_shell(self.checks[p, s])
                numbers = re.findall(rb"-?\d+", r.stdout)
                results[s] = numbers[-1].decode() if numbers else "(nothing)"
            if p == "startup":
                continue
            want = EXPECTED.get(p) or results.get("c -O0") or next(iter(results.values()), None)
            bad = {s: v for s, v in results.items() if v != want}
            if bad:
                ok = False
                print(f"FAIL {p}: expected {want}; " +
                      ", ".join(f"{s} printed {v}" for s, v in bad.items()))
            else:
                print(f"ok   {p}: {len(results)} systems printed {want}")
        return ok, single

    # ---- timing ----

    def time_all(self, rounds):
        """(medians over all runs, [per-round medians]) of every program and system."""
        times = {key: [] for key in self.commands if key[1] in self.systems}
        per_round = []
        export = os.path.join(self.work, "hyperfine.json")
        for r in range(rounds):
            print(f"round {r + 1} of {rounds}", file=sys.stderr, flush=True)
            this_round = {}
            per_round.append(this_round)
            timed = {}  # command -> its runs this round, for a command two rows share
            for p in PROGRAMS:
                for s in self.systems:
                    if self.commands[p, s] in timed:
                        runs_here = timed[self.commands[p, s]]
                        times[p, s].extend(runs_here)
                        this_round[p, s] = statistics.median(runs_here)
                        continue
                    runs = RUNS_PER_ROUND.get(p, 1)
                    cmd = ["hyperfine", "--style", "none", "--runs", str(max(runs, 2)),
                           "--export-json", export, self.commands[p, s]]
                    if p == "startup":
                        cmd[1:1] = ["--warmup", "3"]
                    subprocess.run(cmd, cwd=self.work, check=True,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    with open(export) as f:
                        runs_here = json.load(f)["results"][0]["times"]
                    timed[self.commands[p, s]] = runs_here
                    times[p, s].extend(runs_here)
                    this_round[p, s] = statistics.median(runs_here)
        return {key: statistics.median(v) for key, v in times.items()}, per_round


def machine_line():
    """The processor by name, vendor, family and model, as /proc/cpuinfo has it."""
    fields = {}
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                key, _, value = line.partition(":")
                fields.setdefault(key.strip(), value.strip())
    except OSError:
        pass
    name = fields.get("model name") or platform.processor() or "unknown processor"
    kind = ", ".join(f"{label} {fields[key]}" for key, label in
                     (("vendor_id", "vendor"), ("cpu family", "family"), ("model", "model"))
                     if key in fields)
    return (f"{name} ({kind}), {os.cpu_count()} logical CPUs, Linux {platform.release()}"
            if kind else f"{name}, {os.cpu_count()} logical CPUs, Linux {platform.release()}")


def versions():
    out = []
    for tool, args in (("gforth", ["--version"]), ("pforth", None), ("gcc", ["-dumpfullversion"])):
        if not shutil.which(tool):
            continue
        if args is None:
            r = subprocess.run([tool, "-q"], input=b"bye\n", stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
            m = re.search(rb"PForth V[\d.]+", r.stdout)
            if not m:
                r = subprocess.run([tool], input=b"bye\n", stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT)
                m = re.search(rb"PForth V[\d.]+", r.stdout)
            out.append(m.group(0).decode() if m else tool)
        else:
            r = subprocess.run([tool] + args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            text = r.stdout.decode().strip().splitlines()[0]
            out.append(f"gcc {text}" if tool == "gcc" else text)
    return ", ".join(out)


def fmt_ms(seconds):
    ms = seconds * 1000
    return f"{ms:.0f}" if ms >= 100 else f"{ms:.1f}" if ms >= 1 else f"{ms:.2f}"


def spread(per_round, p, s, base="calderwick"):
    """min-max over the rounds of system s's median over base's."""
    ratios = [r[p, s] / r[p, base] for r in per_round if (p, s) in r and r.get((p, base))]
    return f" ({min(ratios):.2f}-{max(ratios):.2f})" if len(ratios) > 1 else ""


def tables(suite, medians, note, what="Median wall time", per_round=()):
    systems = suite.systems
    lines = [note, "", f"{what} in milliseconds:", "",
             "| program | " + " | ".join(systems) + " |",
             "|---|" + "---:|" * len(systems)]
    for p in PROGRAMS:
        row = [fmt_ms(medians[p, s]) if (p, s) in medians else "" for s in systems]
        lines.append(f"| {DESCRIPTION[p]} | " + " | ".join(row) + " |")
    peers = [s for s in systems if not s.startswith("calderwick")]
    lines += ["", "Each peer's time divided by Calderwick's (above 1: Calderwick is faster), "
              "and in brackets that ratio's spread over the rounds:",
              "", "| program | " + " | ".join(peers) + " |", "|---|" + "---:|" * len(peers)]
    for p in PROGRAMS:
        base = medians.get((p, "calderwick"))
        row = [f"{medians[p, s] / base:.2f}{spread(per_round, p, s)}"
               if base and (p, s) in medians else "" for s in peers]
        lines.append(f"| {DESCRIPTION[p]} | " + " | ".join(row) + " |")
    for library in suite.libraries:
        if library not in systems:
            continue
        name = os.path.basename(suite.libraries[library][-1])
        if library in STANDARD_SYSTEMS:
            bases = ("gforth", "gforth-fast")
            lines += ["", f"gforth's and gforth-fast's time divided by Calderwick's on the same "
                      f"standard Forth source behind the optimizer and {name} (above 1: "
                      f"Calderwick is faster):", "",
                      f"| program | gforth / {name} | gforth-fast / {name} |", "|---|---:|---:|"]
        else:
            bases = ("calderwick", "gforth-fast")
            lines += ["", f"Calderwick's time with the start-up words divided by its time with "
                      f"{name} loaded first (above 1: the library is faster), and gforth-fast's "
                      f"divided by the latter:", "",
                      f"| program | start-up words / {name} | gforth-fast / {name} |",
                      "|---|---:|---:|"]
        for p in PROGRAMS:
            with_it = medians.get((p, library))
            cells = [f"{medians[p, s] / with_it:.2f}{spread(per_round, p, s, library)}"
                     if with_it and (p, s) in medians else "" for s in bases]
            lines.append(f"| {DESCRIPTION[p]} | " + " | ".join(cells) + " |")
    return "\n".join(lines)


def libraries_line(suite):
    """Which file each library column loaded, as a sentence."""
    named = [f"{s}: " + " and ".join(os.path.relpath(f, ROOT) for f in files)
             for s, files in suite.libraries.items() if s in suite.systems]
    return ("Loaded first: " + "; ".join(named) + ".") if named else ""


def default_launcher():
    for folder in ("build", "build-bench"):
        path = os.path.join(ROOT, folder, "launcher")
        if os.access(path, os.X_OK):
            return path
    return os.path.join(ROOT, "build", "launcher")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--launcher", default=default_launcher(),
                    help="the Calderwick launcher (default: build/launcher)")
    ap.add_argument("--library", help="the optimizing library, loaded in front of each program "
                    "for the column calderwick opt (default: lib/optimizer.fs)")
    ap.add_argument("--quick", action="store_true",
                    help="run each program once per system and check the results only")
    ap.add_argument("--rounds", type=int, default=5, help="timing rounds (default 5)")
    ap.add_argument("--work", help="folder for built programs and sources (default: a temporary one)")
    ap.add_argument("--markdown", help="also write the tables to this file")
    args = ap.parse_args()

    work = args.work or tempfile.mkdtemp(prefix="calderwick-bench-")
    os.makedirs(work, exist_ok=True)
    suite = Suite(os.path.abspath(args.launcher), work, args.quick, args.library)
    suite.prepare()
    for s, why in suite.skipped.items():
        print(f"skipped {s}: {why}")

    ok, single = suite.check()
    if not ok:
        print("results disagree: no timing")
        return 1

    stamp = datetime.date.today().isoformat()
    if args.quick:
        note = (f"{stamp}, {machine_line()}; one run each (quick mode, not a measurement).  "
                f"{libraries_line(suite)}")
        print()
        print(tables(suite, single, note, "Wall time of the one run"))
        return 0

    if not shutil.which("hyperfine"):
        sys.exit("hyperfine is not installed (apt-get install hyperfine)")
    medians, per_round = suite.time_all(args.rounds)
    runs = ", ".join(f"{p} {max(RUNS_PER_ROUND.get(p, 1), 2) * args.rounds}"
                     for p in PROGRAMS)
    note = (f"Measured {stamp} on {machine_line()}; {versions()}.  "
            f"{args.rounds} rounds; runs per system: {runs}.  {libraries_line(suite)}")
    text = tables(suite, medians, note, per_round=per_round)
    print()
    print(text)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(text + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
