#!/usr/bin/env python3
"""Writes the CycloneDX 1.6 SBOM of one download of the release.

Usage: sbom.py VERSION LINKED_LIBRARIES DOWNLOAD > DOWNLOAD.cdx.json

LINKED_LIBRARIES is the table that the build writes beside the notices from
the linker's map (linked_libraries.tsv): each Debian package whose files the
linker put into the program, with its licence, the source packages it comes
from and those files.  The program inside DOWNLOAD is the top component,
with its SHA-512; each library is a component with the Debian source package
it was built by as its package URL, the source packages that one built it
from as its ancestors, and the SHA-512 of each file that was linked.  Every
date is SOURCE_DATE_EPOCH, and the serial number comes from the program's
hash, so that the same download always has the same SBOM.
"""
import csv
import datetime
import hashlib
import io
import json
import os
import subprocess
import sys
import tarfile
import urllib.parse
import uuid
import zipfile
from pathlib import Path

project = "The eintauchtiefe developers"
debian = {"name": "Debian", "url": ["https://www.debian.org/"]}


def program_in(download):
    """The program file's path inside the download, and its bytes."""
    name = Path(download).name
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


def source_component(word, licence, ref):
    """A Debian source package, "gcc-12=12.2.0-14", as a component."""
    name, _, version = word.partition("=")
    return {
        "type": "library",
        "bom-ref": ref,
        "supplier": debian,
        "name": name,
        "version": version,
        "licenses": [{"expression": licence}],
        "purl": f"pkg:deb/debian/{name}@{urllib.parse.quote(version, safe='')}?arch=source",
    }


def library_component(row):
    """A library linked into the program, as the build's table gives it: its
    Debian package's version, and the package URL of the source package that
    built it."""
    built_by, *built_from = row["sources"].split()
    component = source_component(built_by, row["licence"], f"library:{row['package']}")
    component["name"] = row["component"]
    component["version"] = row["version"]
    component["description"] = f"{row['name']}, from the Debian package {row['package']}"
    files = sorted(row["files"].split())
    component["hashes"] = [{"alg": "SHA-512", "content": hashlib.sha512(Path(f).read_bytes()).hexdigest()}
                           for f in files]
    component["properties"] = [{"name": "eintauchtiefe:linked-file", "value": f} for f in files]
    if row["upstream"]:
        component["externalReferences"] = [{"type": "website", "url": row["upstream"]}]
    if built_from:
        component["pedigree"] = {"ancestors": [
            source_component(word, row["licence"], f"source:{row['package']}:{word}") for word in built_from]}
    return component


def main(version, libraries_table, download):
    epoch = int(os.environ["SOURCE_DATE_EPOCH"])
    timestamp = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    path, program = program_in(download)
    program_sha512 = hashlib.sha512(program).hexdigest()
    with open(libraries_table, newline="") as table:
        libraries = [library_component(row) for row in csv.DictReader(table, delimiter="\t")]
    top = {
        "type": "application",
        "bom-ref": "eintauchtiefe",
        "supplier": {"name": project},
        "name": "eintauchtiefe",
        "version": version,
        "description": "plunge depth of a V-shaped engraving graver",
        "licenses": [{"license": {"id": "MIT"}}],
        "hashes": [{"alg": "SHA-512", "content": program_sha512}],
        "properties": [{"name": "eintauchtiefe:file", "value": path},
                       {"name": "eintauchtiefe:download", "value": Path(download).name}],
    }
    bom = {
        "bomFormat": "CycloneDX",
        "specVersion": "1.6",
        "serialNumber": "urn:uuid:" + str(uuid.uuid5(uuid.NAMESPACE_URL, f"eintauchtiefe:{program_sha512}")),
        "version": 1,
        "metadata": {
            "timestamp": timestamp,
            "lifecycles": [{"phase": "build"}],
            "tools": {"components": [{"type": "application", "name": "eintauchtiefe release (.ci/sbom.py)",
                                      "version": version}]},
            "authors": [{"name": project}],
            "manufacturer": {"name": project},
            "supplier": {"name": project},
            "component": top,
        },
        "components": libraries,
        # What each library was built from is its pedigree, above.
        "dependencies": [{"ref": "eintauchtiefe", "dependsOn": [c["bom-ref"] for c in libraries]}] +
                        [{"ref": c["bom-ref"], "dependsOn": []} for c in libraries],
    }
    json.dump(bom, sys.stdout, indent=2, sort_keys=False)
    sys.stdout.write("\n")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
