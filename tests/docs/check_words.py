#!/usr/bin/env python3
"""The word reference matches the system: every word that `words` lists after
start-up, in the forth and in the macro vocabulary, has a row of its own in
the reference with that vocabulary, and the reference has no row for a word
the system lacks.

    check_words.py LAUNCHER WORDS_MD
"""
import re
import subprocess
import sys

launcher, reference = sys.argv[1:3]

session = subprocess.run([launcher], input=b"words cr macro words cr forth\n",
                         capture_output=True, timeout=60, check=True)
lines = session.stdout.decode("latin-1").split("\n")
listed = {("forth", name) for name in lines[0].split(" ") if name}
listed |= {("macro", name) for name in lines[1].split(" ") if name}

# A table row: | `name` | vocabulary | ...; a bar inside a cell is written \|.
row = re.compile(r"^\| `(.+?)` \| (forth|macro) \|")
documented = set()
with open(reference, encoding="utf-8") as text:
    for line in text:
        match = row.match(line)
        if match:
            documented.add((match.group(2), match.group(1).replace("\\|", "|")))

missing = sorted(listed - documented)
unknown = sorted(documented - listed)
for vocabulary, name in missing:
    print(f"not in {reference}: {name} ({vocabulary})")
for vocabulary, name in unknown:
    print(f"in {reference} but not in the system: {name} ({vocabulary})")
if not listed:
    print("the launcher listed no words")
print(f"{len(listed)} words listed, {len(documented)} documented")
sys.exit(1 if missing or unknown or not listed else 0)
