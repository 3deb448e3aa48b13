#!/usr/bin/env python3
"""Writes the CycloneDX 1.6 SBOM of one download of the release, with every
field that BSI TR-03183-2 (version 2.1) requires.

Usage: sbom.py VERSION LINKED_LIBRARIES DOWNLOAD "NAME <ADDRESS>" > DOWNLOAD.cdx.json

LINKED_LIBRARIES is the table that the build writes beside the notices from
the linker's map (linked_libraries.tsv): each Debian package whose files the
linker put into the program, with its licence, the source packages it comes
from and those files.  The program inside DOWNLOAD is the top component,
with its SHA-512; each library is a component with the SHA-512 of each file
that was linked.  A library's package URL is its Debian package, with its
architecture and, as `upstream`, the source package it was built from, as
Debian's package URLs name them; that source and those it names in
Built-Using (GCC's, for a cross compiler's libraries) are its pedigree.  The dependency graph is
true: the program needs each library, the C++ library needs libgcc and the
C library, libgcc the C library, and it is declared complete.  NAME and
ADDRESS, the release's maintainer, are the contact of the SBOM's creator
and of the program.  Every date is SOURCE_DATE_EPOCH, and the serial number
comes from the download's name and the program's hash, so that the same
download always has the same SBOM.
"""
import csv
import datetime
import hashlib
import io
import json
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import urllib.parse
import uuid
import zipfile
from pathlib import Path

project = "The eintauchtiefe developers"
debian = {"name": "Debian", "url": ["https://www.debian.org/"]}

# What each library needs of the others, where the build has them.
needs = {
    "libstdc++": ["libgcc", "glibc", "mingw-w64-runtime"],
    "libgcc": ["glibc", "mingw-w64-runtime"],
    "glibc": [],
    "mingw-w64-runtime": [],
}


def purl_version(version):
    """A version as a package URL encodes it: an epoch's colon stays."""
    return urllib.parse.quote(version, safe=":")


def program_in(download):
    """The program file's path inside the download, and its bytes."""
    name = Path(download).name
    if name.endswith(".msi"):
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run(["msiextract", "-C", folder, download], capture_output=True, check=True)
            program = next(Path(folder).rglob("eintauchtiefe.exe"))
            return "eintauchtiefe.exe", program.read_bytes()
    if name.endswith(".zip"):
        with zipfile.ZipFile(download) as archive:
            return "eintauchtiefe.exe", archive.read("eintauchtiefe.exe")
    if name.endswith(".deb"):
        data = subprocess.run(["dpkg-deb", "--fsys-tarfile", download], capture_output=True, check=True).stdout
        archive = tarfile.open(fileobj=io.BytesIO(data))
    else:
        archive = tarfile.open(download)
    with archive:
        member = next(m for m in archive.getmembers() if m.isfile() and m.name.endswith("bin/eintauchtiefe"))
        return member.name.lstrip("./"), archive.extractfile(member).read()


def bsi_properties(filenames, archive):
    """The BSI's properties of a component (the CycloneDX property taxonomy's
    bsi: names): its files, and what kind of file each is."""
    return [{"name": "bsi:component:filename", "value": name} for name in filenames] + [
        {"name": "bsi:component:executable", "value": "executable"},
        {"name": "bsi:component:archive", "value": "archive" if archive else "no archive"},
        {"name": "bsi:component:structured", "value": "unstructured"},
    ]


def concluded(licence):
    return [{"expression": licence, "acknowledgement": "concluded"}]


def source_ancestor(word, licence, ref):
    """A Debian source package, "gcc-12=12.2.0-14", as a component."""
    name, _, version = word.partition("=")
    return {
        "type": "library",
        "bom-ref": ref,
        "supplier": debian,
        "name": name,
        "version": version,
        "licenses": concluded(licence),
        "purl": f"pkg:deb/debian/{name}@{purl_version(version)}?arch=source",
    }


def architecture_of(package):
    """The architecture of the package that was linked: the one dpkg named
    it with ("libc6-dev:arm64"), else the build machine's own or all.
    ${Architecture} alone gives one after the other for a package installed
    for two architectures ("amd64i386")."""
    name, _, architecture = package.partition(":")
    if architecture:
        return architecture
    native = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                            check=True).stdout.strip()
    installed = subprocess.run(["dpkg-query", "--show", "--showformat=${Architecture}\n", name],
                               capture_output=True, text=True, check=True).stdout.split()
    return native if native in installed else installed[0]


def library_component(row):
    """A library linked into the program, as the build's table gives it:
    its files by the paths their package installs them at, under its root."""
    sources = row["sources"].split()
    # The package's own source package as dpkg's Source field gives it, and
    # as Debian's package URLs and the scanners name it: its version only
    # where that is not the package's.
    source, _, source_version = sources[0].partition("=")
    upstream = source if source_version == row["version"] else f"{source}@{source_version}"
    name = row["package"].partition(":")[0]
    files = sorted(row["files"].split())
    component = {
        "type": "library",
        "bom-ref": f"library:{row['package']}",
        "supplier": debian,
        "manufacturer": {"name": row["name"], "url": [row["upstream"]]} if row["upstream"] else debian,
        "name": row["component"],
        "version": row["version"],
        "description": f"{row['name']}, from the Debian package {row['package']}",
        "licenses": concluded(row["licence"]),
        "hashes": [{"alg": "SHA-512", "content": hashlib.sha512(Path(row["root"], f.lstrip("/")).read_bytes()).hexdigest()}
                   for f in files],
        "purl": f"pkg:deb/debian/{urllib.parse.quote(name, safe='')}@{purl_version(row['version'])}"
                f"?arch={architecture_of(row['package'])}&distro=debian-12"
                f"&upstream={urllib.parse.quote(upstream, safe='')}",
        "properties": bsi_properties([Path(f).name for f in files], any(f.endswith(".a") for f in files)) +
                      [{"name": "eintauchtiefe:linked-file", "value": f} for f in files],
    }
    if row["upstream"]:
        component["externalReferences"] = [{"type": "website", "url": row["upstream"]}]
    component["pedigree"] = {"ancestors": [
        source_ancestor(word, row["licence"], f"source:{row['package']}:{word}") for word in sources]}
    return component


def contact(maintainer):
    found = re.fullmatch(r"(.+?)\s*<([^>]+)>", maintainer.strip())
    if not found:
        sys.exit(f"the maintainer must be 'Name <address>', not '{maintainer}'")
    return {"name": found.group(1), "email": found.group(2)}


def main(version, libraries_table, download, maintainer):
    epoch = int(os.environ["SOURCE_DATE_EPOCH"])
    timestamp = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    path, program = program_in(download)
    program_sha512 = hashlib.sha512(program).hexdigest()
    with open(libraries_table, newline="") as table:
        libraries = [library_component(row) for row in csv.DictReader(table, delimiter="\t")]
    creator = {"name": project, "contact": [contact(maintainer)]}
    top = {
        "type": "application",
        "bom-ref": "eintauchtiefe",
        "supplier": creator,
        "manufacturer": creator,
        "name": "eintauchtiefe",
        "version": version,
        "description": "plunge depth of a V-shaped engraving graver",
        "licenses": [{"license": {"id": "MIT", "acknowledgement": "concluded"}}],
        "hashes": [{"alg": "SHA-512", "content": program_sha512}],
        "purl": f"pkg:generic/eintauchtiefe@{purl_version(version)}",
        "properties": bsi_properties([Path(path).name], False) +
                      [{"name": "eintauchtiefe:file", "value": path},
                       {"name": "eintauchtiefe:download", "value": Path(download).name}],
    }
    by_name = {c["name"]: c["bom-ref"] for c in libraries}
    graph = [{"ref": "eintauchtiefe", "dependsOn": [c["bom-ref"] for c in libraries]}] + [
        {"ref": c["bom-ref"], "dependsOn": [by_name[n] for n in needs.get(c["name"], []) if n in by_name]}
        for c in libraries]
    bom = {
        "bomFormat": "CycloneDX",
        "specVersion": "1.6",
        # The zip and the installer hold the same program, each its own SBOM.
        "serialNumber": "urn:uuid:" + str(uuid.uuid5(uuid.NAMESPACE_URL,
                                                     f"eintauchtiefe:{Path(download).name}:{program_sha512}")),
        "version": 1,
        "metadata": {
            "timestamp": timestamp,
            "lifecycles": [{"phase": "build"}],
            "tools": {"components": [{"type": "application", "name": "eintauchtiefe release (packaging/sbom.py)",
                                      "version": version}]},
            "authors": [contact(maintainer)],
            "manufacturer": creator,
            "supplier": creator,
            "component": top,
        },
        "components": libraries,
        "dependencies": graph,
        # Every library linked into the program is here, and every edge
        # between them.
        "compositions": [{"aggregate": "complete", "assemblies": ["eintauchtiefe"],
                          "dependencies": [edge["ref"] for edge in graph]}],
    }
    json.dump(bom, sys.stdout, indent=2, sort_keys=False)
    sys.stdout.write("\n")


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
