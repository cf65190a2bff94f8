"""The desktop entry and icon, and `cmake --install`: a runnable launcher folder under P/lib, the
entry and icons under P/share, and a window whose class is the entry's StartupWMClass."""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from tooling import APP_ID, BUILD, LOG_FILE, run

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "ui"))
from uiharness.x11 import Xvfb  # noqa: E402


def entry_fields(path):
    with open(path, encoding="utf-8") as entry:
        return dict(line.rstrip("\n").split("=", 1) for line in entry if "=" in line)


def exec_program(value):
    """The program of an Exec value, unescaped and unquoted by the desktop entry rules."""
    text = re.sub(r"\\(.)", lambda m: {"s": " ", "n": "\n", "t": "\t", "r": "\r"}.get(m.group(1), m.group(1)), value)
    if not text.startswith('"'):
        return text.split(" ")[0]
    program, i = "", 1
    while text[i] != '"':
        if text[i] == "\\":
            i += 1
        program += text[i]
        i += 1
    return program.replace("%%", "%")


def png_size(path):
    with open(path, "rb") as picture:
        head = picture.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", "not a PNG"
    return struct.unpack(">II", head[16:24])


def smoke_line():
    result = run([os.path.join(BUILD, "Launcher"), "--version"])
    return result.stdout.splitlines()[0] + " OK (controllers=0, game_files=0)"


class DesktopInstall(unittest.TestCase):
    def assertValidEntry(self, path):
        result = run(["desktop-file-validate", path])
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertNotIn("error", result.stdout.lower(), result.stdout)
        fields = entry_fields(path)
        self.assertEqual(fields["Icon"], APP_ID)
        self.assertEqual(fields["StartupWMClass"], APP_ID)
        return fields

    def test_build_folder_entry_and_icon(self):
        fields = self.assertValidEntry(os.path.join(BUILD, "desktop", APP_ID + ".desktop"))
        self.assertEqual(exec_program(fields["Exec"]), os.path.join(BUILD, "Launcher"))
        self.assertEqual(png_size(os.path.join(BUILD, "desktop", APP_ID + ".png")), (256, 256))

    def test_installed_folder_runs_and_its_window_matches_the_entry(self):
        top = tempfile.mkdtemp(prefix="orvale-install-")
        self.addCleanup(shutil.rmtree, top, True)
        # Blanks, a dollar sign and a percent sign in the prefix: the entry's Exec must quote them.
        prefix = os.path.join(top, "a prefix $HOME 100%")
        result = run(["cmake", "--install", BUILD, "--prefix", prefix])
        self.assertEqual(result.returncode, 0, result.stdout)
        launcher = os.path.join(prefix, "lib", "orvale-recomp", "Launcher")
        self.assertTrue(os.access(launcher, os.X_OK), result.stdout)
        self.assertEqual(sorted(os.listdir(os.path.dirname(launcher))), ["Launcher"])
        self.assertEqual(png_size(os.path.join(prefix, "share/icons/hicolor/256x256/apps", APP_ID + ".png")), (256, 256))
        self.assertTrue(os.path.isfile(os.path.join(prefix, "share/icons/hicolor/scalable/apps", APP_ID + ".svg")))
        fields = self.assertValidEntry(os.path.join(prefix, "share", "applications", APP_ID + ".desktop"))
        self.assertEqual(exec_program(fields["Exec"]), launcher)

        # Started through the link in bin/, it still keeps its files beside the real executable.
        smoke = run([os.path.join(prefix, "bin", "orvale-recomp"), "--smoke-test"])
        self.assertEqual((smoke.returncode, smoke.stdout.strip()), (0, smoke_line()))
        self.assertTrue(os.path.isfile(os.path.join(prefix, "lib", "orvale-recomp", LOG_FILE)))

        x = Xvfb()
        self.addCleanup(x.close)
        # A refused local port: the window's first check never leaves the machine.
        window = subprocess.Popen([launcher, "--update-url=http://127.0.0.1:1/latest.json"], env=x.env(),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(window.wait)
        self.addCleanup(window.kill)
        found = ""
        deadline = time.monotonic() + 30
        while not found and window.poll() is None and time.monotonic() < deadline:
            found = run(["xdotool", "search", "--pid", str(window.pid), "--name", "Orvale Recomp"], env=x.env()).stdout
            time.sleep(0.2)
        self.assertTrue(found.strip(), "no window (launcher exit %s)" % window.poll())
        wm_class = run(["xprop", "-id", found.split()[0], "WM_CLASS"], env=x.env()).stdout
        self.assertRegex(wm_class, r'WM_CLASS\(STRING\) = "[^"]*", "%s"' % re.escape(fields["StartupWMClass"]))


if __name__ == "__main__":
    unittest.main()
