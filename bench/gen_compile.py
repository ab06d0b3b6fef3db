#!/usr/bin/env python3
"""Writes the compile-throughput source in three dialects.

The same 5,000 short definitions, drawn from one seeded random stream, come
out as a Calderwick source (fed to the launcher on standard input), a
standard Forth source (for gforth and pforth) and a C file (for gcc).  Each
definition takes a value and returns one: ( x -- x' ).  Every hundredth
definition is also run at the outer level on a running value, and the value
is printed at the end, so the three sources can be checked against each
other.

All systems agree on + - * and the bitwise words modulo 2^32, whatever their
cell width; the words that do not (comparisons, right shift, mod, printing)
only ever see a value that was masked to 16 bits or less first.

Usage: gen_compile.py OUTDIR [--count N] [--seed S]
writes OUTDIR/compile.fs, OUTDIR/compile-forth.fs and OUTDIR/compile.c and
prints an estimate of the Calderwick code they lay.
"""

import argparse
import os
import random


class Op:
    """One step of a definition, in each dialect, with its laid size."""

    def __init__(self, cw, forth, c, size):
        self.cw, self.forth, self.c, self.size = cw, forth, c, size


LIT, CALL = 9, 5  # a literal, a call: the laid forms' sizes


def hexlit(k):
    return "$%x" % k


def make_op(rng, index, variables):
    """A random step for definition `index`; `variables` are the names made so far."""
    k = rng.randrange(1, 256)
    k2 = rng.randrange(1, 4096)
    kind = rng.choices(
        ["add", "sub", "xor", "and", "or", "mul", "double", "mix", "rsub", "over", "rot",
         "rstack", "shift", "less", "equal", "mod", "call", "loop", "fetch", "store", "inc"],
        weights=[8, 5, 5, 3, 3, 4, 3, 3, 2, 3, 2, 2, 2, 3, 2, 1, 6, 1, 1, 1, 3])[0]
    if kind == "call" and index == 0:
        kind = "inc"
    if kind in ("fetch", "store") and not variables:
        kind = "add"
    if kind == "add":
        return Op(f"{k} +", f"{k} +", f"x += {k};", LIT + CALL)
    if kind == "sub":
        return Op(f"{k} -", f"{k} -", f"x -= {k};", LIT + CALL)
    if kind == "xor":
        return Op(f"{hexlit(k2)} xor", f"{k2} xor", f"x ^= {k2};", LIT + CALL)
    if kind == "and":
        mask = rng.choice([0xffff, 0xfffff, 0x7fffff, 0xffffff])
        return Op(f"{hexlit(mask)} and", f"{mask} and", f"x &= {mask};", LIT + CALL)
    if kind == "or":
        return Op(f"{k} or", f"{k} or", f"x |= {k};", LIT + CALL)
    if kind == "mul":
        return Op(f"{k} *", f"{k} *", f"x *= {k};", LIT + CALL)
    if kind == "double":
        return Op("dup +", "dup +", "x += x;", 2 * CALL)
    if kind == "mix":
        return Op(f"dup {k} xor +", f"dup {k} xor +", f"x += x ^ {k};", 3 * CALL + LIT)
    if kind == "rsub":
        return Op(f"{k2} swap -", f"{k2} swap -", f"x = {k2} - x;", LIT + 2 * CALL)
    if kind == "over":
        return Op(f"{k} over + xor", f"{k} over + xor", f"x ^= {k} + x;", LIT + 3 * CALL)
    if kind == "rot":
        return Op(f"{k} {k2} rot + xor", f"{k} {k2} rot + xor", f"x = {k} ^ ({k2} + x);",
                  2 * LIT + 3 * CALL)
    if kind == "rstack":
        return Op(f">r {k} r> +", f">r {k} r> +", f"x += {k};", 2 + LIT + 6 + CALL)
    if kind == "shift":
        n = rng.randrange(1, 8)
        return Op(f"$ffff and {n} >>", f"65535 and {n} rshift", f"x = (x & 65535) >> {n};",
                  2 * LIT + 2 * CALL)
    if kind == "less":
        return Op(f"dup 255 and {k} <if {k2} + then", f"dup 255 and {k} < if {k2} + then",
                  f"if ((x & 255) < {k}) x += {k2};", 3 * CALL + 3 * LIT + 6 + 1)
    if kind == "equal":
        j = rng.randrange(8)
        return Op(f"dup 7 and {j} =if {k2} xor then", f"dup 7 and {j} = if {k2} xor then",
                  f"if ((x & 7) == {j}) x ^= {k2};", 3 * CALL + 3 * LIT + 6 + 1)
    if kind == "mod":
        return Op(f"$ffff and {k} mod", f"65535 and {k} mod", f"x = (x & 65535) % {k};",
                  2 * LIT + 2 * CALL)
    if kind == "call":
        j = index - 1 - rng.randrange(min(index, 40))
        return Op(f"w{j}", f"w{j}", f"x = w{j}(x);", CALL)
    if kind == "loop":
        n = rng.randrange(2, 5)
        return Op(f"{n} repeat >r {k} + r> until", f"{n} 0 do {k} + loop",
                  f"for (int c = {n}; c; --c) x += {k};", LIT + 2 + LIT + CALL + 6 + 10)
    if kind == "fetch":
        v = rng.choice(variables)
        return Op(f"{v} @ +", f"{v} @ +", f"x += {v};", 3 * CALL)
    if kind == "store":
        v = rng.choice(variables)
        return Op(f"dup {v} !", f"dup {v} !", f"{v} = x;", 3 * CALL)
    return Op("1+", "1+", "x += 1;", 1)


def generate(count, seed):
    rng = random.Random(seed)
    cw, forth, c_defs, c_main = [], [], [], []
    variables = []
    size = 0
    header = ("generated: %d short definitions ( x -- x' ); every hundredth is run "
              "on a running value, printed at the end" % count)
    cw.append("| " + header)
    forth.append("\\ " + header)
    cw.append("0")
    forth.append("0")
    for i in range(count):
        if i % 250 == 0:
            v = f"v{len(variables)}"
            variables.append(v)
            cw.append(f"variable {v}")
            forth.append(f"variable {v}")
            c_defs.append(f"unsigned {v};")
            size += 5 + 4
        ops = [make_op(rng, i, variables) for _ in range(rng.choice([1, 1, 2, 2, 2, 3]))]
        comment = rng.random() < 0.1
        cw_line = f": w{i} " + ("( x -- x' ) " if comment else "") + " ".join(o.cw for o in ops) + " ;"
        fo_line = f": w{i} " + ("( x -- x' ) " if comment else "") + " ".join(o.forth for o in ops) + " ;"
        cw.append(cw_line)
        forth.append(fo_line)
        c_defs.append(f"unsigned w{i}(unsigned x) {{ " + " ".join(o.c for o in ops) +
                      " return x; }")
        size += sum(o.size for o in ops) + 1
        if i % 100 == 99:
            cw.append(f"w{i}")
            forth.append(f"w{i}")
            c_main.append(f"    s = w{i}(s);")
        if i % 1000 == 500:
            cw.append("| a line comment between definitions")
            forth.append("\\ a line comment between definitions")
    cw.append("$ffff and . cr")
    forth.append("65535 and . cr")
    c = ["/* " + header + " */", "#include <stdio.h>", ""] + c_defs + [
        "", "int main(void) {", "    unsigned s = 0;"] + c_main + [
        '    printf("%u \\n", s & 65535);', "    return 0;", "}"]
    return "\n".join(cw) + "\n", "\n".join(forth) + "\n", "\n".join(c) + "\n", size


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("outdir")
    ap.add_argument("--count", type=int, default=5000)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    cw, forth, c, size = generate(args.count, args.seed)
    os.makedirs(args.outdir, exist_ok=True)
    for name, text in (("compile.fs", cw), ("compile-forth.fs", forth), ("compile.c", c)):
        with open(os.path.join(args.outdir, name), "w") as f:
            f.write(text)
    print(f"{args.count} definitions, about {size} bytes of Calderwick code")


if __name__ == "__main__":
    main()
