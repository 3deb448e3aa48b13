#!/usr/bin/env python3
"""Checks that README.md lists exactly the fingerprints of the keys in
release-keys.asc: the list after "their fingerprints are:", one key an
item, its fingerprint in backticks (spaces between its groups allowed),
or the one item "none yet" when the file holds no key.

Usage: release_keys_listed.py README.md release-keys.asc
"""
import re
import subprocess
import sys
import tempfile


def items_after(readme, heading, what):
    """The items of the list after the line that ends with `heading`, each
    item's lines joined."""
    lines = open(readme, encoding="utf-8").read().splitlines()
    start = next((i for i, line in enumerate(lines) if line.rstrip().endswith(heading)), None)
    if start is None:
        sys.exit(f"{readme} has no list of the {what}")
    items = []
    for line in lines[start + 1:]:
        if line.startswith("- "):
            items.append(line[2:])
        elif line.startswith("  ") and items:
            items[-1] += " " + line.strip()
        elif line.strip() or items:
            break
    return items


def listed_in(readme):
    items = items_after(readme, "their fingerprints are:", "release keys' fingerprints")
    fingerprints = set()
    for item in items:
        if item.startswith("none yet"):
            continue
        found = re.fullmatch(r"`([0-9A-F ]+)`.*", item)
        if not found or len(found.group(1).replace(" ", "")) != 40:
            sys.exit(f"{readme}: a release key's item holds no fingerprint: {item}")
        fingerprints.add(found.group(1).replace(" ", ""))
    if not items or (not fingerprints and not any(item.startswith("none yet") for item in items)):
        sys.exit(f"{readme}: the list of release keys is empty, not 'none yet'")
    return fingerprints


def held_in(keys):
    with tempfile.TemporaryDirectory() as home:
        shown = subprocess.run(["gpg", "--homedir", home, "--batch", "--with-colons", "--show-keys", keys],
                               capture_output=True, text=True)
    fingerprints = set()
    after_primary = False
    for record in shown.stdout.splitlines():
        fields = record.split(":")
        if fields[0] == "pub":
            after_primary = True
        elif fields[0] == "fpr" and after_primary:
            fingerprints.add(fields[9])
            after_primary = False
        elif fields[0] != "fpr":
            after_primary = False
    return fingerprints


def main(readme, keys):
    listed, held = listed_in(readme), held_in(keys)
    problems = [f"{keys} holds {f}, which {readme} does not list" for f in sorted(held - listed)]
    problems += [f"{readme} lists {f}, which {keys} does not hold" for f in sorted(listed - held)]
    if problems:
        sys.exit("\n".join(problems))
    print(f"{readme} lists the {len(held)} keys of {keys}" if held else f"{keys} holds no key, and {readme} says so")


if __name__ == "__main__":
    main(*sys.argv[1:])
