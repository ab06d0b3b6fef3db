#!/usr/bin/env python3
"""Where the launcher's instructions go, and what one header visit costs.

    bench/profile.py callgrind [--launcher PATH]
        Runs the launcher under valgrind's callgrind on two inputs, start-up
        (`bye` alone) and the 5,000 generated definitions of the compile
        benchmark, and prints the instructions of each part: the dynamic
        loader, placing the kernel image, each kernel routine (the
        dictionary search, parse, >number, refill, ...), the compiled words,
        the platform services and the C library under them.  Also counts the
        headers the dictionary search visited.

    bench/profile.py callgrind --input prog.fs ...
        The same for any program fed on standard input.

    bench/profile.py headers [--launcher PATH]
        Times `find` on a word defined first, looked up after 1,000 and
        8,000 later definitions, with the processor's time-stamp counter read by a
        two-byte code word, and prints the counter ticks per header visited,
        for later names of another length and of the same length and first
        letter as the one sought.  header_floor.c walks the same layout in C,
        with the search's loop and with a bare chase of the links: the floor
        that a linked walk has on this processor.

Kernel routines are named by the kernel's map, which the image generator
writes beside the image (build/kernel.map, found beside the launcher or
given with --map): every word and routine with its offset in the arena, and
the places inside the search where a header visit and a name compare start.
The arena's base is read from the running engine's own dictionary (`bye`'s
xt), which also names the compiled words.  The engine runs the same way under
valgrind each time, so the addresses of a first run that prints them hold for
the profiled run made with the same options.
"""

import argparse
import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, HERE)
import gen_compile  # noqa: E402
from run import default_launcher  # noqa: E402

VALGRIND = ["valgrind", "--tool=callgrind", "--dump-instr=yes"]

# Prints every header of both chains as "xt name".
DUMP = r"""
: .chain repeat @ 0; dup 4 + @ . dup 9 + over 8 + c@ type cr again ;
forth last .chain macro last .chain forth
"""


def u32(n):
    return n & 0xFFFFFFFF


def run_dump(launcher, work):
    """The xt of every word under valgrind, name -> address, and where code
    space starts."""
    path = os.path.join(work, "dump.fs")
    with open(path, "w") as f:
        f.write(DUMP)
    r = subprocess.run(VALGRIND + ["--callgrind-out-file=/dev/null", launcher],
                       stdin=open(path), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    names = {}
    for line in r.stdout.decode(errors="replace").splitlines():
        m = re.match(r"(-?\d+) (.+)$", line)
        if m and m.group(2) not in names:
            names[m.group(2)] = u32(int(m.group(1)))
    return names, names["swap"]  # the first word laid in code space


def read_map(path):
    """The kernel map's rows: (offset, size, kind, name)."""
    rows = []
    with open(path) as f:
        for line in f:
            if not line.startswith("#"):
                offset, size, kind, name = line.rstrip("\n").split(None, 3)
                rows.append((int(offset, 16), int(size), kind, name))
    return rows


def name_routines(names, places):
    """Entry address -> name of every kernel word and routine, and the search's
    places, at the arena's base under valgrind."""
    word_at = {name: offset for offset, _, kind, name in places if kind == "word"}
    base = names["bye"] - word_at["bye"]
    # A routine whose entry lies past its first byte, as (var)'s does, has a
    # label of its own name there.
    entry = {name: offset for offset, _, kind, name in places if kind == "label"}
    routines = {}
    for offset, _, kind, name in places:
        if kind in ("word", "routine"):
            routines[base + entry.get(name, offset)] = name
    found = {name: base + offset for offset, _, kind, name in places
             if kind == "label" and name.startswith("search: ")}
    found["search"] = next(base + offset for offset, _, kind, name in places
                           if kind == "routine" and name == "search")
    return routines, found


# ---- the callgrind file ----

def parse_callgrind(path):
    """Self instructions per (object, function) and per instruction address."""
    self_cost = collections.Counter()
    per_instr = collections.Counter()
    names = {"ob": {}, "fn": {}}
    ob = fn = None
    addr = 0
    skip_next = False
    def resolve(kind, text):
        m = re.match(r"\((\d+)\)(?: (.*))?", text)
        if not m:
            return text
        if m.group(2) is not None:
            names[kind][m.group(1)] = m.group(2)
        return names[kind].get(m.group(1), "?")
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            c = line[0]
            if c.isdigit() or c in "+-*" or line.startswith("0x"):
                parts = line.split()
                p = parts[0]
                if p == "*":
                    pass
                elif p[0] in "+-":
                    addr += int(p, 16) if p[1:].startswith("0x") else int(p)
                else:
                    addr = int(p, 16)
                cost = int(parts[2]) if len(parts) > 2 else 0
                if skip_next:
                    skip_next = False
                    continue
                self_cost[ob, fn] += cost
                if ob == "???":
                    per_instr[addr] += cost
            elif line.startswith("ob="):
                ob = resolve("ob", line[3:])
            elif line.startswith("fn="):
                fn = resolve("fn", line[3:])
            elif line.startswith("cob="):
                resolve("ob", line[4:])
            elif line.startswith("cfn="):
                resolve("fn", line[4:])
            elif line.startswith("calls="):
                skip_next = True
    return self_cost, per_instr


def profile(launcher, work, label, input_path, routines, found, code_start):
    out = os.path.join(work, f"callgrind.{label}")
    subprocess.run(VALGRIND + [f"--callgrind-out-file={out}", launcher], stdin=open(input_path),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    self_cost, per_instr = parse_callgrind(out)
    total = sum(self_cost.values())
    groups = collections.Counter()
    jit = collections.Counter()
    for (ob, fn), cost in self_cost.items():
        obname = os.path.basename(ob or "?")
        if ob == "???" and fn and fn.startswith("0x"):
            # A function in a cycle of recursion is named with the depth
            # after a quote: 0x20027b0c'2.
            a = int(fn.split("'")[0], 16)
            if a in routines and a < code_start:
                jit["kernel: " + routines[a]] += cost
            elif a < code_start:
                jit[f"kernel: +{a:#x}"] += cost
            else:
                jit["compiled words (" + routines.get(a, hex(a)) + ")"] += cost
            groups["engine native code"] += cost
        elif obname.startswith("ld-linux"):
            groups["dynamic loader"] += cost
        elif obname.startswith("libcalderwick"):
            if fn.startswith("calderwick_place") or fn.startswith("arena::"):
                groups["placing the kernel image"] += cost
            elif fn in ("ReadFile", "WriteFile"):
                groups["platform services ReadFile/WriteFile"] += cost
            else:
                groups["libcalderwick, other platform services"] += cost
        elif obname.startswith("libc."):
            groups["C library (read, write, malloc, ...)"] += cost
        elif obname.startswith(("libstdc++", "libgcc", "libm.")):
            groups["C++ runtime (libstdc++, libgcc, libm)"] += cost
        else:
            groups[obname] += cost
    print(f"\n### {label}: {total:,} instructions\n")
    print("| part | instructions | share |\n|---|---:|---:|")
    for name, cost in groups.most_common():
        print(f"| {name} | {cost:,} | {100 * cost / total:.1f}% |")
    print("\n| engine routine (self) | instructions | share |\n|---|---:|---:|")
    for name, cost in jit.most_common(12):
        print(f"| {name} | {cost:,} | {100 * cost / total:.1f}% |")
    # Each walk's head runs once a header visited; each candidate once a
    # header whose count (and first bytes) matched.
    visits = per_instr[found["search: long walk"]] + per_instr[found["search: short walk"]]
    searches = per_instr[found["search"]]
    if visits:
        candidates = (per_instr[found["search: long candidate"]] +
                      per_instr[found["search: short candidate"]])
        spent = jit["kernel: find"] + jit["kernel: mfind"] + jit["kernel: search"]
        print(f"\nThe search visited {visits:,} headers in {searches:,} searches "
              f"({visits / max(searches, 1):.0f} a search); {candidates:,} visits found the "
              f"token's count byte and compared names.  find, mfind and their shared loop "
              f"took {spent:,} instructions, {spent / visits:.2f} a header visited.")
    return out


def cmd_callgrind(args):
    launcher = os.path.abspath(args.launcher)
    work = args.work or tempfile.mkdtemp(prefix="calderwick-profile-")
    os.makedirs(work, exist_ok=True)
    kernel_map = args.map or os.path.join(os.path.dirname(launcher), "kernel.map")
    if not os.path.exists(kernel_map):
        sys.exit(f"no kernel map at {kernel_map}: give the build's with --map")
    names, code_start = run_dump(launcher, work)
    routines, found = name_routines(names, read_map(kernel_map))
    bye = os.path.join(work, "bye.txt")
    with open(bye, "w") as f:
        f.write("bye\n")
    text_cw, _, _, _ = gen_compile.generate(5000, 1)
    source = os.path.join(work, "compile.fs")
    with open(source, "w") as f:
        f.write(text_cw)
    print("Instructions counted by callgrind (Ir); system calls themselves are not counted.")
    if args.input:
        for path in args.input:
            profile(launcher, work, os.path.basename(path), path, routines, found, code_start)
    else:
        profile(launcher, work, "start-up", bye, routines, found, code_start)
        profile(launcher, work, "compile 5,000 definitions", source, routines, found, code_start)
    print(f"\ncallgrind files in {work}")


HEADERS = 8000
LOOKUPS = 20000


def header_program(later, same):
    lines = [": ticks dup [ $310f 2, ] ;", ": target ;"]
    lines += [(f": t{i:05d} ;" if same else f": f{i:04d} ;") for i in range(later)]
    lines.append(f': look {LOOKUPS} repeat >r s" target" find drop r> until ;')
    lines.append("ticks look ticks swap - . cr")
    return "\n".join(lines) + "\n"


def cmd_headers(args):
    launcher = os.path.abspath(args.launcher)
    work = args.work or tempfile.mkdtemp(prefix="calderwick-headers-")
    os.makedirs(work, exist_ok=True)
    def ticks(later, same):
        path = os.path.join(work, f"headers-{later}-{int(same)}.fs")
        with open(path, "w") as f:
            f.write(header_program(later, same))
        best = None
        for _ in range(5):
            out = subprocess.run([launcher], stdin=open(path), stdout=subprocess.PIPE).stdout
            t = u32(int(out.split()[-1]))
            best = t if best is None else min(best, t)
        return best
    floor = None
    if shutil.which("gcc"):
        floor = os.path.join(work, "header_floor")
        r = subprocess.run(["gcc", "-m32", "-O2", "-o", floor, os.path.join(HERE, "header_floor.c")],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if r.returncode != 0:
            floor = None
    def floor_ticks(later):
        if not floor:
            return ""
        out = subprocess.run([floor, str(later)], stdout=subprocess.PIPE).stdout.split()
        return f" | {float(out[0]):.2f} | {float(out[1]):.2f}"
    base = ticks(0, False)
    print(f"`find` of a word defined first, {LOOKUPS:,} times; time-stamp counter ticks, "
          "best of 5.  Beside it, the same layout walked in C by the search's own loop "
          "and by a bare chase of the links (header_floor.c), measured right after.\n")
    extra = " | C, same loop | C, bare chase" if floor else ""
    print("| later definitions | ticks a lookup | ticks a header visited" + extra +
          " |\n|---|---:|---:|" + ("---:|---:|" if floor else ""))
    print(f"| none | {base / LOOKUPS:.0f} | |" + (" | |" if floor else ""))
    for later, same, what in ((1000, False, "names of another length"),
                              (HEADERS, False, "names of another length"),
                              (HEADERS, True, "same length and first letter")):
        t = ticks(later, same)
        print(f"| {later:,}, {what} | {t / LOOKUPS:.0f} | "
              f"{(t - base) / (LOOKUPS * later):.2f}" +
              (floor_ticks(later) if not same else (" | |" if floor else "")) + " |")
    try:
        with open("/proc/cpuinfo") as f:
            mhz = re.search(r"cpu MHz\s*:\s*([\d.]+)", f.read())
        if mhz:
            print(f"\nThe counter runs at the nominal clock, about {float(mhz.group(1)):.0f} MHz here.")
    except OSError:
        pass


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("what", choices=["callgrind", "headers"])
    ap.add_argument("--launcher", default=default_launcher())
    ap.add_argument("--work", help="folder for inputs and callgrind files")
    ap.add_argument("--input", nargs="+", help="callgrind: profile these sources instead")
    ap.add_argument("--map", help="callgrind: the kernel map (default: kernel.map beside the launcher)")
    args = ap.parse_args()
    if args.what == "callgrind":
        cmd_callgrind(args)
    else:
        cmd_headers(args)


if __name__ == "__main__":
    main()
