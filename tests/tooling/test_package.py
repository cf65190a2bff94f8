"""scripts/package.sh: the published launcher folder holds the stripped Release launcher alone, and
that launcher runs (natively, and under Wine for the Windows one)."""
import os
import shutil
import subprocess
import tempfile
import unittest

from tooling import BUILD, SOURCE, run


def version_line():
    return run([os.path.join(BUILD, "Launcher"), "--version"]).stdout


def has_symbols(path):
    sections = run(["objdump", "-h", path]).stdout + run(["objdump", "-t", path]).stdout
    return ".debug_info" in sections or "no symbols" not in sections


class Package(unittest.TestCase):
    def package(self, *arguments):
        work = tempfile.mkdtemp(prefix="orvale-package-")
        self.addCleanup(shutil.rmtree, work, True)
        out = os.path.join(work, "published")
        env = dict(os.environ, ORVALE_PACKAGE_BUILD_DIR=os.path.join(work, "build"), ORVALE_SKIP_SETUP="1")
        result = run([os.path.join(SOURCE, "scripts", "package.sh"), *arguments, out], env=env, timeout=1200)
        self.assertEqual(result.returncode, 0, result.stdout[-4000:])
        return out

    def test_linux_folder(self):
        out = self.package()
        self.assertEqual(os.listdir(out), ["Launcher"])
        launcher = os.path.join(out, "Launcher")
        self.assertFalse(has_symbols(launcher), run(["objdump", "-h", launcher]).stdout)
        self.assertLess(os.path.getsize(launcher), os.path.getsize(os.path.join(BUILD, "Launcher")) / 2)
        self.assertEqual(run([launcher, "--version"]).stdout, version_line())
        smoke = run([launcher, "--smoke-test"])
        self.assertEqual(smoke.returncode, 0, smoke.stdout)
        self.assertIn(" OK (controllers=", smoke.stdout)

    def test_windows_folder(self):
        if os.environ.get("ORVALE_WINDOWS") == "0" or not shutil.which("x86_64-w64-mingw32-g++-posix"):
            self.skipTest("no Windows tool chain (ORVALE_WINDOWS=0)")
        out = self.package("--windows")
        self.assertEqual(os.listdir(out), ["Launcher.exe"])
        launcher = os.path.join(out, "Launcher.exe")
        self.assertIn("PE32+ executable", run(["file", launcher]).stdout)
        self.assertFalse(has_symbols(launcher), run(["objdump", "-h", launcher]).stdout)
        wine = shutil.which("wine64") or "/usr/lib/wine/wine64"
        prefix = tempfile.mkdtemp(prefix="orvale-package-wine-")
        env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        env.pop("DISPLAY", None)
        try:
            # Wine's own notes on making the prefix go to the error stream; the version line is the output.
            result = subprocess.run([wine, launcher, "--version"], env=env, timeout=300, stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, text=True)
        finally:
            wineserver = shutil.which("wineserver") or "/usr/lib/wine/wineserver"
            subprocess.run([wineserver, "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            shutil.rmtree(prefix, True)
        self.assertEqual(result.stdout.replace("\r", ""), version_line())


if __name__ == "__main__":
    unittest.main()
