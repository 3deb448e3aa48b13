#!/usr/bin/env python3
"""Checks that the programs carry the libraries Debian serves today.

Usage: sbom_libraries_current.py SBOM...

Every Debian package that an SBOM names for a library linked into its
program must be at the version that the archive serves for its
architecture (apt's candidate, so with the security updates), and its
package URL's `upstream` must be its source package as dpkg's Source field
gives it: the name alone where the source has the package's version, else
NAME@VERSION.  So the C library of every Linux program is the amd64
program's wherever the archive serves that version for its architecture
(Debian's security updates no longer cover armel, whose newest may be
older), and a program that a scanner finds with a C library Debian has
since mended fails here.  The amd64 program's must be among them.
"""
import json
import subprocess
import sys
import urllib.parse
from pathlib import Path


def served_by_archive(name, architecture):
    """The version apt would install of NAME for ARCHITECTURE, or None."""
    package = name if architecture == "all" else f"{name}:{architecture}"
    policy = subprocess.run(["apt-cache", "policy", package], capture_output=True, text=True).stdout
    return candidate_in(policy)


def candidate_in(policy):
    """The candidate version in apt-cache policy's answer, or None."""
    for line in policy.splitlines():
        field, _, value = line.strip().partition(": ")
        if field == "Candidate" and value != "(none)":
            return value
    return None


def debian_packages(bom):
    """Each linked library's Debian package: (name, version, architecture,
    upstream, its first ancestor as (name, version))."""
    packages = []
    for component in bom.get("components", []):
        purl = component.get("purl", "")
        if not purl.startswith("pkg:deb/debian/"):
            continue
        path, _, query = purl[len("pkg:deb/debian/"):].partition("?")
        name, _, version = path.partition("@")
        qualifiers = urllib.parse.parse_qs(query)
        ancestors = component.get("pedigree", {}).get("ancestors", [])
        first = (ancestors[0].get("name"), ancestors[0].get("version")) if ancestors else (None, None)
        packages.append((urllib.parse.unquote(name), urllib.parse.unquote(version),
                         qualifiers.get("arch", [""])[0], qualifiers.get("upstream", [""])[0], first))
    return packages


def problems_of(sboms, served):
    """What does not hold, for SBOMS given as {file name: parsed SBOM}, with
    SERVED(name, architecture) the archive's version."""
    problems = []
    c_libraries = {}
    for file, bom in sorted(sboms.items()):
        packages = debian_packages(bom)
        if not packages:
            problems.append(f"{file} names no Debian package")
        for name, version, architecture, upstream, (source, source_version) in packages:
            archive = served(name, architecture)
            if archive != version:
                problems.append(f"{file}: {name}:{architecture} {version} is linked, "
                                f"but the archive serves {archive or 'none'}")
            wanted = source if source_version == version else f"{source}@{source_version}"
            if upstream != wanted:
                problems.append(f"{file}: {name} names upstream={upstream or '(nothing)'}, "
                                f"but its source package is {wanted}")
            if name == "libc6-dev":
                c_libraries[file] = (version, architecture)
    if "amd64" not in {architecture for _, architecture in c_libraries.values()}:
        problems.append("no SBOM names the amd64 program's C library")
    return problems, c_libraries


def main(*paths):
    sboms = {Path(path).name: json.loads(Path(path).read_text()) for path in paths}
    problems, c_libraries = problems_of(sboms, served_by_archive)
    if problems:
        sys.exit("\n".join(problems))
    for version, architecture in sorted(set(c_libraries.values())):
        print(f"the C library for {architecture}: {version}, the newest the archive serves")
    print(f"{len(sboms)} SBOMs: every library at the version the archive serves, with its source as upstream")


if __name__ == "__main__":
    main(*sys.argv[1:])
