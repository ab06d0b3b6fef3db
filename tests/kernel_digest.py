#!/usr/bin/env python3
"""The kernel image and what start-up lays, byte for byte, against the
digests in tests/kernel_digest.txt.

    tests/kernel_digest.py IMAGE_CPP LAUNCHER [--write]

IMAGE_CPP is the image source the generator wrote (build/kernel_image.cpp):
each of its arrays (the code and data pages, both relocation lists, the entry
offsets) is read as numbers and digested, so that the check follows the
bytes and not the file's layout.  The launcher then shows code space and
header space as start-up leaves them, and each is digested as it lies in the
arena.  Those hold arena addresses, so their record holds the arena's place
too: a run whose arena lies elsewhere is skipped (exit 77), not compared.

A change meant to leave the kernel's bytes alone (moving code between files,
renaming, a new build artefact) must pass unchanged.  When a change is meant
to lay other bytes, make the record anew with --write and commit it with the
change, so that the diff says the kernel changed.  tests/laid_bytes.py says
then which start-up definitions lay other bytes.
"""

import hashlib
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
RECORD = os.path.join(HERE, "kernel_digest.txt")
SKIP = 77


def image_parts(path):
    """Each array of the image source, by name, as a list of numbers."""
    source = open(path).read()
    parts = {}
    for name, body in re.findall(r"const \w+ (\w+)\[[^]]*\] = \{([^}]*)\};", source):
        parts[name] = [int(x, 0) for x in body.replace(",", " ").split()]
    for name, value in re.findall(r"const Cell (\w+)_(?:size|count) = (\d+);", source):
        # An empty array is written with one 0, which its count leaves out.
        parts[name] = parts[name][:int(value)]
    missing = {"code", "data", "added", "subtracted", "entries"} - set(parts)
    if missing:
        sys.exit(f"{path}: no array {', '.join(sorted(missing))}")
    return parts


def launcher_output(launcher, text):
    return subprocess.run([launcher], input=text.encode(), stdout=subprocess.PIPE,
                          check=True, timeout=60).stdout.decode()


# Code space from its first definition, `swap`, to `here`; header space from
# its oldest header to its newest header's end.  The first line reads the
# ends before anything is defined, so the dumping words' own bytes are cut off.
ENDS = """here . last @ dup . 8 + c@ . macro last @ dup . 8 + c@ . forth ' swap . last . cr
: hdrs repeat @ 0; dup . cr again ;
last hdrs macro last forth hdrs
"""
BYTES = ": bytes repeat >r dup c@ . 1+ r> until drop ;\n"


def laid(launcher):
    lines = launcher_output(launcher, ENDS).split("\n")
    # The forth vocabulary's head cell, `last`, lies in the kernel's data
    # page, below header space: the headers above it are start-up's.
    here, forth, forth_count, macro, macro_count, start, kernel_end = (
        int(x) & 0xFFFFFFFF for x in lines[0].split())
    headers = [int(x) & 0xFFFFFFFF for x in " ".join(lines[1:]).split()]
    first_header = min(h for h in headers if h > kernel_end)
    header_end = max(forth + 9 + forth_count, macro + 9 + macro_count)
    dump = launcher_output(launcher, BYTES + f"{start} {here - start} bytes cr "
                                            f"{first_header} {header_end - first_header} bytes cr\n")
    code, names = ([int(x) for x in line.split()] for line in dump.split("\n")[:2])
    return {"code-space": (start, bytes(code)), "header-space": (first_header, bytes(names))}


def digest(data):
    return hashlib.sha256(bytes(data) if isinstance(data, bytes) else
                          " ".join(map(str, data)).encode()).hexdigest()


def record_lines(parts, spaces):
    lines = [f"image.{name} {len(parts[name])} {digest(bytes(parts[name]) if name in ('code', 'data') else parts[name])}"
             for name in ("code", "data", "added", "subtracted", "entries")]
    lines += [f"{name} {at:#x} {len(data)} {digest(data)}" for name, (at, data) in spaces.items()]
    return lines


HEADER = """\
# The kernel image and what start-up lays, as tests/kernel_digest.py digests
# them: name, place in the arena (start-up's spaces only), bytes or cells,
# SHA-256.  Make anew, when the kernel is meant to lay other bytes, with
#   tests/kernel_digest.py build/kernel_image.cpp build/launcher --write
"""


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    got = record_lines(image_parts(sys.argv[1]), laid(sys.argv[2]))
    if "--write" in sys.argv[3:]:
        with open(RECORD, "w") as f:
            f.write(HEADER + "\n".join(got) + "\n")
        return 0
    want = [line for line in open(RECORD).read().split("\n") if line and not line.startswith("#")]
    place = {line.split()[0]: line.split()[1] for line in want if not line.startswith("image.")}
    for line in got:
        name, at = line.split()[:2]
        if name in place and at != place[name]:
            print(f"{name} lies at {at}, the record's at {place[name]}: not compared")
            return SKIP
    if got == want:
        print("\n".join(got) + "\nthe kernel image and start-up's spaces are the record's, byte for byte")
        return 0
    for g, w in zip(got, want):
        if g != w:
            print(f"laid:   {g}\nrecord: {w}")
    print("the laid bytes differ from tests/kernel_digest.txt")
    return 1


if __name__ == "__main__":
    sys.exit(main())
