#!/usr/bin/env python3
"""Where start-up's time goes: the launcher beside programs that stop short of it.

    bench/startup_parts.py [--build DIR] [--rounds N] [--runs N]

Builds, with gcc -m32 -O2, a ladder of programs that each do a little more
of what the launcher does, and runs them in alternation with `bye` on
standard input:

    c                  the C program that reads lines until `bye` (startup.c)
    c + empty library  the same linked to a shared library holding one empty
                       function, found through a run path as the engine is
    c + engine         the same linked to the engine library, never called
    attach             a host that calls calderwick_attach
    attach, init       ... then calderwick_init, which evaluates the start-up text
    launcher           the built launcher: attach, init, interpreter
    pforth             `pforth -q`, when it is installed

Each row's time is the processor time (user and system) that the program
itself used, read from the kernel's account of the finished child (wait4),
so the harness's own cost is left out; the wall time, from spawning to
reaping, is shown beside it.  The step from one row to the next is
what that part costs: loading a second shared library at all, the engine's
own loading, each entry point.  Medians over all runs, in microseconds.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.dont_write_bytecode = True

HOST = r"""
#include "calderwick.h"
int main(void) {
    calderwick_machine machine = {0, 0, 0};
    calderwick_call(calderwick_attach, &machine);
#ifdef INIT
    calderwick_call(calderwick_init, &machine);
#endif
    return 0;
}
"""


def cc(work, out, *args):
    subprocess.run(["gcc", "-m32", "-O2", "-o", os.path.join(work, out), *args],
                   cwd=work, check=True)


def build_ladder(build, work):
    """The programs, in ladder order: name -> argument list."""
    startup_c = os.path.join(HERE, "programs", "c", "startup.c")
    engine = ["-L" + build, "-Wl,--no-as-needed", "-lcalderwick", "-Wl,-rpath," + build]
    with open(os.path.join(work, "empty.c"), "w") as f:
        f.write("void empty(void) {}\n")
    with open(os.path.join(work, "host.c"), "w") as f:
        f.write(HOST)
    cc(work, "c", startup_c)
    cc(work, "libempty.so", "-shared", "-fPIC", "empty.c")
    cc(work, "c-empty", startup_c, "-L.", "-Wl,--no-as-needed", "-lempty", "-Wl,-rpath," + work)
    cc(work, "c-engine", startup_c, *engine)
    helper = [os.path.join(build, "libcalderwick_host.a")]
    include = "-I" + os.path.join(ROOT, "include")
    cc(work, "attach", include, "host.c", *engine, *helper)
    cc(work, "attach-init", include, "-DINIT", "host.c", *engine, *helper)
    ladder = [("c", [os.path.join(work, "c")]),
              ("c + empty library", [os.path.join(work, "c-empty")]),
              ("c + engine", [os.path.join(work, "c-engine")]),
              ("attach", [os.path.join(work, "attach")]),
              ("attach, init", [os.path.join(work, "attach-init")]),
              ("launcher", [os.path.join(build, "launcher")])]
    if shutil.which("pforth"):
        ladder.append(("pforth", ["pforth", "-q"]))
    else:
        print("pforth is not installed: its row is left out", file=sys.stderr)
    return ladder


def run_once(argv, bye):
    """Runs argv once on `bye`: its processor time and the wall time from
    spawning it to reaping it, in microseconds."""
    with open(bye) as stdin, open(os.devnull, "w") as stdout:
        start = time.perf_counter()
        pid = os.posix_spawnp(argv[0], argv, os.environ,
                              file_actions=[(os.POSIX_SPAWN_DUP2, stdin.fileno(), 0),
                                            (os.POSIX_SPAWN_DUP2, stdout.fileno(), 1)])
        _, status, usage = os.wait4(pid, 0)
        wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{argv[0]} ended with {status}")
    return (usage.ru_utime + usage.ru_stime) * 1e6, wall * 1e6


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"),
                    help="the build folder with the launcher and the engine (default: build)")
    ap.add_argument("--rounds", type=int, default=20, help="rounds over all programs (default 20)")
    ap.add_argument("--runs", type=int, default=100, help="runs of each program a round (default 100)")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    with tempfile.TemporaryDirectory() as work:
        ladder = build_ladder(build, work)
        bye = os.path.join(work, "bye.txt")
        with open(bye, "w") as f:
            f.write("bye\n")
        cpu = {name: [] for name, _ in ladder}
        wall = {name: [] for name, _ in ladder}
        for _ in range(args.rounds):
            for name, argv in ladder:
                for _ in range(args.runs):
                    c, w = run_once(argv, bye)
                    cpu[name].append(c)
                    wall[name].append(w)
    base = statistics.median(cpu["c"])
    before = None
    print("| program | processor time (us) | step from the row above | beside c | wall time (us) |")
    print("|---|---:|---:|---:|---:|")
    for name, _ in ladder:
        t = statistics.median(cpu[name])
        step = "" if before is None or name == "pforth" else f"{t - before:+.0f}"
        print(f"| {name} | {t:.0f} | {step} | {t / base:.2f} | {statistics.median(wall[name]):.0f} |")
        before = t


if __name__ == "__main__":
    main()
