#!/usr/bin/env python3
"""The word reference matches the system: every word that `words` lists after
start-up, in the forth and in the macro vocabulary, has a row of its own in
the reference with that vocabulary, and the reference has no row for a word
the system lacks.  The same holds, in the reference's sections on the tools
library and on the optimizer, for the words each library adds (its helpers,
named in parentheses, aside).  And each kernel word's row gives the stack effect that the kernel's
word list gives it.

    check_words.py LAUNCHER WORDS_MD TOOLS_FS KERNEL_WORDS_H OPTIMIZER_FS
"""
import re
import subprocess
import sys

launcher, reference, tools_fs, kernel_list, optimizer_fs = sys.argv[1:6]


def listed(before=b""):
    session = subprocess.run([launcher], input=before + b"words cr macro words cr forth\n",
                             capture_output=True, timeout=60, check=True)
    lines = session.stdout.decode("latin-1").split("\n")
    words = {("forth", name) for name in lines[0].split(" ") if name}
    return words | {("macro", name) for name in lines[1].split(" ") if name}


start_up = listed()


def added_by(library_fs):
    """The words a library adds; a helper's name is in parentheses: `(sp@)`, but not `(` itself."""
    with open(library_fs, "rb") as text:
        added = listed(text.read()) - start_up
    return {(vocabulary, name) for vocabulary, name in added
            if not (len(name) > 2 and name.startswith("(") and name.endswith(")"))}


# Each library's section, known by its heading, and what the library adds.
libraries = {"tools library": added_by(tools_fs), "optimizer": added_by(optimizer_fs)}

# A table row: | `name` | vocabulary | stack effect | ...; a bar inside a
# cell is written \|.  The rows after the heading of a library's section
# are its words.
row = re.compile(r"^\| `(.+?)` \| (forth|macro) \| ((?:[^|\\]|\\.)*) \|")
documented = {section: set() for section in ["start-up", *libraries]}
effects = {}
section = "start-up"
with open(reference, encoding="utf-8") as text:
    for line in text:
        if line.startswith("## "):
            section = next((name for name in libraries if name in line), "start-up")
        match = row.match(line)
        if match:
            word = (match.group(2), match.group(1).replace("\\|", "|"))
            documented[section].add(word)
            if section == "start-up":
                effects[word] = match.group(3).replace("\\|", "|")

# The kernel's rows, WORD("name", vocabulary, routine, "effect") and
# VARIABLE("name", vocabulary, routine, offset, "effect"), over as many lines
# as they take.
with open(kernel_list, encoding="utf-8") as text:
    rows = re.sub(r"\\\n\s*", " ", text.read())
kernel_rows = re.findall(r'\b(?:WORD|VARIABLE)\("([^"]*)", (\w+), [^"]*"([^"]*)"\)', rows)
if len(kernel_rows) != len(re.findall(r'\b(?:WORD|VARIABLE)\("', rows)):
    sys.exit(f"{kernel_list}: a row this check cannot read")

failed = False
for words, rows, what in ((start_up, documented["start-up"], "start-up"),
                          *((libraries[name], documented[name], "the " + name) for name in libraries)):
    for vocabulary, name in sorted(words - rows):
        print(f"not in {reference} among {what}: {name} ({vocabulary})")
    for vocabulary, name in sorted(rows - words):
        print(f"in {reference} among {what} but not in the system: {name} ({vocabulary})")
    print(f"{what}: {len(words)} words listed, {len(rows)} documented")
    failed = failed or not words or words != rows

for name, vocabulary, effect in kernel_rows:
    given = effects.get((vocabulary, name))
    if given != effect:
        print(f"the stack effect of {name} ({vocabulary}): {kernel_list} gives {effect},"
              f" {reference} {given}")
        failed = True
print(f"the kernel: {len(kernel_rows)} stack effects compared")
failed = failed or not kernel_rows
sys.exit(1 if failed else 0)
