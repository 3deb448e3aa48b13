#!/usr/bin/env python3
"""Writes the release's build record, in the shape of Debian's .buildinfo
(deb-buildinfo(5)), so that anyone can set up the same toolchain, rebuild
the downloads and compare them byte for byte.

Usage: buildinfo.py VERSION DOWNLOAD... --builds BUILD... --trace TRACE [--ours FOLDER...]

It lists the sums of each DOWNLOAD; each BUILD is a build tree of the
release.  Installed-Build-Depends names, with their exact versions, the
Debian packages of what making the downloads really ran and read, as
TRACE (strace's record of it) gives them: every program it ran, every
shared library those loaded, every header, CMake module, licence text and
other file they opened, the libraries linked into each program (from each
build's table, with the target root's packages named with their
architecture), and the tools that make SHA256SUMS and the signatures,
which run after the record is written.
Files under the FOLDERs (the sources, the builds, the scratch folders) are
the release's own; a target root's files are asked of its own database.
Left out are only the packages that cannot change a byte of the
downloads, each with its reason below.  Build-Date is SOURCE_DATE_EPOCH,
the date of the last commit.  Build-Origin is Debian only where every
program that ran came from Debian's packages; Build-Tools-Outside-Debian
names those that did not (a python of its own, say), and
Installed-From-Other-Suites each package whose version Debian 12's own
suites (bookworm, its updates and its security updates) do not serve,
with where it comes from (bookworm-backports, say).
"""
import argparse
import codecs
import csv
import datetime
import email.utils
import hashlib
import os
import platform
import re
import shutil
import subprocess
import sys
from pathlib import Path

# Read by the build, but unable to change a byte of the downloads: time
# zones (every date in the downloads is SOURCE_DATE_EPOCH in UTC, and the
# builder's own zone shows only in the tools' logs) and the locales (the
# language and character set of the tools' messages; the downloads are the
# same bytes built in C and in C.UTF-8, as CI shows).
left_out = {"tzdata", "locales"}
left_out_folders = ["/usr/share/zoneinfo", "/usr/lib/locale", "/usr/share/locale", "/usr/share/i18n"]
# What makes SHA256SUMS and the signatures runs after this record is
# written, and gpg leaves its agent running, which a trace would wait for:
# these tools are named by their commands.
later_tools = ["xargs", "sha256sum", "gpg", "gpg-agent", "gpgv"]
# Debian 12's own suites; a package from another is named with it.
own_suites = {"bookworm", "bookworm-updates", "bookworm-security"}


def owner_in(answer, path, native=None):
    """The package that dpkg's answer to `--search PATH` names for the file at
    PATH, with the architecture that dpkg gives it ("libc6:amd64"), that of
    the NATIVE architecture where a file is a package's of two: where a
    package diverted the path, the file there is that package's."""
    lines = answer.splitlines()
    for line in lines:
        diverted = re.fullmatch(r"diversion by (\S+) from: (.+)", line)
        if diverted and diverted.group(2) == path:
            return diverted.group(1)
    for line in lines:
        packages, _, listed = line.rpartition(": ")
        if listed == path and not line.startswith(("diversion by ", "local diversion ")):
            owners = packages.split(", ")
            return next((owner for owner in owners if owner.endswith(f":{native}")), owners[0])
    return None


def variants(path):
    """The names dpkg may know a file by: it knows /bin/gzip, not /usr/bin/gzip,
    on a merged /usr, and /usr/lib/x86_64-linux-gnu/libz.so.1, not the
    /lib/... that the loader opens."""
    return [path, re.sub(r"^/usr(?=/s?bin/|/lib)", "", path), re.sub(r"^(?=/s?bin/|/lib)", "/usr", path)]


def owners_of(paths, admindir=None):
    """The package of each path that a package installed, by one question to
    the dpkg database (the machine's, or ADMINDIR)."""
    asked = sorted({name for path in paths for name in variants(path)})
    if not asked:
        return {}
    command = ["dpkg-query", "--search", *asked]
    if admindir:
        command.insert(1, f"--admindir={admindir}")
    answer = subprocess.run(command, capture_output=True, text=True).stdout
    native = native_architecture()
    owners = {}
    for path in paths:
        owner = next(filter(None, (owner_in(answer, name, native) for name in variants(path))), None)
        if owner:
            owners[path] = owner
    return owners


def traced_files(trace):
    """The programs that the traced commands ran and the files they opened,
    by their absolute paths, each with whether it was run."""
    files = {}
    call = re.compile(r'^\d+\s+(execve|openat)\((?:AT_FDCWD, )?"((?:[^"\\]|\\.)*)"')
    for line in Path(trace).read_text(errors="replace").splitlines():
        found = call.match(line)
        if found:
            path = codecs.escape_decode(found.group(2).encode())[0].decode(errors="replace")
            if path.startswith("/"):
                path = os.path.normpath(path)
                files[path] = files.get(path, False) or found.group(1) == "execve"
    return files


def inside(path, folders):
    return any(path == folder or path.startswith(folder.rstrip("/") + "/") for folder in folders)


def names_of(folder):
    """A folder by the name it was given and by its real path: the tools
    open files by the first."""
    return sorted({os.path.normpath(folder), os.path.realpath(folder)})


def packages_read(trace, ours, roots):
    """The packages whose files the trace shows read or run, each with its
    root, and the programs and libraries that came from no package."""
    # A folder read for its list of names, not for any package's file.
    files = {path: run for path, run in traced_files(trace).items() if not os.path.isdir(path)}
    ours = [name for folder in ours for name in names_of(folder)]
    ours += ["/proc", "/sys", "/dev", "/tmp", "/run"] + left_out_folders
    packages = {}
    for root in roots:
        for name in names_of(root):
            under = [path[len(name):] for path in files if inside(path, [name])]
            for owner in owners_of(under, Path(root, "var/lib/dpkg")).values():
                packages[owner] = root
    roots = [name for root in roots for name in names_of(root)]
    machine = {path: links_along(path) for path in files if not inside(path, ours + roots)}
    owners = owners_of([link for links in machine.values() for link in links])
    outside = set()
    for path, links in machine.items():
        owned = [owners[link] for link in links if link in owners]
        for owner in owned:
            packages.setdefault(owner, "/")
        if not owned and (files[path] or re.search(r"\.so(\.[0-9.]+)?$", path)):
            outside.add(os.path.realpath(path))
    return packages, sorted(outside)


def links_along(path):
    """The path and each link on the way to its file: /usr/bin/c++ leads
    through the alternatives to g++ and g++-12, each its package's; and the
    file by its real path, past a linked folder on the way
    (/usr/share/doc/libgcc-12-dev/copyright is gcc-12-base's)."""
    links = [path]
    for _ in range(16):
        if not os.path.islink(path):
            break
        path = os.path.normpath(os.path.join(os.path.dirname(path), os.readlink(path)))
        links.append(path)
    return links + [os.path.realpath(path)]


def suites_of(packages):
    """For each package whose installed version Debian 12's own suites do
    not serve, where it comes from, as apt's policy says."""
    answer = subprocess.run(["apt-cache", "policy", *packages], capture_output=True, text=True).stdout
    return other_suites_in(answer, packages)


def other_suites_in(answer, packages):
    """The same, from apt-cache policy's ANSWER about PACKAGES."""
    other = {}
    for block in re.split(r"^(?=\S)", answer, flags=re.M):
        name = block.split(":\n", 1)[0].strip()
        installed = re.search(r"^\s+Installed: (\S+)", block, re.M)
        if not installed or installed.group(1) == "(none)" or name not in packages:
            continue
        table = re.search(rf"^ \*\*\* {re.escape(installed.group(1))} .*\n((?:\s{{8}}.*\n?)*)", block, re.M)
        suites = set(re.findall(r"^\s+\d+ \S+ ([\w-]+)/", table.group(1) if table else "", re.M))
        if suites & own_suites:
            continue
        if suites:
            other[name] = ", ".join(sorted(suites))
        elif "~bpo" in installed.group(1):
            other[name] = "bookworm-backports, by its version (no archive that apt knows here serves it now)"
        else:
            other[name] = "no archive that apt knows here"
    return other


def native_architecture():
    return subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                          check=True).stdout.strip()


def as_recorded(package, native):
    """A package as Debian's buildinfo names it: with its architecture only
    where that is a foreign one ("libc6-dev:arm64")."""
    name, _, architecture = package.partition(":")
    return name if architecture in ("", "all", native) else package


def target_root_of(build):
    """The target root that the build linked with, or None."""
    found = re.search(r"^EINTAUCHTIEFE_TARGET_ROOT:\w+=(.+)$", (Path(build) / "CMakeCache.txt").read_text(), re.M)
    return found.group(1) if found and found.group(1) else None


def linked_packages(build):
    """The packages whose files the linker put into the build's program,
    each with the root that holds it: / or a target root of its own."""
    table = Path(build) / "linked_libraries.tsv"
    if not table.exists():
        return []
    with open(table, newline="") as rows:
        return [(row["package"], row["root"]) for row in csv.DictReader(rows, delimiter="\t")]


def version_of(package, native, root="/"):
    """The version of the package as recorded: of the architecture it names,
    else of the native one or all, as the database of its root has it.
    dpkg-query's ${Version} alone gives one version after the other for a
    package installed for two architectures."""
    name, _, architecture = package.partition(":")
    installed = subprocess.run(["dpkg-query", f"--admindir={Path(root, 'var/lib/dpkg')}", "--show",
                                "--showformat=${Architecture}\t${Version}\n", name],
                               capture_output=True, text=True, check=True).stdout.splitlines()
    wanted = {architecture} if architecture else {native, "all"}
    versions = [line.split("\t")[1] for line in installed if line.split("\t")[0] in wanted]
    if len(versions) != 1:
        sys.exit(f"dpkg gives {len(versions)} versions of {package}: {installed}")
    return versions[0]


def sums(downloads, algorithm):
    lines = []
    for file in sorted(map(Path, downloads), key=lambda f: f.name):
        data = file.read_bytes()
        lines.append(f" {hashlib.new(algorithm, data).hexdigest()} {len(data)} {file.name}")
    return "\n".join(lines)


def main(version, downloads, builds, trace, ours):
    roots = [root for root in map(target_root_of, builds) if root]
    packages, outside = packages_read(trace, ours, roots)
    for build in builds:
        for package, root in linked_packages(build):
            packages[package] = root
    for package in list(packages):
        if package.partition(":")[0] in left_out:
            del packages[package]
    for tool, owner in owners_of(list(filter(None, map(shutil.which, later_tools)))).items():
        packages.setdefault(owner, "/")
    # The python that runs this ran the others too (the icon, the SBOMs).
    python = os.path.realpath(sys.executable)
    outside = [f"{path} (Python {platform.python_version()})" if path == python else path for path in outside]
    origin = "" if outside else "Build-Origin: Debian\n"
    tools = "".join(f"\n {path}" for path in outside)
    tools = f"Build-Tools-Outside-Debian:{tools}\n" if tools else ""
    architecture = native_architecture()
    recorded = sorted({(as_recorded(package, architecture), root) for package, root in packages.items()})
    versions = {package: version_of(package, architecture, root) for package, root in recorded}
    depends = ",\n".join(f" {package} (= {versions[package]})" for package, _ in recorded)
    other = suites_of([package for package, root in recorded if root == "/"])
    suites = "".join(f"\n {package} (= {versions[package]}): {where}" for package, where in sorted(other.items()))
    suites = f"Installed-From-Other-Suites:{suites}\n" if suites else ""
    epoch = int(os.environ["SOURCE_DATE_EPOCH"])
    debs = sorted(re.sub(r".*_", "", Path(f).name[:-4]) for f in downloads if f.endswith(".deb"))
    date = email.utils.format_datetime(datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc))
    sys.stdout.write(f"""Format: 1.0
Source: eintauchtiefe
Binary: eintauchtiefe
Architecture: {" ".join(debs)} source
Version: {version}
Checksums-Md5:
{sums(downloads, "md5")}
Checksums-Sha1:
{sums(downloads, "sha1")}
Checksums-Sha256:
{sums(downloads, "sha256")}
{origin}Build-Architecture: {architecture}
Build-Date: {date}
{tools}Installed-Build-Depends:
{depends}
{suites}Environment:
 SOURCE_DATE_EPOCH="{epoch}"
""")


if __name__ == "__main__":
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("version")
    parser.add_argument("downloads", nargs="+")
    parser.add_argument("--builds", nargs="+", required=True)
    parser.add_argument("--trace", required=True)
    parser.add_argument("--ours", nargs="*", default=[])
    arguments = parser.parse_args()
    main(arguments.version, arguments.downloads, arguments.builds, arguments.trace, arguments.ours)
