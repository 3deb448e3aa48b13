#!/usr/bin/env python3
"""Checks that a Windows program runs on the oldest Windows that the README
names: every function it imports is in packaging/windows_imports.tsv with a
Windows no newer than that, and its PE header asks for no newer system.

Usage: windows_imports.py OLDEST_WINDOWS PROGRAM.exe...   (e.g. "7 SP1")
"""
import re
import subprocess
import sys
from pathlib import Path

# Each release with the version its PE header fields would ask for.
RELEASES = {"2000": (5, 0), "XP": (5, 1), "Vista": (6, 0), "7": (6, 1), "7 SP1": (6, 1), "8": (6, 2),
            "8.1": (6, 3), "10": (10, 0)}
ORDER = list(RELEASES)


def imports_of(program):
    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", program], capture_output=True, text=True,
                          check=True).stdout
    found, dll = set(), None
    for line in dump.splitlines():
        named = re.match(r"\s*DLL Name: (\S+)", line)
        if named:
            dll = named.group(1)
            continue
        member = re.match(r"\t[0-9a-f]+\t +\d+ +(\S+)", line)
        if dll and member:
            found.add((dll, member.group(1)))
    versions = {field: int(value) for field, value in
                re.findall(r"^(M(?:ajor|inor)(?:OSystem|Subsystem)Version)\s+(\d+)", dump, re.M)}
    return found, versions


def main(oldest, *programs):
    listed = {}
    table = Path(__file__).resolve().parents[2] / "packaging" / "windows_imports.tsv"
    for line in table.read_text().splitlines():
        if line and not line.startswith("#"):
            dll, function, release = line.split("\t")
            listed[(dll.lower(), function)] = release
    problems = []
    for program in programs:
        found, versions = imports_of(program)
        if not found:
            problems.append(f"{program}: no imports found")
        for dll, function in sorted(found):
            release = listed.get((dll.lower(), function))
            if release is None:
                problems.append(f"{program}: {dll} {function} is not in {table.name}")
            elif ORDER.index(release) > ORDER.index(oldest):
                problems.append(f"{program}: {dll} {function} needs Windows {release}, newer than Windows {oldest}")
        for kind in ("OSystem", "Subsystem"):
            asked = (versions.get(f"Major{kind}Version", 99), versions.get(f"Minor{kind}Version", 99))
            if asked > RELEASES[oldest]:
                problems.append(f"{program}: its header asks for {kind} version {asked}, newer than Windows {oldest}")
        print(f"{program}: {len(found)} imported functions, header asks for OS "
              f"{versions.get('MajorOSystemVersion')}.{versions.get('MinorOSystemVersion')}, subsystem "
              f"{versions.get('MajorSubsystemVersion')}.{versions.get('MinorSubsystemVersion')}")
    if problems:
        sys.exit("\n".join(problems))
    print(f"every import is in Windows {oldest}")


if __name__ == "__main__":
    main(*sys.argv[1:])
