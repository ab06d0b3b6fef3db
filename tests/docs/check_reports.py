#!/usr/bin/env python3
"""The README's reports match the engine's: the table of the section "Limits
and faults" has one row for each report in the engine's list, and none for a
report the engine lacks; and every report of a fault the README names
anywhere else (in backquotes, starting `fault: `; the Windows build's table
among them) is one of the engine's.

    check_reports.py REPORTS_H README_MD
"""
import re
import sys

reports_h, readme = sys.argv[1:3]

with open(reports_h, encoding="utf-8") as text:
    engine = re.findall(r'REPORT\(\w+, "([^"]+)"\)', text.read())

# The table's rows: | `text` | when |, under the section's heading and up to
# the next section's.
row = re.compile(r"^\| `([^`]+)` \|")
documented, named = [], set()
section = None
with open(readme, encoding="utf-8") as text:
    for line in text:
        if line.startswith("## "):
            section = line[3:].strip()
        match = row.match(line)
        if section == "Limits and faults" and match:
            documented.append(match.group(1))
        named |= {t for t in re.findall(r"`(fault: [^`]+)`", line) if not t.endswith("...")}

failed = not engine or not documented
for text in sorted(set(engine) - set(documented)):
    print(f"the engine reports `{text}`, which {readme}'s table of reports lacks")
    failed = True
for text in sorted(set(documented) - set(engine)):
    print(f"{readme}'s table of reports has `{text}`, which the engine never reports")
    failed = True
for text in sorted({t for t in documented if documented.count(t) > 1}):
    print(f"{readme}'s table of reports has `{text}` more than once")
    failed = True
for text in sorted(named - set(engine)):
    print(f"{readme} names the report `{text}`, which the engine never reports")
    failed = True
print(f"{len(engine)} reports in the engine, {len(documented)} rows in {readme}'s table")
sys.exit(1 if failed else 0)
