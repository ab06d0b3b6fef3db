#!/usr/bin/env python3
"""The bytes every start-up definition lays, against tests/laid_bytes.txt.

    tests/laid_bytes.py LAUNCHER [--write]

The launcher prints every header and all of code space after start-up; each
definition's bytes, from its xt to the next definition's, are compared with
the record.  What moves when the kernel or the arena is laid out anew is
written by name, so that the record holds the bytes the design fixes and
nothing the layout decides: a call or jump into the kernel is written as its
target's name (`call (lit)`, `jump compile`), and the cell after a call of
(lit) or (var) as the name of the kernel routine it holds, or as its offset
in code space.  --write makes the record anew.
"""

import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
RECORD = os.path.join(HERE, "laid_bytes.txt")

# Prints: the headers of both chains (xt and name), the target of h0's call,
# the start of code space and here, then code space's bytes.  Its own words
# come after everything start-up laid and are left out.
DUMP = """: hdrs repeat @ 0; dup 4 + @ . dup 8 + dup 1+ swap c@ type cr again ;
last hdrs
macro last forth hdrs
' h0 1 + @ ' h0 5 + + . cr
' swap . here . cr
: bytes repeat >r dup c@ . 1+ r> until drop ;
' swap here ' swap - bytes cr
"""


def laid(launcher):
    out = subprocess.run([launcher], input=DUMP.encode(), stdout=subprocess.PIPE,
                         check=True).stdout.decode()
    lines = out.rstrip("\n").split("\n")
    code = bytes(int(x) for x in lines[-1].split())
    start, here = (int(x) & 0xFFFFFFFF for x in lines[-2].split())
    var = int(lines[-3]) & 0xFFFFFFFF
    headers = []
    for line in lines[:-3]:
        xt, name = line.split(" ", 1)
        headers.append((int(xt) & 0xFFFFFFFF, name))

    def cell(at):
        return struct.unpack("<I", code[at:at + 4])[0]

    def target(at):
        return (start + at + 5 + struct.unpack("<i", code[at + 1:at + 5])[0]) & 0xFFFFFFFF

    # The kernel's routines by address: the words by their headers, and the
    # run times by where start-up's own definitions call them.
    kernel = {xt: name for xt, name in headers if xt < start}
    kernel[var] = "(var)"
    first_xt = {name: xt for xt, name in reversed(headers)}
    kernel[target(first_xt["not"] - start)] = "(lit)"       # -1 xor
    constant = first_xt["constant"] - start                  # create , does> @
    kernel[target(constant + 10)] = "(does)"
    kernel[target(constant + 15)] = "(dodoes)"

    end = first_xt["hdrs"]
    names = {}
    for xt, name in headers:
        if start <= xt < end:
            names.setdefault(xt, []).append(name)
    xts = sorted(names) + [end]
    record = []
    for a, b in zip(xts, xts[1:]):
        tokens, i, stop = [], a - start, b - start
        while i < stop:
            if code[i] in (0xE8, 0xE9) and i + 5 <= stop and target(i) in kernel:
                name = kernel[target(i)]
                tokens.append(("call " if code[i] == 0xE8 else "jump ") + name)
                i += 5
                if name in ("(lit)", "(var)") and i + 4 <= stop:
                    value = cell(i)
                    if value in kernel:
                        tokens.append("&" + kernel[value])
                    elif 0 <= value - start < here - start + 0x10000:
                        tokens.append(f"code+{value - start}")
                    else:
                        tokens.append(" ".join(f"{x:02x}" for x in code[i:i + 4]))
                    i += 4
            else:
                run = 1
                while code[i] == 0 and i + run < stop and code[i + run] == 0:
                    run += 1
                tokens.append(f"{code[i]:02x}" if run == 1 else f"00*{run}")
                i += run
        record.append(" ".join(reversed(names[a])) + ": " + " ".join(tokens))
    return "\n".join(record) + "\n"


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    text = laid(sys.argv[1])
    if "--write" in sys.argv[2:]:
        with open(RECORD, "w") as f:
            f.write(text)
        return 0
    want = open(RECORD).read()
    if text == want:
        print(f"{text.count(chr(10))} definitions lay the bytes of the record")
        return 0
    for got, wanted in zip(text.split("\n"), want.split("\n")):
        if got != wanted:
            print(f"laid:   {got}\nrecord: {wanted}")
    print("the laid bytes differ from tests/laid_bytes.txt")
    return 1


if __name__ == "__main__":
    sys.exit(main())
