#!/usr/bin/env python3
"""Generated programs run plain and behind a library: every line of output the same.

    differential.py LAUNCHER LIBRARY [--seed N] [--programs N] [--batch N]
    differential.py LAUNCHER LIBRARY --seed N --show I     prints program I

Each program is made from a random stream seeded by the seed and its number,
in Calderwick's own dialect: straight runs of the stack, arithmetic and
memory words with literals of every width and sign, the comparing
conditionals and `?if` after the words that leave the carry, `;;` inside a
conditional, count-down loops and endless loops left by `0;`, calls and
tail calls of earlier words, recursion, macros of the program's own, raw
`[ ... ]` code, variables, constants, created cells and does> words, names
defined again (an alias, a second entry point, a start-up word in other
words), definitions over two lines, and now and then a fault: a division
by zero or overflow, a bad address, a stack underflow, a fault while
compiling, an unknown word.  Every line at the console ends with
`.s cr`, so that what a line leaves on the stack shows in the output.

The programs go in batches to one session each, first plain (lib/tools.fs,
for `.s`, then the programs), then with LIBRARY loaded between the tools and
the programs; a line `##P n` printed ahead of each program marks where its
output starts.  LAUNCHER is any command that reads the session on standard
input and prints what the engine prints (the launcher, or a script that runs
the Windows launcher under Wine).  A program whose output differs is run
again alone, and reported with its seed, its text and the first line that
differs.  Exit code 0 when every program agreed, 1 when one did not, 77 when
LIBRARY is not there (the test is then skipped).

What the generator keeps out, since the plain system itself gives no one
answer for it: a count of 0 for `repeat ... until` or `<<` (2^32 passes),
addresses printed or left on the stack, cells read below the empty stack,
conditional bodies longer than a one-byte jump reaches, and anything that
reads its own code.  A plain run that shows a negative depth is the
generator's own fault, and fails the test as such.
"""

import argparse
import os
import random
import re
import shlex
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TOOLS = os.path.join(ROOT, "lib", "tools.fs")

# ---- the words the runs are made of ---------------------------------------------
#
# (text, items it takes, items it leaves), and for what is laid inline the
# bytes the plain compiler lays; a literal lays 9 bytes, a call 5, and the
# budget keeps every conditional body within a one-byte jump.  Macros and
# raw code exist only inside definitions.

STACK_WORDS = [
    ("dup", 1, 2), ("drop", 1, 0), ("swap", 2, 2), ("over", 2, 3), ("nip", 2, 1),
    ("tuck", 2, 3), ("rot", 3, 3), ("-rot", 3, 3), ("2dup", 2, 4), ("2drop", 2, 0),
    ("2over", 4, 6), ("2swap", 4, 4),
]
BINARY_WORDS = ["+", "-", "*", "and", "or", "xor"]
UNARY_WORDS = ["negate", "not", "cells", "cell+"]
# Macros of the start-up text and raw code, with the bytes they lay.
INLINE_WORDS = [
    ("1+", 1, 1, 1), ("1-", 1, 1, 1),
    ("[ $40 1, ]", 1, 1, 1),                    # inc eax
    ("[ $d8f7 2, ]", 1, 1, 2),                  # neg eax
    ("[ $c001 2, ]", 1, 1, 2),                  # add eax, eax
    ("[ $0603 2, $04c683 3, ]", 2, 1, 5),       # add eax, [esi]; add esi, 4
    ("f: swap", 2, 2, 5), ("f: dup", 1, 2, 5),
    ("['] over execute", 2, 3, 14), ("['] nip execute", 2, 1, 14),
    ("[ 6 7 * ] literal", 0, 1, 9),
]
# The words whose carry flag `?if` may test, as the start-up words leave it:
# the addition's own, and the subtraction's (an addition of the negated
# operand); and, or and xor clear it.
CARRY_WORDS = ["+", "-", "and", "or", "xor"]
COMPARES = ["<if", ">if", "=if", "<>if"]


def literal(rng, kind=None):
    """A number of one of the widths and signs, written as a program would."""
    kind = kind or rng.choice(["zero", "one", "small", "byte", "half", "cell", "edge", "edge"])
    if kind == "zero":
        return rng.choice(["0", "$0", "-0"])
    if kind == "one":
        return rng.choice(["1", "-1", "$ffffffff", "%1"])
    if kind == "small":
        n = rng.randint(2, 126)
        return rng.choice([str(n), str(-n), f"${n:x}", f"%{n:b}", f"'{chr(rng.randint(65, 90))}"])
    if kind == "byte":
        return rng.choice(["127", "128", "-128", "-129", "255", "256", "$ff", "$80"])
    if kind == "half":
        return rng.choice(["32767", "32768", "-32768", "-32769", "65535", "65536", "$ffff",
                           str(rng.randint(257, 65535)), str(-rng.randint(257, 65535))])
    if kind == "cell":
        n = rng.randint(65537, 2**31 - 1)
        return rng.choice([str(n), str(-n), f"${n:x}", f"-${n:x}"])
    return rng.choice(["$7fffffff", "$80000000", "-2147483648", "2147483647", "$fffffffe",
                       "-$7fffffff"])


class Program:
    """One generated program: its lines, and the model of the stack it keeps."""

    def __init__(self, rng, tag):
        self.rng = rng
        self.tag = tag              # makes the program's names its own
        self.lines = []
        self.words = []             # (name, takes, leaves) of the words defined so far
        self.variables = []
        self.constants = []
        self.cells = []             # created words holding four cells
        self.macros = []            # (name, takes, leaves, bytes)
        self.strings = 0            # s" laid: the string space is small
        self.count = 0
        self.depth = 0              # items on the stack at the console
        self.defining = None        # a name being defined again, not to be called
        self.breaks = []            # where a definition's constructs begin

    def name(self, prefix):
        self.count += 1
        return f"{prefix}{self.tag}x{self.count}"

    # ---- straight runs ----

    def step(self, depth, floor, where, room):
        """One word or short phrase that fits: (text, depth after, bytes)."""
        rng = self.rng
        free = depth - floor
        choices = []

        def add(weight, text, takes, leaves, size):
            if free >= takes and size <= room:
                choices.append((weight, text, depth - takes + leaves, size))

        add(6, literal(rng), 0, 1, 9)
        for w, takes, leaves in STACK_WORDS:
            add(1, w, takes, leaves, 5)
        op = rng.choice(BINARY_WORDS)
        add(4, op, 2, 1, 5)
        add(5, f"{literal(rng)} {op}", 1, 1, 14)          # a literal the operation takes
        add(2, f"{rng.choice(['2', '4', '8', '1'])} cells +", 1, 1, 23)
        add(2, rng.choice(UNARY_WORDS), 1, 1, 5)
        add(2, f"{rng.choice(['255', '$ff', '65535', '1', '-256'])} and", 1, 1, 14)
        add(2, f"{rng.randint(1, 31)} <<", 1, 1, 14)
        add(2, f"{rng.randint(0, 40)} >>", 1, 1, 14)
        divisor = rng.choice([literal(rng, "small"), literal(rng, "half"), "7", "-3"])
        add(2, f"{divisor} {rng.choice(['/', 'mod'])}", 1, 1, 14)
        add(1, f"{divisor} /mod", 1, 2, 14)
        add(3, ".", 1, 0, 5)
        add(1, f"{rng.randint(33, 126)} emit", 0, 0, 14)
        if where == "def":
            for text, takes, leaves, size in INLINE_WORDS:
                add(1, text, takes, leaves, size)
            for name, takes, leaves, size in self.macros:
                add(2, name, takes, leaves, size)
        for v in self.variables:
            add(2, f"{v} @", 0, 1, 10)
            add(2, f"{v} !", 1, 0, 10)
            add(1, f"{v} c@", 0, 1, 10)
            add(1, f"{v} c!", 1, 0, 10)
            add(2, f"{v} @ {literal(rng, 'small')} + {v} !", 0, 0, 34)
        for c in self.constants:
            add(3, c, 0, 1, 5)
        for c in self.cells:
            at = rng.choice(["", "4 + ", "8 + ", "12 + "])
            add(2, f"{c} {at}@", 0, 1, 24)
            add(2, f"{c} {at}!", 1, 0, 24)
            add(1, f"{c} {rng.randint(0, 12)} + c@", 0, 1, 24)
        for name, takes, leaves in self.words[-6:]:
            if name != self.defining:
                add(4, name, takes, leaves, 5)
                tick = "[']" if where == "def" else "'"
                add(1, f"{tick} {name} execute", takes, leaves, 14)
        if not choices:
            return None
        _, text, after, size = rng.choices(choices, [c[0] for c in choices])[0]
        return text, after, size

    def run(self, depth, floor, where, length, room=10**6, cap=7):
        """A straight run of about length steps: (words, depth after, bytes)."""
        words, size = [], 0
        for _ in range(length):
            chosen = self.step(depth, floor, where, room - size)
            if chosen is None:
                break
            text, after, n = chosen
            if after > cap:
                continue
            words.append(text)
            depth, size = after, size + n
        return words, depth, size

    def settle(self, words, depth, target, size=0):
        """Drops or pushes until depth is target: a run of a fixed effect."""
        while depth > target:
            words.append(self.rng.choice(["drop", ".", "drop"]))
            depth, size = depth - 1, size + 5
        while depth < target:
            words.append(literal(self.rng))
            depth, size = depth + 1, size + 9
        return words, size

    def neutral(self, depth, floor, where, length, room):
        """A run that leaves the stack as deep as it found it, within room
        bytes: the run keeps back what settling the depth again costs."""
        keep = max(3 * 5, (depth - floor) * 9)
        words, after, size = self.run(depth, floor, where, length, room - keep, cap=depth + 3)
        return self.settle(words, after, depth, size)

    # ---- the constructs of a definition ----

    def conditional(self, depth, exits, room=None):
        """A compare or flag test and its body: (words, depth after).  A
        conditional inside another's body fits in room bytes, head and all;
        the outermost body has what a one-byte jump reaches."""
        rng = self.rng
        form = rng.randrange(6)
        if form == 0 and depth >= 1:                 # a literal fused into the compare
            words = ["dup", literal(rng, rng.choice(["zero", "small", "one", "edge"])),
                     rng.choice(COMPARES)]
            head = 20
        elif form == 1 and depth >= 1:
            words = [literal(rng), rng.choice(COMPARES)]
            depth, head = depth - 1, 15
        elif form == 2 and depth >= 2:
            words, head = ["2dup", rng.choice(COMPARES)], 11
        elif form == 3 and depth >= 1:               # the carry of the word before
            words = ["dup", literal(rng), rng.choice(CARRY_WORDS),
                     rng.choice(["drop", "nip", "swap drop"]), "?if"]
            head = 31
        elif form == 4 and self.strings < 1 and room is None:
            self.strings += 1
            text = rng.choice(["12", "-7", "1x", "$f", "z"])
            # Both paths end two items down: the number printed and two
            # pushed, or the string left.
            return [f's" {text}"', ">number", "?if", ".", "0", "0", "then", "2drop"], depth
        else:
            words, head = [literal(rng), literal(rng), rng.choice(COMPARES)], 24
        if room is None and rng.random() < 0.25:
            # One conditional inside the body, between two short runs.
            before, _ = self.neutral(depth, 0, "def", rng.randint(0, 2), 25)
            inner, inner_depth = self.conditional(depth, False, 55)
            after, _ = self.neutral(inner_depth, 0, "def", rng.randint(0, 2), 25)
            after, _ = self.settle(after, inner_depth, depth)
            body = before + inner + after
        else:
            room = 113 if room is None else room - head - 1
            body, _ = self.neutral(depth, 0, "def", rng.randint(1, 5), room)
        if exits and rng.random() < 0.4:
            # ;; ends the body's path: both paths then end the word alike,
            # which the caller sees as one stack effect.
            return words + body + [";;", "then"], depth
        return words + body + ["then"], depth

    def loop(self, depth, nested):
        """A count-down loop: the body either parks the count or keeps it on top."""
        rng = self.rng
        count = str(rng.randint(1, 3 if nested else 4))
        if rng.random() < 0.6:
            inner = []
            if not nested and rng.random() < 0.3:
                inner, _ = self.loop(depth, True)
            body, _ = self.neutral(depth, 0, "def", rng.randint(1, 5), 10**6)
            if rng.random() < 0.5:
                body += ["r", rng.choice([".", "drop", f"{literal(rng)} + ."])]
            return [count, "repeat", ">r"] + inner + body + ["r>", "until"], depth
        # The count stays on top; the body works above it only.
        body, _ = self.neutral(depth + 1, depth + 1, "def", rng.randint(0, 4), 10**6)
        return [count, "repeat", "dup", "."] + body + ["until"], depth

    def definition(self, name=None):
        """A word of a few constructs; name given, a word defined again."""
        rng = self.rng
        name = name or self.name("w")
        self.defining = name
        takes = rng.randint(0, 2)
        depth, words, self.breaks = takes, [], []
        for _ in range(rng.randint(1, 4)):
            self.breaks.append(len(words))
            kind = rng.choices(["run", "if", "loop", "park", "exit0"], [5, 3, 2, 1, 1])[0]
            if kind == "run":
                more, depth, _ = self.run(depth, 0, "def", rng.randint(1, 5))
                words += more
            elif kind == "if":
                more, depth = self.conditional(depth, exits=False)
                words += more
            elif kind == "loop":
                more, depth = self.loop(depth, False)
                words += more
            elif kind == "park" and depth >= 1:
                more, _ = self.neutral(depth - 1, depth - 1, "def", rng.randint(1, 3), 10**6)
                words += [">r"] + more + ["r>"]
            elif kind == "exit0" and depth >= 1:
                # 0; leaves the word with the stack as it stood before dup:
                # the rest of the word is kept to the same depth.
                if depth > 4:
                    words, _ = self.settle(words, depth, 3)
                    depth = 3
                mask = rng.choice(["1", "3", "255", "$80000000"])
                rest, _ = self.neutral(depth, 0, "def", rng.randint(1, 3), 10**6)
                words += ["dup", mask, "and", "0;", "drop"] + rest
                return self.close(name, takes, depth, words, exit_depth=depth)
        return self.close(name, takes, depth, words)

    def close(self, name, takes, depth, words, exit_depth=None):
        """Ends the word, perhaps on an early exit and a tail call.  A word
        with an exit path ends every path as deep: its last call then leaves
        the stack as deep as it found it."""
        rng = self.rng
        if depth > 4 and exit_depth is None:
            words, _ = self.settle(words, depth, 3)
            depth = 3
        if exit_depth is None and rng.random() < 0.3:
            more, depth = self.conditional(depth, exits=True)
            words += more
            exit_depth = depth
        if rng.random() < 0.5:
            # End on a call: the tail call becomes a jump.
            calls = [(n, t, l) for n, t, l in self.words
                     if t <= depth and (exit_depth is None or t == l) and n != name]
            if calls:
                n, t, l = rng.choice(calls)
                words.append(n)
                depth = depth - t + l
        cut = rng.choice(self.breaks) if self.breaks and rng.random() < 0.2 else 0
        if cut:
            # Over two lines: the first line's .s cr is compiled into the
            # word and shows the stack where the word stands then.
            self.lines.append(f": {name} " + " ".join(words[:cut]))
            self.lines.append(" ".join(words[cut:]) + " ;")
        else:
            self.lines.append(f": {name} " + " ".join(words) + " ;")
        self.words = [w for w in self.words if w[0] != name] + [(name, takes, depth)]
        self.defining = None
        return name

    def again(self):
        """A name defined anew: what is compiled from here on finds the newest
        word, what was compiled before keeps calling the older one."""
        rng = self.rng
        form = rng.randrange(4)
        if form == 0 and self.words:
            self.definition(rng.choice(self.words)[0])
        elif form == 1 and self.words:
            name, takes, leaves = rng.choice(self.words)
            other = self.name("a")
            self.lines.append(f"' {name} alias {other}")
            self.words.append((other, takes, leaves))
        elif form == 2:
            # A start-up word in other words, with the same effect.
            self.lines.append(rng.choice([": over >r dup r> swap ;", ": nip swap drop ;",
                                          ": tuck swap over ;", ": 2dup over over ;",
                                          ": negate 0 swap - ;", ": cell+ 4 + ;"]))
        else:
            # A second entry point: the first word runs on into the second.
            first, second = self.name("w"), self.name("w")
            takes = rng.randint(0, 2)
            run1, d1, _ = self.run(takes, 0, "def", rng.randint(1, 4))
            run2, d2, _ = self.run(d1, d1, "def", rng.randint(1, 4))
            self.lines.append(f": {first} " + " ".join(run1) + f" : {second} " +
                              " ".join(run2) + " ;")
            self.words += [(first, takes, d2), (second, 0, d2 - d1)]

    def recursion(self):
        rng = self.rng
        name = self.name("r")
        if rng.random() < 0.5:
            # Tail recursion down to 0: the call before ; is a jump.
            body, _ = self.neutral(1, 1, "def", rng.randint(0, 3), 10**6)
            self.lines.append(f": {name} dup 0 =if drop ;; then dup . " + " ".join(body) +
                              f" 1- {name} ;")
            self.calls_with_count(name, 0, 6)
        else:
            self.lines.append(f": {name} dup 2 <if ;; then dup 1- {name} swap 2 - {name} + ;")
            self.calls_with_count(name, 0, 12, leaves=1)

    def endless(self):
        """repeat ... 0; ... again ;, counting its argument down to 0."""
        name = self.name("e")
        body, _ = self.neutral(0, 0, "def", self.rng.randint(1, 4), 10**6)
        self.lines.append(f": {name} repeat >r " + " ".join(body) + " r> 1- 0; again ;")
        self.calls_with_count(name, 1, 4)

    def calls_with_count(self, name, low, high, leaves=0):
        """A console line that calls name on a small count."""
        self.lines.append(f"{self.rng.randint(low, high)} {name}" + (" ." if leaves else ""))

    def macro(self):
        rng = self.rng
        name = self.name("m")
        form = rng.randrange(3)
        if form == 0:
            self.lines.append(f"macro : {name} $40 1, ; forth")          # lays inc eax
            self.macros.append((name, 1, 1, 1))
        elif form == 1:
            self.lines.append(f"macro : {name} m: 1+ m: 1- m: 1+ ; forth")
            self.macros.append((name, 1, 1, 3))
        else:
            n = literal(rng)
            self.lines.append(f"macro : {name} {n} m: literal ; forth")  # lays a literal
            self.macros.append((name, 0, 1, 9))

    def data(self):
        rng = self.rng
        form = rng.randrange(5)
        if form == 0:
            v = self.name("v")
            self.lines.append(f"variable {v}")
            self.variables.append(v)
        elif form == 1:
            v = self.name("v")
            self.lines.append(f"{literal(rng)} variable, {v}")
            self.variables.append(v)
        elif form == 2:
            c = self.name("c")
            self.lines.append(f"{literal(rng)} constant {c}")
            self.constants.append(c)
        elif form == 3:
            c = self.name("b")
            self.lines.append(f"create {c} " + " ".join(f"{literal(rng)} ," for _ in range(4)))
            self.cells.append(c)
        else:
            # A defining word: the words it makes run the code after does>.
            maker = self.name("d")
            if rng.random() < 0.5:
                self.lines.append(f": {maker} create , does> @ {literal(rng)} + ;")
                args = 1
            else:
                self.lines.append(f": {maker} create , , does> dup @ swap 4 + @ - ;")
                args = 2
            for _ in range(rng.randint(1, 2)):
                made = self.name("k")
                self.lines.append(" ".join(literal(rng) for _ in range(args)) + f" {maker} {made}")
                self.words.append((made, 0, 1))

    # ---- console lines ----

    def console(self):
        """A line of calls and words at the console."""
        rng = self.rng
        words = []
        if self.depth > 5:
            words += ["drop"] * (self.depth - 2)
            self.depth = 2
        for _ in range(rng.randint(1, 4)):
            if self.words and rng.random() < 0.7:
                name, takes, leaves = rng.choice(self.words)
                while self.depth < takes:
                    words.append(literal(rng))
                    self.depth += 1
                words.append(name)
                self.depth += leaves - takes
            else:
                more, self.depth, _ = self.run(self.depth, 0, "any", rng.randint(1, 3))
                words += more
        self.lines.append(" ".join(words))

    def fault(self):
        """A line that faults; the stack is then empty."""
        rng = self.rng
        form = rng.randrange(7)
        v = self.variables[0] if self.variables else None
        if form == 0:
            self.lines.append(f"{literal(rng)} 0 /")
        elif form == 1:
            self.lines.append(rng.choice(["$80000000 -1 /", "-2147483648 -1 mod"]))
        elif form == 2:
            # A fault inside a word after it stored: the store stays.
            name = self.name("f")
            store = f"{literal(rng)} {v} ! " if v else ""
            bad = rng.choice(["0 @", "7 0 !", "0 c@", "5 0 mod", "$80000000 -1 /mod"])
            self.lines.append(f": {name} {store}{literal(rng)} {bad} ;")
            self.lines.append(name)
            if v:
                self.lines.append(f"{v} @ .")
        elif form == 3:
            # Pops without end: reads run off the arena's end.
            name = self.name("g")
            self.lines.append(f": {name} drop {name} ;")
            self.lines.append(name)
        elif form == 4:
            # Popped between tokens past the margin's 508 cells, whatever
            # the stack held.
            self.lines.append("1 " + "2drop " * (256 + (self.depth + 1) // 2 + 2))
        elif form == 5:
            # A fault while compiling closes the definition with what was laid.
            name = self.name("h")
            words, depth, _ = self.run(0, 0, "def", rng.randint(1, 4))
            self.lines.append(f": {name} " + " ".join(words) + " [ 0 @ ] 99 . ;")
            self.depth = 0
            self.words.append((name, 0, depth))
            return
        else:
            # An unknown word inside a definition is laid as a return byte;
            # at the console it drops the rest of the line.
            name = self.name("u")
            words, depth, _ = self.run(0, 0, "def", rng.randint(1, 4))
            self.lines.append(f": {name} " + " ".join(words) + f" zq{self.tag} 5 . ;")
            self.words.append((name, 0, depth))
            self.lines.append(f"{name} zq{self.tag} 6 .")
            self.depth += depth
            return
        self.depth = 0


def generate(seed, number):
    """The lines of program number under seed, each ending in .s cr."""
    rng = random.Random(f"{seed}:{number}")
    p = Program(rng, number)
    for _ in range(rng.randint(0, 3)):
        p.data()
    for _ in range(rng.randint(0, 2)):
        p.macro()
    for _ in range(rng.randint(3, 7)):
        kind = rng.choices(["def", "console", "recursion", "endless", "fault", "again"],
                           [6, 4, 1, 1, 1.2, 1])[0]
        if kind == "def":
            p.definition()
            p.console()
        elif kind == "again":
            p.again()
            p.console()
        elif kind == "console":
            p.console()
        elif kind == "recursion":
            p.recursion()
        elif kind == "endless":
            p.endless()
        else:
            p.fault()
    for _ in range(rng.randint(1, 3)):
        p.console()
    return [line + " .s cr" for line in p.lines]


# ---- running them ----------------------------------------------------------------

MARK = "##P"


def session(launcher, library, programs, timeout):
    """The output of one session, split by program: {number: [lines]}."""
    text = open(TOOLS).read()
    if library:
        text += open(library).read()
    for number, lines in programs:
        text += f'reset cr ." {MARK} {number}" cr\n' + "\n".join(lines) + "\n"
    try:
        r = subprocess.run(launcher, input=text.encode(), stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=timeout)
        out = r.stdout.decode(errors="replace")
        if r.returncode != 0:
            out += f"\n(exit code {r.returncode})"
    except subprocess.TimeoutExpired as e:
        out = (e.stdout or b"").decode(errors="replace") + f"\n(no end after {timeout} s)"
    found, current = {}, None
    for line in out.split("\n"):
        if line.startswith(MARK + " "):
            current = int(line.split()[1])
            found[current] = []
        elif current is not None:
            found[current].append(line)
        elif line:
            found.setdefault(None, []).append(line)   # before the first program
    return found


def first_difference(plain, other):
    """(line number, plain's line, the other's) of the first line that
    differs, long lines cut to the stretch around the first difference."""
    for i in range(max(len(plain), len(other))):
        a = plain[i] if i < len(plain) else "(no line)"
        b = other[i] if i < len(other) else "(no line)"
        if a != b:
            at = next((k for k, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
            if max(len(a), len(b)) > 160 and at > 60:
                a, b = "..." + a[at - 60:at + 100], "..." + b[at - 60:at + 100]
            return i, a[:170], b[:170]
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("launcher", help="the launcher, or a command that runs it")
    ap.add_argument("library", help="the library loaded before the programs")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--programs", type=int, default=300)
    ap.add_argument("--batch", type=int, default=30, help="programs in one session")
    ap.add_argument("--timeout", type=int, default=120, help="seconds for one session")
    ap.add_argument("--stop", type=int, default=5, help="stop after this many programs differ")
    ap.add_argument("--show", type=int, help="print program SHOW of the seed and stop")
    args = ap.parse_args()

    if args.show is not None:
        print("\n".join(generate(args.seed, args.show)))
        return 0
    if not os.path.isfile(args.library):
        print(f"no library at {args.library}: skipped")
        return 77
    launcher = shlex.split(args.launcher)
    programs = [(n, generate(args.seed, n)) for n in range(args.programs)]
    failures, noise = 0, False
    for start in range(0, len(programs), args.batch):
        batch = programs[start:start + args.batch]
        plain = session(launcher, None, batch, args.timeout)
        other = session(launcher, args.library, batch, args.timeout)
        missing = [number for number, _ in batch if number not in plain]
        if missing:
            # Nothing to hold the library to: the session itself failed.
            print(f"FAILED: the plain session printed nothing for program {missing[0]}; "
                  "its output ends:")
            print("\n".join("  " + l for l in sum(plain.values(), [])[-5:]))
            return 1
        if plain.get(None) or other.get(None):
            print("FAILED: output before the first program (from loading the library?), "
                  "its first lines:")
            for who, found in (("plain:  ", plain), ("library:", other)):
                for l in found.get(None, [])[:5]:
                    print(f"  {who} {l}")
            noise = True
        for number, lines in batch:
            if any(re.search(r"<-\d+> ", line) for line in plain[number]):
                # The generator's own model of the stack went wrong: cells
                # below the empty stack hold what happens to be there.
                print(f"FAILED: program {number} of seed {args.seed} went below the empty "
                      "stack in the plain run, which the generator must never make")
                return 1
            diff = first_difference(plain[number], other.get(number, ["(no output)"]))
            if not diff:
                continue
            failures += 1
            alone_plain = session(launcher, None, [(number, lines)], args.timeout)
            alone_other = session(launcher, args.library, [(number, lines)], args.timeout)
            alone = first_difference(alone_plain.get(number, []), alone_other.get(number, []))
            line, a, b = diff
            print(f"DIFFERENT: seed {args.seed}, program {number} "
                  f"(--seed {args.seed} --show {number} prints it), output line {line + 1}:")
            print(f"  plain:   {a}")
            print(f"  library: {b}")
            print("  run alone, it " + ("differs too" if alone else
                                         "agrees: an earlier program of the batch matters"))
            print("  the program:")
            print("\n".join("    " + l for l in lines))
            if failures >= args.stop:
                print(f"stopped after {failures} programs that differ")
                return 1
    total = len(programs)
    print(f"{total - failures} of {total} programs agree (seed {args.seed}, "
          f"{os.path.relpath(args.library, ROOT) if args.library.startswith(ROOT) else args.library})")
    return 1 if failures or noise else 0


if __name__ == "__main__":
    sys.exit(main())
