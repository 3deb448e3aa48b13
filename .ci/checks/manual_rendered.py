#!/usr/bin/env python3
"""Reads a rendered manual page and checks what a reader sees of it:
- the example screen has the lines the program writes, two empty ones
  before the result among them (an empty line may hold invisible spaces);
- no German word is broken at a line's end by hyphenation.
Usage: manual_rendered.py SOURCE.1 < rendered text"""
import re
import sys

source = open(sys.argv[1], encoding="utf-8").read()
text = re.sub(r".\x08", "", sys.stdin.read())
text = re.sub(r"\x1b\[[0-9;]*m", "", text)
lines = [line.rstrip() for line in text.splitlines()]
blank = lambda line: not line.replace("\u200b", "").replace("\u00a0", "").strip()

angle = next((i for i, line in enumerate(lines) if "Bitte Spitzenwinkel in 'Grad' eingeben:" in line), None)
if angle is None:
    sys.exit("the example screen has no angle prompt")
result = next((i for i in range(angle + 1, len(lines)) if "Eintauchtiefe in 'mm' :" in lines[i]), None)
if result is None:
    sys.exit("the example screen has no result line")
between = lines[angle + 1:result]
if len(between) != 2 or not all(blank(line) for line in between):
    sys.exit(f"the example screen shows {between!r} between the angle and the result, not two empty lines")

# A line that ends in a hyphen whose word goes on at the next line's start,
# making a word of the source: hyphenation.  "Pfeil- und" is no such word.
words = set(re.findall(r"\w+", source))
for line, next_line in zip(lines, lines[1:]):
    broken = re.search(r"(\w+)[-\u2010]$", line)
    going_on = re.match(r"\s*(\w+)", next_line)
    if broken and going_on and broken.group(1) + going_on.group(1) in words:
        sys.exit(f"hyphenated: {line.strip()!r} / {next_line.strip()!r}")
print("the example screen shows two empty lines before the result, and no word is hyphenated")
