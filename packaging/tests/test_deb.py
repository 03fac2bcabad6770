"""The Debian package: builds from the build tree, holds what a desktop install needs, passes
lintian without errors, and installs and removes cleanly in a throwaway root."""
import os
import subprocess
import tempfile
import unittest
from pathlib import Path

SOURCE = Path(os.environ.get("BREVANT_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD = Path(os.environ.get("BREVANT_BUILD_DIR", SOURCE / "build"))

EXPECTED = {
    "./usr/bin/brevant-desktop",
    "./usr/lib/brevant/brevant-desktop",
    "./usr/lib/brevant/Brevant",
    "./usr/share/applications/com.brevant.desktop.desktop",
    "./usr/share/mime/packages/brevant-vault.xml",
    "./usr/lib/udev/rules.d/70-brevant-ledger.rules",
    "./usr/share/doc/brevant-desktop/copyright",
    "./usr/share/doc/brevant-desktop/changelog.gz",
    "./usr/share/man/man1/brevant-desktop.1.gz",
} | {f"./usr/share/icons/hicolor/{s}x{s}/apps/com.brevant.desktop.png" for s in (16, 24, 32, 48, 64, 128, 256)}


def run(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw)


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        out = run("bash", str(SOURCE / "scripts/make-deb.sh"), "--build-dir", str(BUILD), "--out", cls.tmp.name)
        cls.deb = Path(out.stdout.strip().splitlines()[-1])

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_is_named_after_the_version_and_holds_the_desktop_install(self):
        version = run("sed", "-n", r"s/^project(Brevant VERSION \([0-9.]*\).*/\1/p", str(SOURCE / "CMakeLists.txt")).stdout.strip()
        self.assertEqual(self.deb.name, f"brevant-desktop_{version}_{run('dpkg', '--print-architecture').stdout.strip()}.deb")
        listing = run("dpkg-deb", "--contents", str(self.deb)).stdout.splitlines()
        paths = {line.split()[5] for line in listing if len(line.split()) >= 6}
        self.assertLessEqual(EXPECTED, paths)
        link = next(line for line in listing if "./usr/bin/brevant-desktop" in line)
        self.assertIn("-> ../lib/brevant/brevant-desktop", link)

    def test_dependencies_come_from_the_binaries(self):
        depends = run("dpkg-deb", "--field", str(self.deb), "Depends").stdout
        for library in ("libwebkit2gtk-4.1-0", "libsqlcipher1", "libsodium23", "libc6"):
            self.assertIn(library, depends)

    def test_lintian_finds_no_errors(self):
        report = subprocess.run(["lintian", str(self.deb)], capture_output=True, text=True)
        errors = [line for line in report.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], report.stdout)

    def test_desktop_entry_is_valid_and_opens_vaults(self):
        entry = SOURCE / "packaging/linux/com.brevant.desktop.desktop"
        run("desktop-file-validate", str(entry))
        text = entry.read_text()
        self.assertIn("Exec=brevant-desktop %f", text)
        self.assertIn("application/x-brevant-vault;", text)
        self.assertIn("application/vnd.sqlite3;", text)

    def test_mime_database_maps_secured_vaults(self):
        with tempfile.TemporaryDirectory() as mime:
            (Path(mime) / "packages").mkdir()
            (Path(mime) / "packages/brevant-vault.xml").write_bytes((SOURCE / "packaging/linux/brevant-vault.xml").read_bytes())
            run("update-mime-database", mime)
            self.assertIn("application/x-brevant-vault:*.brvdb", (Path(mime) / "globs2").read_text())

    def test_installs_and_removes_cleanly_in_a_throwaway_root(self):
        with tempfile.TemporaryDirectory() as root:
            for d in ("info", "updates", "triggers"):
                (Path(root) / "var/lib/dpkg" / d).mkdir(parents=True)
            (Path(root) / "var/lib/dpkg/status").touch()
            dpkg = ["dpkg", f"--root={root}", "--log=/dev/null"]
            run(*dpkg, "--force-depends", "-i", str(self.deb))
            self.assertTrue(os.access(Path(root) / "usr/lib/brevant/Brevant", os.X_OK))
            self.assertEqual(run(*dpkg, "-s", "brevant-desktop").stdout.count("Status: install ok installed"), 1)
            run(*dpkg, "-r", "brevant-desktop")
            left = [p for p in Path(root).rglob("*") if "var/lib/dpkg" not in str(p) and not p.is_dir()]
            self.assertEqual(left, [])


if __name__ == "__main__":
    unittest.main()
