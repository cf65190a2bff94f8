"""scripts/package.sh: the published launcher folder holds the stripped Release launcher alone, built
with the update key it is given, and that launcher runs (natively, and under Wine for the Windows
one) and is one tools/make-release --sign publishes."""
import os
import shutil
import subprocess
import tempfile
import unittest

from tooling import BUILD, SOURCE, run

KEYS = os.path.join(SOURCE, "tests", "update", "keys")
KEY_LINE = "update key DB41B8B78B233FB2\n"  # the id of tests/update/keys/test-update.pub


def version_line():
    return run([os.path.join(BUILD, "Launcher"), "--version"]).stdout.splitlines(keepends=True)[0]


def has_symbols(path):
    sections = run(["objdump", "-h", path]).stdout + run(["objdump", "-t", path]).stdout
    return ".debug_info" in sections or "no symbols" not in sections


class Package(unittest.TestCase):
    def package(self, *arguments, env=None):
        work = tempfile.mkdtemp(prefix="orvale-package-")
        self.addCleanup(shutil.rmtree, work, True)
        out = os.path.join(work, "published")
        base = {k: v for k, v in os.environ.items() if k != "ORVALE_UPDATE_PUBLIC_KEY"}
        env = dict(base, ORVALE_PACKAGE_BUILD_DIR=os.path.join(work, "build"), ORVALE_SKIP_SETUP="1", **(env or {}))
        result = run([os.path.join(SOURCE, "scripts", "package.sh"), *arguments, out], env=env, timeout=1200)
        self.assertEqual(result.returncode, 0, result.stdout[-4000:])
        self.assertIn("package: it checks update signatures (1 key(s))", result.stdout)
        return out

    def signed_release_accepts(self, folder):
        """make-release --sign with the key the launcher was packaged with publishes it."""
        site = tempfile.mkdtemp(prefix="orvale-package-site-")
        self.addCleanup(shutil.rmtree, site, True)
        version = version_line().split()[-1]
        result = run(["python3", os.path.join(SOURCE, "tools", "make-release"), "--devtool",
                      os.path.join(BUILD, "orvale-devtool"), "--out", site, "--base-url", "http://127.0.0.1:1/u",
                      "--launcher", folder, "--launcher-version", version, "--sign",
                      os.path.join(KEYS, "test-update.key")], timeout=300)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertNotIn("warning", result.stdout)

    def test_linux_folder(self):
        out = self.package("--update-key", os.path.join(KEYS, "test-update.pub"))
        self.assertEqual(os.listdir(out), ["Launcher"])
        launcher = os.path.join(out, "Launcher")
        self.assertFalse(has_symbols(launcher), run(["objdump", "-h", launcher]).stdout)
        self.assertLess(os.path.getsize(launcher), os.path.getsize(os.path.join(BUILD, "Launcher")) / 2)
        self.assertEqual(run([launcher, "--version"]).stdout, version_line() + KEY_LINE)
        smoke = run([launcher, "--smoke-test"])
        self.assertEqual(smoke.returncode, 0, smoke.stdout)
        self.assertIn(" OK (controllers=", smoke.stdout)
        self.signed_release_accepts(out)

    def test_windows_folder(self):
        if os.environ.get("ORVALE_WINDOWS") == "0" or not shutil.which("x86_64-w64-mingw32-g++-posix"):
            self.skipTest("no Windows tool chain (ORVALE_WINDOWS=0)")
        with open(os.path.join(KEYS, "test-update.pub")) as pub:
            key = pub.read().splitlines()[1]
        out = self.package("--windows", env={"ORVALE_UPDATE_PUBLIC_KEY": key})
        self.assertEqual(os.listdir(out), ["Launcher.exe"])
        launcher = os.path.join(out, "Launcher.exe")
        self.assertIn("PE32+ executable", run(["file", launcher]).stdout)
        self.assertFalse(has_symbols(launcher), run(["objdump", "-h", launcher]).stdout)
        wine = shutil.which("wine64") or "/usr/lib/wine/wine64"
        prefix = tempfile.mkdtemp(prefix="orvale-package-wine-")
        env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        env.pop("DISPLAY", None)
        try:
            # Wine's own notes on making the prefix go to the error stream; the version lines are the output.
            result = subprocess.run([wine, launcher, "--version"], env=env, timeout=300, stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, text=True)
        finally:
            wineserver = shutil.which("wineserver") or "/usr/lib/wine/wineserver"
            subprocess.run([wineserver, "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            shutil.rmtree(prefix, True)
        self.assertEqual(result.stdout.replace("\r", ""), version_line() + KEY_LINE)
        # Read from its stamp, since it does not run here.
        self.signed_release_accepts(out)


if __name__ == "__main__":
    unittest.main()
