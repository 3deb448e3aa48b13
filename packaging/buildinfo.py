#!/usr/bin/env python3
"""Writes the release's build record, in the shape of Debian's .buildinfo
(deb-buildinfo(5)), so that anyone can set up the same toolchain, rebuild
the downloads and compare them byte for byte.

Usage: buildinfo.py VERSION DOWNLOAD... --builds BUILD... > eintauchtiefe-VERSION.buildinfo

It lists the sums of each DOWNLOAD; each BUILD is a build tree of the
release.  Installed-Build-Depends names, with their exact versions,
the Debian packages that own the tools each build ran (its compilers and the
programs they call, linker, objcopy, strip, windres, CMake and make), the
shared libraries each of those tools loads (cpack's libarchive with zlib,
xz and zstd, the compiler's GMP and MPFR), the libraries that its linker
put into the program (with their architecture where it is not the build
machine's: libc6-dev:arm64, from the target root that packaging/target_root.sh
made), and the tools of the release command itself.
Build-Date is SOURCE_DATE_EPOCH, the date of the last commit.
Build-Origin is Debian only where every program that made the release
came from Debian's packages, this python3 included.
"""
import argparse
import csv
import datetime
import email.utils
import hashlib
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

# What the release command runs besides each build's own tools.  Not
# python3, which draws the icon to the same bytes whichever one runs, and
# is another for another user's PATH.
release_tools = ["cmake", "cpack", "dpkg-deb", "gzip", "tar", "git", "sha256sum", "gpg", "osslsigncode", "wixl",
                 "msibuild", "faketime"]
# Each build's tools, as its cache names them; its compilers (the toolchain
# file's) CMake notes beside the cache.
cached_tools = ["CMAKE_AR", "CMAKE_RANLIB", "CMAKE_LINKER", "CMAKE_OBJCOPY", "CMAKE_STRIP", "CMAKE_COMMAND",
                "CMAKE_MAKE_PROGRAM"]
# The programs a compiler calls, which it names itself.
compiler_parts = ["cc1plus", "as", "ld", "collect2", "lto-wrapper"]


def owner_in(answer, path):
    """The package that dpkg's answer to `--search PATH` names for the file at
    PATH, with the architecture that dpkg gives it ("libc6:amd64"): where a
    package diverted the path, the file there is that package's."""
    lines = answer.splitlines()
    for line in lines:
        diverted = re.fullmatch(r"diversion by (\S+) from: (.+)", line)
        if diverted and diverted.group(2) == path:
            return diverted.group(1)
    for line in lines:
        packages, _, listed = line.rpartition(": ")
        if listed == path and not line.startswith("diversion by "):
            return packages.split(", ")[0]
    return None


def owner_of(path):
    """The package that installed `path`; dpkg knows /bin/gzip, not /usr/bin/gzip, on a merged /usr,
    and /usr/lib/x86_64-linux-gnu/libz.so.1, not the /lib/... that the loader names."""
    for candidate in (path, re.sub(r"^/usr(?=/s?bin/|/lib)", "", path), re.sub(r"^(?=/s?bin/|/lib)", "/usr", path)):
        found = subprocess.run(["dpkg-query", "--search", candidate], capture_output=True, text=True)
        if found.returncode == 0:
            owner = owner_in(found.stdout, candidate)
            if owner:
                return owner
    return None


def native_architecture():
    return subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                          check=True).stdout.strip()


def as_recorded(package, native):
    """A package as Debian's buildinfo names it: with its architecture only
    where that is a foreign one ("libc6-dev:arm64")."""
    name, _, architecture = package.partition(":")
    return name if architecture in ("", "all", native) else package


def owners_along(path):
    """The packages of each link on the way to the file: /usr/bin/ld is
    binutils', the x86_64-linux-gnu-ld it leads to binutils-x86-64-linux-gnu's,
    and /usr/bin/c++ leads through the alternatives to g++ and g++-12."""
    owners = []
    for _ in range(16):
        owners.append(owner_of(path))
        if not os.path.islink(path):
            break
        path = os.path.normpath(os.path.join(os.path.dirname(path), os.readlink(path)))
    return owners


def libraries_loaded_by(path):
    """The shared libraries that the dynamic loader brings in for the
    program at `path`, its libraries' own included, as ldd lists them."""
    listed = subprocess.run(["ldd", os.path.realpath(path)], capture_output=True, text=True)
    if listed.returncode != 0:
        return []
    return re.findall(r"^\s*\S+ => (/\S+) \(0x", listed.stdout, re.M) + \
        re.findall(r"^\s*(/\S+) \(0x", listed.stdout, re.M)


def tools_of(build):
    cache = (Path(build) / "CMakeCache.txt").read_text()
    paths = []
    for name in cached_tools:
        found = re.search(rf"^{name}:[A-Z]+=(.+)$", cache, re.M)
        if found and os.path.isabs(found.group(1)):
            paths.append(found.group(1))
    for noted in sorted(Path(build).glob("CMakeFiles/*/CMake*Compiler.cmake")):
        compiler = re.search(r'^set\(CMAKE_(CXX|RC)_COMPILER "(/[^"]+)"\)$', noted.read_text(), re.M)
        if compiler:
            paths.append(compiler.group(2))
            if compiler.group(1) == "CXX":
                for part in compiler_parts:
                    asked = subprocess.run([compiler.group(2), f"-print-prog-name={part}"], capture_output=True,
                                           text=True).stdout.strip()
                    if os.path.isabs(asked):
                        paths.append(asked)
    return paths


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


def main(version, downloads, builds):
    paths = [shutil.which(tool) for tool in release_tools]
    # faketime's library, which it loads into wixl and msibuild.
    paths += [str(p) for p in sorted(Path("/usr/lib").glob("*/faketime/libfaketime.so.1"))]
    packages = set()
    roots = {}
    for build in builds:
        paths += tools_of(build)
        for package, root in linked_packages(build):
            packages.add(package)
            roots[package] = root
    unowned = []
    for path in filter(None, paths):
        owners = owners_along(path)
        if not all(owners):
            unowned.append(path)
        packages.update(filter(None, owners))
        for library in libraries_loaded_by(path):
            packages.update(filter(None, owners_along(library)))
    # What ran this, too: a python3 of another origin makes the record's
    # origin no longer Debian alone.
    if owner_of(os.path.realpath(sys.executable)) is None:
        unowned.append(sys.executable)
    origin = "" if unowned else "Build-Origin: Debian\n"
    architecture = native_architecture()
    recorded = sorted({(as_recorded(package, architecture), roots.get(package, "/")) for package in packages})
    depends = ",\n".join(f" {package} (= {version_of(package, architecture, root)})" for package, root in recorded)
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
Installed-Build-Depends:
{depends}
Environment:
 SOURCE_DATE_EPOCH="{epoch}"
""")


if __name__ == "__main__":
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("version")
    parser.add_argument("downloads", nargs="+")
    parser.add_argument("--builds", nargs="+", required=True)
    arguments = parser.parse_args()
    main(arguments.version, arguments.downloads, arguments.builds)
