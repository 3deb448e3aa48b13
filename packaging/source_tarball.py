#!/usr/bin/env python3
"""Writes the source tarball of an unpacked source tarball, byte for byte
as `git archive` wrote it from the commit (before gzip): the paths that
source-commit.txt lists, in git's tree order (a folder's name sorted as if
it ended in '/'), each folder 0755 and each file 0755 or 0644 as its
execute bit says, all owned by root and dated at the commit's time, behind
the pax header that names the commit, and source-commit.txt itself last,
as `git archive --add-file` puts it.

Usage: source_tarball.py FOLDER PREFIX/ > TARBALL.tar
"""
import os
import sys

note = "source-commit.txt"


def header(name, kind, mode, size, mtime):
    """A ustar header, each field as git's archive-tar.c writes it."""
    block = bytearray(512)

    def put(offset, text):
        block[offset:offset + len(text)] = text.encode()

    if len(name.encode()) > 100:
        sys.exit(f"a path longer than a ustar header holds: {name}")
    put(0, name)
    put(100, "%07o" % mode)
    put(108, "%07o" % 0)
    put(116, "%07o" % 0)
    put(124, "%011o" % size)
    put(136, "%011o" % mtime)
    block[148:156] = b" " * 8
    put(156, kind)
    put(257, "ustar")
    put(263, "00")
    put(265, "root")
    put(297, "root")
    put(329, "%07o" % 0)
    put(337, "%07o" % 0)
    put(148, "%07o\0" % sum(block))
    return bytes(block)


def tree_order(paths):
    """Every folder and file of `paths`, as git walks its tree."""
    folders = {os.path.dirname(path) for path in paths}
    for path in list(folders):
        while path:
            path = os.path.dirname(path)
            folders.add(path)
    folders.discard("")
    entries = [(path, True) for path in folders] + [(path, False) for path in paths]
    # Each component compared as bytes, a folder's with '/' after it.
    return sorted(entries, key=lambda e: [part.encode() + (b"/" if e[1] or i < e[0].count("/") else b"")
                                          for i, part in enumerate(e[0].split("/"))])


def main(folder, prefix):
    lines = open(os.path.join(folder, note), encoding="utf-8").read().splitlines()
    commit = lines[0].removeprefix("commit ")
    mtime = int(lines[1].removeprefix("time "))
    paths = [line for line in lines[3:] if line]
    if lines[2] != "files:" or len(commit) != 40 or not paths:
        sys.exit(f"{note} is not as the release writes it")
    out = bytearray()

    def add(name, kind, mode, data=b""):
        out.extend(header(name, kind, mode, len(data), mtime))
        out.extend(data + b"\0" * (-len(data) % 512))

    add("pax_global_header", "g", 0o666, f"52 comment={commit}\n".encode())
    add(prefix, "5", 0o755)
    for path, is_folder in tree_order(paths):
        full = os.path.join(folder, path)
        if is_folder:
            add(f"{prefix}{path}/", "5", 0o755)
        else:
            with open(full, "rb") as f:
                add(f"{prefix}{path}", "0", 0o755 if os.stat(full).st_mode & 0o100 else 0o644, f.read())
    with open(os.path.join(folder, note), "rb") as f:
        add(f"{prefix}{note}", "0", 0o644, f.read())
    out.extend(b"\0" * 1024)
    out.extend(b"\0" * (-len(out) % 10240))
    sys.stdout.buffer.write(out)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(*sys.argv[1:])
