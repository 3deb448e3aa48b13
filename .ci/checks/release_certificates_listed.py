#!/usr/bin/env python3
"""Checks that README.md lists exactly the code-signing certificates of
release-certificates.txt: the list after "whose fingerprints are:", one
certificate an item, its SHA-256 and SHA-1 fingerprints in backticks, or
the one item "none yet" when the file lists none.  A certificate's line in
the file is its SHA-256 fingerprint, its SHA-1 fingerprint and its common
name, as packaging/certificate_line.sh writes it.

Usage: release_certificates_listed.py README.md release-certificates.txt
"""
import re
import sys

from release_keys_listed import items_after

pair = r"([0-9A-F]{2}(?::[0-9A-F]{2}){31}) ([0-9A-F]{2}(?::[0-9A-F]{2}){19})"


def listed_in(readme):
    items = items_after(readme, "whose fingerprints are:", "release certificates' fingerprints")
    listed = set()
    for item in items:
        if item.startswith("none yet"):
            continue
        found = re.fullmatch(r"`([0-9A-F:]+)` \(SHA-1 `([0-9A-F:]+)`\).*", item)
        if not found or not re.fullmatch(pair, f"{found.group(1)} {found.group(2)}"):
            sys.exit(f"{readme}: a release certificate's item holds no SHA-256 and SHA-1 fingerprint: {item}")
        listed.add((found.group(1), found.group(2)))
    if not items or (not listed and not any(item.startswith("none yet") for item in items)):
        sys.exit(f"{readme}: the list of release certificates is empty, not 'none yet'")
    return listed


def held_in(certificates):
    held = set()
    for line in open(certificates, encoding="utf-8").read().splitlines():
        found = re.match(pair + " ", line)
        if found:
            held.add((found.group(1), found.group(2)))
    return held


def main(readme, certificates):
    listed, held = listed_in(readme), held_in(certificates)
    problems = [f"{certificates} holds {a}, which {readme} does not list" for a, _ in sorted(held - listed)]
    problems += [f"{readme} lists {a}, which {certificates} does not hold" for a, _ in sorted(listed - held)]
    if problems:
        sys.exit("\n".join(problems))
    print(f"{readme} lists the {len(held)} certificates of {certificates}" if held
          else f"{certificates} holds no certificate, and {readme} says so")


if __name__ == "__main__":
    main(*sys.argv[1:])
