#!/usr/bin/env python3
"""Checks that an SBOM tells the truth about its download.

Usage: sbom_agrees.py SBOM DOWNLOAD

Its top component is the program of that version, with the SHA-512 of the
program file inside the download; and every Debian source package that the
download names for the libraries linked into its program (the notices of a
tarball or a zip, the Built-Using of a .deb) stands in it as a package URL,
of a library or of a library's ancestor.  Every edge of its dependency
graph runs between components it holds, named by their bom-ref; the
program's dependencies are declared complete for a static Linux program
and not for a Windows one, which imports the libraries of Windows; and it
gives the download's SHA-512 beside the program's.
"""
import hashlib
import io
import json
import re
import subprocess
import sys
import tarfile
import tempfile
import urllib.parse
import zipfile
from pathlib import Path


def members(download):
    """The download's files, by name."""
    if download.endswith(".msi"):
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run(["msiextract", "-C", folder, download], capture_output=True, check=True)
            return {str(path.relative_to(folder)): path.read_bytes() for path in Path(folder).rglob("*")
                    if path.is_file()}
    if download.endswith(".zip"):
        with zipfile.ZipFile(download) as archive:
            return {name: archive.read(name) for name in archive.namelist()}
    if download.endswith(".deb"):
        data = subprocess.run(["dpkg-deb", "--fsys-tarfile", download], capture_output=True, check=True).stdout
        archive = tarfile.open(fileobj=io.BytesIO(data))
    else:
        archive = tarfile.open(download)
    with archive:
        return {m.name: archive.extractfile(m).read() for m in archive.getmembers() if m.isfile()}


def named_sources(download, files):
    if download.endswith(".deb"):
        field = subprocess.run(["dpkg-deb", "-f", download, "Built-Using"], capture_output=True, text=True,
                               check=True).stdout
        return set(re.findall(r"([^\s,]+) \(= ([^)]+)\)", field))
    notices = next((data.decode() for name, data in files.items() if re.search(r"NOTICES(\.txt)?$", name)), "")
    return set(re.findall(r"source package ([^,\s]+), version (\S+)\r?\n", notices))


def all_components(components):
    """The components and, after each, its subcomponents, however deep."""
    for component in components:
        yield component
        yield from all_components(component.get("components", []))


def purls_in(bom):
    purls = set()
    for component in all_components(bom.get("components", [])):
        purls.add(component.get("purl"))
        for ancestor in component.get("pedigree", {}).get("ancestors", []):
            purls.add(ancestor.get("purl"))
    return purls


# Debian 12's architectures, with the two that package URLs add: another
# value ("amd64i386") is two of dpkg's answers run together.
debian_architectures = {"amd64", "arm64", "armel", "armhf", "i386", "mips64el", "mipsel", "ppc64el", "s390x",
                        "all", "source"}


def odd_architectures(purls):
    """The Debian package URLs whose arch is not one architecture of Debian's."""
    odd = []
    for purl in sorted(filter(None, purls)):
        if purl.startswith("pkg:deb/"):
            architectures = urllib.parse.parse_qs(urllib.parse.urlsplit(purl).query).get("arch", [])
            if len(architectures) != 1 or architectures[0] not in debian_architectures:
                odd.append(purl)
    return odd


def main(sbom, download):
    bom = json.loads(Path(sbom).read_text())
    files = members(download)
    problems = []
    top = bom.get("metadata", {}).get("component", {})
    if top.get("name") != "eintauchtiefe" or f"-{top.get('version')}" not in Path(download).name.replace("_", "-"):
        problems.append(f"its top component is {top.get('name')} {top.get('version')}, not this download's program")
    programs = [data for name, data in files.items() if re.search(r"(^|/)(bin/eintauchtiefe|eintauchtiefe\.exe)$", name)]
    hashes = [h.get("content") for h in top.get("hashes", []) if h.get("alg") == "SHA-512"]
    if len(programs) != 1:
        problems.append(f"the download holds {len(programs)} programs, not one")
    elif hashes != [hashlib.sha512(programs[0]).hexdigest()]:
        problems.append("its SHA-512 of the program is not the program's in the download")
    sources = named_sources(download, files)
    if not sources:
        problems.append("the download names no source package at all")
    purls = purls_in(bom)
    for name, version in sorted(sources):
        if f"pkg:deb/debian/{name}@{urllib.parse.quote(version, safe=':')}?arch=source" not in purls:
            problems.append(f"the source package {name} {version}, which the download names, is not in it")
    for purl in odd_architectures(purls):
        problems.append(f"its package URL {purl} names no one architecture of Debian's")
    refs = {top.get("bom-ref")} | {c.get("bom-ref") for c in all_components(bom.get("components", []))}
    refs.discard(None)
    for edge in bom.get("dependencies", []):
        for ref in [edge.get("ref"), *edge.get("dependsOn", [])]:
            if ref not in refs:
                problems.append(f"its dependency graph names {ref}, which is no component's bom-ref")
    # A Windows program imports the libraries of Windows, which no
    # download carries: its dependencies are not complete.  A static
    # Linux program needs nothing outside it.
    complete = {ref for composition in bom.get("compositions", []) if composition.get("aggregate") == "complete"
                for ref in composition.get("dependencies", [])}
    windows = download.endswith((".zip", ".msi"))
    if windows == (top.get("bom-ref") in complete):
        problems.append(f"it declares the program's dependencies {'complete' if windows else 'incomplete'}, "
                        f"but a {'Windows' if windows else 'static'} program needs "
                        f"{'the libraries of Windows' if windows else 'nothing else'}")
    downloads = [h.get("content") for ref in top.get("externalReferences", []) if ref.get("type") == "distribution"
                 and ref.get("url") == Path(download).name for h in ref.get("hashes", []) if h.get("alg") == "SHA-512"]
    if downloads != [hashlib.sha512(Path(download).read_bytes()).hexdigest()]:
        problems.append("its SHA-512 of the download is not the download's")
    if problems:
        sys.exit(f"{sbom}:\n  " + "\n  ".join(problems))
    print(f"{sbom}: the program's SHA-512 and the {len(sources)} source packages that {Path(download).name} names")


if __name__ == "__main__":
    main(*sys.argv[1:])
