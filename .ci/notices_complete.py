#!/usr/bin/env python3
"""Checks that a package carries the notices of everything linked into its program.

Usage: notices_complete.py LINKER_MAP PACKAGE

Reads the linker's map of the program: every archive member it took and
every startup object it loaded from outside the project.  For each, dpkg
names the Debian package that installed it, and that package's copyright
file must stand whole in the package's NOTICES file.
"""
import re
import subprocess
import sys
import tarfile
import zipfile
from pathlib import Path


def linked_files(map_path):
    files = set()
    for line in Path(map_path).read_text(errors="replace").splitlines():
        found = re.match(r"(/[^ (]+\.a)\(", line) or re.match(r"LOAD (/\S+\.o)$", line)
        if found:
            files.add(str(Path(found.group(1)).resolve()))
    return sorted(files)


def notices_in(package):
    if package.endswith(".zip"):
        with zipfile.ZipFile(package) as archive:
            names = [name for name in archive.namelist() if name.split("/")[-1] == "NOTICES.txt"]
            return archive.read(names[0]).decode() if names else None
    with tarfile.open(package) as archive:
        names = [name for name in archive.getnames() if name.endswith("/share/doc/eintauchtiefe/NOTICES")]
        return archive.extractfile(names[0]).read().decode() if names else None


def main(map_path, package):
    notices = notices_in(package)
    if notices is None:
        sys.exit(f"{package} carries no NOTICES")
    notices = notices.replace("\r\n", "\n")
    problems = []
    owners = {}
    for path in linked_files(map_path):
        search = subprocess.run(["dpkg-query", "--search", path], capture_output=True, text=True)
        if search.returncode != 0:
            problems.append(f"no Debian package owns {path}, so its notice is unknown")
            continue
        owners.setdefault(re.split(r"[:,]", search.stdout)[0], []).append(path)
    for owner, paths in sorted(owners.items()):
        copyright = Path(f"/usr/share/doc/{owner}/copyright").read_text()
        if copyright not in notices:
            problems.append(f"the notices of {owner} ({', '.join(paths)}) are missing")
    if not owners:
        problems.append("the map names no library at all")
    if problems:
        sys.exit(f"{package}:\n  " + "\n  ".join(problems))
    print(f"{package}: the notices of {', '.join(sorted(owners))}")


if __name__ == "__main__":
    main(*sys.argv[1:])
