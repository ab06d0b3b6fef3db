#!/usr/bin/env python3
"""The examples of the documents do what the documents say, run as written.

    check_examples.py LAUNCHER TOOLS_FS DOCUMENT...

Two kinds of example are run:

- Code blocks fenced as ```forth: each block is one session, line by line.
  A line whose comment (after ` | `) ends in a quoted text, `| prints "5 "`
  or `| hexadecimal: "255 "`, must print exactly that text, as a terminal
  shows it (a backspace takes back the byte before it; line feeds at the
  end are left out).  Any other line must print no report: no bad token
  (`foo?`), no fault.  A block fenced as ```forth tools runs with the tools
  library loaded first; one fenced with any other word after `forth`
  (```forth windows) is not run here.
- Inline examples in the prose: `-7 2 /` is -3 (the code leaves that
  number), and `5 1+ .` prints `1+?` or prints "5 " (the code prints that),
  each in a session of its own.
"""
import re
import subprocess
import sys

launcher, tools_fs = sys.argv[1:3]
documents = sys.argv[3:]
with open(tools_fs, "rb") as text:
    tools = text.read()

failures = 0
checked = 0


def session(lines, with_tools=False):
    """Each line's output, as the terminal shows it: what a session of the
    lines up to it prints beyond a session of the lines before it.  (Nothing
    can be printed between the lines to tell them apart: a line may leave a
    definition open.)"""
    def run(count):
        given = b"".join(line.encode() + b"\n" for line in lines[:count])
        return subprocess.run([launcher], input=(tools if with_tools else b"") + given,
                              capture_output=True, timeout=60).stdout
    outputs = [run(count) for count in range(len(lines) + 1)]
    return [shown(after[len(before):]) for before, after in zip(outputs, outputs[1:])]


def shown(output):
    screen = []
    for byte in output.decode("latin-1"):
        if byte == "\b":
            if screen:
                screen.pop()
        else:
            screen.append(byte)
    return "".join(screen).rstrip("\n")


def report(where, code, expected, got):
    global failures
    failures += 1
    print(f"{where}: {code!r}\n    expected {expected!r}\n    printed  {got!r}")


def is_report(output):
    return re.search(r"\S\?(\n|$)", output) or "fault:" in output or "full" in output


def check_block(document, first_line, lines, with_tools):
    global checked
    outputs = session([code for code, _ in lines], with_tools)
    for number, ((code, comment), output) in enumerate(zip(lines, outputs)):
        where = f"{document}:{first_line + number}"
        quoted = re.search(r'"([^"]*)"\s*$', comment) if comment else None
        checked += 1
        if quoted:
            if output != quoted.group(1):
                report(where, code, quoted.group(1), output)
        elif is_report(output):
            report(where, code, "no report", output)


# ` | ` starts a comment; the bar inside a string or a bracket is rare in
# the examples and written without the blanks around it.
comment_start = re.compile(r"\s\|\s|\s\|$")
inline_number = re.compile(r"`([^`]+)` is (-?\d+)\b")
inline_print = re.compile(r'`([^`]+)`(?: typed at the console)? prints (?:"([^"]*)"|`([^`]*)`)')

for document in documents:
    with open(document, encoding="utf-8") as text:
        source = text.read().split("\n")
    fence = None
    for number, line in enumerate(source, 1):
        if fence is not None:
            if line.startswith("```"):
                if fence[0]:
                    check_block(document, fence[1], fence[2], fence[3])
                fence = None
            else:
                split = comment_start.search(line)
                code = line[:split.start()] if split else line
                comment = line[split.end():] if split else ""
                fence[2].append((code.rstrip(), comment))
            continue
        if line.startswith("```"):
            words = line[3:].split()
            runs = bool(words) and words[0] == "forth" and words[1:] in ([], ["tools"])
            fence = (runs, number + 1, [], words[1:] == ["tools"])
            continue
        for match in inline_number.finditer(line):
            checked += 1
            [output] = session([match.group(1) + " ."])
            if output != match.group(2) + " ":
                report(f"{document}:{number}", match.group(1), match.group(2) + " ", output)
        for match in inline_print.finditer(line):
            checked += 1
            expected = match.group(2) if match.group(2) is not None else match.group(3)
            [output] = session([match.group(1)])
            if output != expected:
                report(f"{document}:{number}", match.group(1), expected, output)

print(f"{checked} examples run, {failures} failed")
sys.exit(1 if failures or not checked else 0)
