#!/usr/bin/env python3
"""Checks that a signed Windows program is the unsigned build's program
with an Authenticode signature added, and nothing else changed.

Usage: unsigned_the_same.py SIGNED.exe UNSIGNED.exe

`osslsigncode remove-signature` takes the signature off again; what is left
must be the unsigned program byte for byte, apart from the PE header's
checksum, which signing computes anew, and the zero bytes that pad the
program to the signature's alignment.  Then anyone can compare a signed
download with a program they built themselves.
"""
import struct
import subprocess
import sys
import tempfile
from pathlib import Path


def without_checksum_and_padding(program):
    header = struct.unpack_from("<I", program, 0x3C)[0]
    # The optional header follows the 4-byte signature and the 20-byte file
    # header; its CheckSum is 64 bytes into it.
    checksum = header + 4 + 20 + 64
    return (program[:checksum] + b"\0\0\0\0" + program[checksum + 4:]).rstrip(b"\0")


def main(signed, unsigned):
    with tempfile.TemporaryDirectory() as folder:
        removed = Path(folder) / "removed.exe"
        done = subprocess.run(["osslsigncode", "remove-signature", "-in", signed, "-out", str(removed)],
                              capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"{signed}: osslsigncode could not take a signature off: {done.stdout}{done.stderr}")
        left = without_checksum_and_padding(removed.read_bytes())
    if left != without_checksum_and_padding(Path(unsigned).read_bytes()):
        sys.exit(f"{signed}: without its signature it is not {unsigned}")
    print(f"{signed}: without its signature, the unsigned program")


if __name__ == "__main__":
    main(*sys.argv[1:])
