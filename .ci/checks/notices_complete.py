#!/usr/bin/env python3
"""Checks that a package carries the notices of everything linked into its program.

Usage: notices_complete.py LINKER_MAP PACKAGE [TARGET_ROOT]

Reads the linker's map of the program: every archive member it took and
every startup object it loaded from outside the project.  For each, dpkg
names the Debian package that installed it (a file under TARGET_ROOT, a
folder that packaging/target_root.sh made, by that root's own database); that package's copyright file
must stand in the package's NOTICES once, and its source package, and every
source package that it names in Built-Using (a cross compiler's libraries
are built from GCC's own source package), must be named with its version.
Every licence text that a copyright file points to in
/usr/share/common-licenses must stand in full, since no Windows, and no
system without that folder, has the text to point to.  No text may stand
twice, and the notices speak to the package's reader: a
zip's name LICENSE.txt and no command of another system.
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


def dpkg_field(package, field, root):
    return subprocess.run(["dpkg-query", f"--admindir={root}/var/lib/dpkg", "--show", f"--showformat=${{{field}}}",
                           package], capture_output=True, text=True, check=True).stdout.strip()


def sources_of(package, root):
    """The package's own source package and those it names in Built-Using,
    each as (name, version)."""
    own = (dpkg_field(package, "source:Package", root), dpkg_field(package, "source:Version", root))
    built_using = re.findall(r"([^\s,]+) \(= ([^)]+)\)", dpkg_field(package, "Built-Using", root))
    return [own] + built_using


def owner_of(path, target_root):
    """The package that installed PATH, as dpkg names it, and the root whose database says so."""
    root = "/"
    if target_root and path.startswith(str(Path(target_root).resolve()) + "/"):
        root = str(Path(target_root).resolve())
        path = path[len(root):]
    search = subprocess.run(["dpkg-query", f"--admindir={root}/var/lib/dpkg", "--search", path],
                            capture_output=True, text=True)
    if search.returncode != 0:
        return None, root
    return re.split(r": |, ", search.stdout)[0], root


def licences_named_in(copyright):
    """The licence texts that a copyright file points to, by their real paths."""
    named = re.findall(r"/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9]", copyright)
    return sorted({str(Path(path).resolve()) for path in named if Path(path).resolve().is_file()})


def repeated_texts(notices):
    """How many of the texts after the ==== headings stand twice."""
    bodies = []
    for part in re.split(r"(?m)^====.*\n", notices)[1:]:
        # The heading's indented lines say what the text covers.
        body = re.sub(r"^(?: {5}.*\n)*", "", part).strip()
        if body:
            bodies.append(body)
    return len(bodies) - len(set(bodies))


def main(map_path, package, target_root=None):
    notices = notices_in(package)
    if notices is None:
        sys.exit(f"{package} carries no NOTICES")
    notices = notices.replace("\r\n", "\n")
    problems = []
    owners = {}
    roots = {}
    for path in linked_files(map_path):
        owner, roots_path = owner_of(path, target_root)
        if owner is None:
            problems.append(f"no Debian package owns {path}, so its notice is unknown")
            continue
        owners.setdefault(owner, []).append(path)
        roots[owner] = roots_path
    for owner, paths in sorted(owners.items()):
        root = roots[owner]
        copyright = Path(root, f"usr/share/doc/{owner.partition(':')[0]}/copyright").read_text()
        count = notices.count(copyright)
        if count != 1:
            problems.append(f"the notices of {owner} ({', '.join(paths)}) stand {count} times, not once")
        for licence in licences_named_in(copyright):
            if Path(licence).read_text() not in notices:
                problems.append(f"the licence text {licence}, which the copyright file of {owner} names, is missing")
        for name, version in sources_of(owner, root):
            if f"source package {name}, version {version}\n" not in notices:
                problems.append(f"the source package {name} {version}, which {owner} comes from, is not named")
    if not owners:
        problems.append("the map names no library at all")
    if repeated_texts(notices):
        problems.append(f"{repeated_texts(notices)} texts stand twice")
    version = re.match(r"Notices of the libraries in eintauchtiefe (\S+)\n", notices)
    if not version or f"eintauchtiefe-{version.group(1)}.tar.gz" not in notices:
        problems.append("the program's own source tarball is not named")
    if package.endswith(".zip"):
        if "LICENSE.txt" not in notices:
            problems.append("LICENSE.txt, the zip's licence, is not named")
        if "apt-get" in notices:
            problems.append("a Windows user is given a command of another system")
    elif "see LICENSE." not in notices:
        problems.append("LICENSE is not named")
    if problems:
        sys.exit(f"{package}:\n  " + "\n  ".join(problems))
    print(f"{package}: the notices of {', '.join(sorted(owners))}, with their sources")


if __name__ == "__main__":
    main(*sys.argv[1:])
