#!/usr/bin/env python3
"""Checks that a Windows zip holds what its user needs, as Windows reads it.

Usage: zip_contents.py ZIP [FOLDER]

"Extract all" makes one folder for the zip, so it has no folder of its own
inside; its texts have CR LF line ends and no bare LF, for Notepad before
Windows 10; LIESMICH.txt has a UTF-8 byte-order mark, without which that
Notepad takes it for ANSI, and names its own zip.  With FOLDER, the zip is
unpacked there.
"""
import sys
import zipfile
from pathlib import Path

expected_names = ["LICENSE.txt", "LIESMICH.txt", "NOTICES.txt", "eintauchtiefe.exe"]


def problems_of(archive, zip_name):
    names = sorted(archive.namelist())
    if names != expected_names:
        return [f"it holds {names}, not {expected_names}"]
    problems = []
    for text in ("LIESMICH.txt", "NOTICES.txt"):
        lines = archive.read(text)
        if b"\r\n" not in lines or b"\n" in lines.replace(b"\r\n", b""):
            problems.append(f"{text} needs CR LF line ends")
    readme = archive.read("LIESMICH.txt")
    if not readme.startswith(b"\xef\xbb\xbf"):
        problems.append("LIESMICH.txt has no UTF-8 byte-order mark")
    if zip_name.encode() not in readme:
        problems.append("LIESMICH.txt does not name its own zip")
    return problems


def main(zip_path, folder=None):
    with zipfile.ZipFile(zip_path) as archive:
        problems = problems_of(archive, Path(zip_path).name)
        if problems:
            sys.exit(f"{zip_path}:\n  " + "\n  ".join(problems))
        if folder:
            archive.extractall(folder)
    print(f"{zip_path}: fine")


if __name__ == "__main__":
    main(*sys.argv[1:])
