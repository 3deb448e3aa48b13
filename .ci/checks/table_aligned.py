#!/usr/bin/env python3
import re, sys
# Reads a rendered manual page and checks that every depth stands right
# under its angle: each column's numbers end where its header ends.
text = re.sub(r".\x08", "", sys.stdin.read())
text = re.sub(r"\x1b\[[0-9;]*m", "", text)
lines = text.expandtabs().splitlines()
header = next((i for i, line in enumerate(lines) if re.search(r"\b20°.*\b120°", line)), None)
if header is None:
    sys.exit("no table header with the angles")
ends = [m.end() for m in re.finditer(r"\d+°", lines[header])]
rows = 0
for line in lines[header + 1:]:
    if not line.strip():
        if rows:
            break
        continue
    numbers = list(re.finditer(r"\d+(\.\d+)?", line))
    if len(numbers) != len(ends) + 1:
        break
    got = [m.end() for m in numbers[1:]]
    if got != ends:
        sys.exit(f"not under its header: {line.strip()!r} ends at {got}, the headers at {ends}")
    rows += 1
if rows < 2:
    sys.exit("no rows below the table's header")
print(f"{rows} rows aligned under their headers")
