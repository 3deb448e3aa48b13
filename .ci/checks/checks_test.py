#!/usr/bin/env python3
"""The checks of the downloads, each shown to pass on a good input and to
fail on a known-bad one, with a small fixture each:

- notices_complete.py on notices for a program linked with glibc's libc.a:
  complete ones pass; ones that name glibc's source package with another
  version, that leave out a licence text its copyright file points to, or
  that give one cut short after its first lines, fail;
- zip_contents.py on a zip as a Windows user gets it: one whose texts have
  CR LF line ends passes; one whose NOTICES.txt has LF alone, or CR LF in
  one line and LF in the others, fails;
- windows_imports.py on a small Windows program whose header asks for
  Windows 6.1, which the header check passes for Windows 7 SP1, and for
  6.2 (Windows 8), which fails there.

Run on Debian with libc6-dev and MinGW-w64's x86_64 compiler installed.
"""
import io
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile
from pathlib import Path

ci = Path(__file__).resolve().parent


def run_check(script, *arguments):
    return subprocess.run([sys.executable, str(ci / script), *arguments], capture_output=True, text=True)


def dpkg(*arguments):
    return subprocess.run(["dpkg-query", *arguments], capture_output=True, text=True, check=True).stdout


class notices_check(unittest.TestCase):
    """Notices for a program whose map names glibc's libc.a alone."""

    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp())
        libc = next(line for line in dpkg("--listfiles", "libc6-dev").splitlines() if line.endswith("/libc.a"))
        cls.map = cls.folder / "eintauchtiefe.map"
        cls.map.write_text(f"{libc}(printf.o)\n                              main.o (printf)\n")
        cls.source = dpkg("--show", "--showformat=${source:Package}", "libc6-dev")
        cls.version = dpkg("--show", "--showformat=${source:Version}", "libc6-dev")
        cls.copyright = Path("/usr/share/doc/libc6-dev/copyright").read_text()
        cls.licences = {name: Path(f"/usr/share/common-licenses/{name}").resolve().read_text()
                        for name in ("GPL-2", "LGPL-2.1")}

    def notices(self, version, licences):
        texts = "".join(f"\n==== The licence that the copyright files above call {name} ====\n\n{text}"
                        for name, text in licences.items())
        return ("Notices of the libraries in eintauchtiefe 1.0.0\n\n"
                "eintauchtiefe itself is under the MIT licence: see LICENSE.  Its complete source is\n"
                "eintauchtiefe-1.0.0.tar.gz.\n\n"
                f"- the GNU C Library (glibc)\n  Source: the Debian source package {self.source}, version {version}\n"
                f"\n==== The copyright file of\n     the GNU C Library\n====\n\n{self.copyright}{texts}")

    def verdict(self, notices):
        package = self.folder / "eintauchtiefe-1.0.0-linux-amd64.tar.gz"
        data = notices.encode()
        with tarfile.open(package, "w:gz") as archive:
            member = tarfile.TarInfo("eintauchtiefe-1.0.0-linux-amd64/share/doc/eintauchtiefe/NOTICES")
            member.size = len(data)
            archive.addfile(member, io.BytesIO(data))
        return run_check("notices_complete.py", str(self.map), str(package))

    def test_complete_notices_pass(self):
        result = self.verdict(self.notices(self.version, self.licences))
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_source_package_with_another_version_fails(self):
        result = self.verdict(self.notices(self.version + "1", self.licences))
        self.assertNotEqual(result.returncode, 0)
        self.assertIn(f"the source package {self.source} {self.version}", result.stderr)

    def test_licence_text_left_out_fails(self):
        result = self.verdict(self.notices(self.version, {"GPL-2": self.licences["GPL-2"]}))
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("LGPL-2.1, which the copyright file of libc6-dev names, is missing", result.stderr)


    def test_licence_text_cut_short_fails(self):
        first_lines = "".join(self.licences["LGPL-2.1"].splitlines(keepends=True)[:5])
        result = self.verdict(self.notices(self.version, {**self.licences, "LGPL-2.1": first_lines}))
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("LGPL-2.1, which the copyright file of libc6-dev names, is missing", result.stderr)


class zip_check(unittest.TestCase):
    """A zip with the four files of a Windows download."""

    name = "eintauchtiefe-1.0.0-windows-x64.zip"

    def verdict(self, notices):
        folder = Path(tempfile.mkdtemp())
        package = folder / self.name
        readme = "\ufeffeintauchtiefe\r\n\r\nAus " + self.name + " entpackt.\r\n"
        with zipfile.ZipFile(package, "w") as archive:
            archive.writestr("LICENSE.txt", "MIT\r\n")
            archive.writestr("LIESMICH.txt", readme.encode())
            archive.writestr("NOTICES.txt", notices)
            archive.writestr("eintauchtiefe.exe", b"MZ")
        return run_check("zip_contents.py", str(package))

    def test_texts_with_cr_lf_pass(self):
        result = self.verdict("Notices\r\n\r\nglibc\r\n")
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_notices_with_lf_alone_fail(self):
        result = self.verdict("Notices\n\nglibc\n")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("NOTICES.txt needs CR LF line ends", result.stderr)

    def test_notices_with_one_cr_lf_among_lf_fail(self):
        result = self.verdict("Notices\r\n\nglibc\n")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("NOTICES.txt needs CR LF line ends", result.stderr)


class imports_check(unittest.TestCase):
    """A program that imports what the release programs import, with the
    Windows version its header asks for set by the linker."""

    def program_asking_for(self, major, minor):
        folder = Path(tempfile.mkdtemp())
        source = folder / "main.cpp"
        source.write_text("int main() { return 0; }\n")
        program = folder / f"asks-for-{major}.{minor}.exe"
        version = f"{major},--minor-os-version,{minor},--major-subsystem-version,{major},--minor-subsystem-version,{minor}"
        subprocess.run(["x86_64-w64-mingw32-g++-posix", "-static", "-O2", str(source), "-o", str(program),
                        f"-Wl,--major-os-version,{version}"], check=True)
        return str(program)

    # Its imports may fault it too (the start-up code of a bare program
    # imports what the release programs do not), so the verdict on the
    # header is read from what the check says.
    def test_header_of_the_oldest_windows_passes(self):
        result = run_check("windows_imports.py", "7 SP1", self.program_asking_for(6, 1))
        self.assertIn("header asks for OS 6.1, subsystem 6.1", result.stdout)
        self.assertNotIn("its header asks for", result.stderr)

    def test_header_of_a_newer_minor_version_fails(self):
        result = run_check("windows_imports.py", "7 SP1", self.program_asking_for(6, 2))
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("its header asks for OSystem version (6, 2), newer than Windows 7 SP1", result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
