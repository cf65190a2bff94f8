"""--help and --version answer at once without a window, the network or a log; other unknown
options are ignored but logged once each."""
import os
import re
import shutil
import socket
import tempfile
import unittest

from tooling import BUILD, LAUNCHER, LOG_FILE, run


def built_version():
    with open(os.path.join(BUILD, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            if line.startswith("ORVALE_LAUNCHER_VERSION:"):
                return line.split("=", 1)[1].strip()
    raise AssertionError("no ORVALE_LAUNCHER_VERSION in the build's cache")


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="orvale-cli-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.launcher = os.path.join(self.folder, "Launcher")
        shutil.copy2(LAUNCHER, self.launcher)
        # No display at all: a run that tried to open its window would end with exit code 1.
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        # A server that counts connections; nothing may reach it.
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(8)
        self.server.setblocking(False)
        self.addCleanup(self.server.close)
        self.url = "--update-url=http://127.0.0.1:%d/orvale/updates/latest.json" % self.server.getsockname()[1]

    def assertNoConnection(self):
        with self.assertRaises(BlockingIOError):
            self.server.accept()

    def test_help_and_version_answer_alone(self):
        usage = run([self.launcher, "--help"], env=self.env)
        version = run([self.launcher, "--version"], env=self.env)
        self.assertEqual(version.returncode, 0, version.stdout)
        self.assertEqual(version.stdout, "Orvale Recomp launcher %s\nupdates not signed\n" % built_version())
        self.assertEqual(usage.returncode, 0, usage.stdout)
        self.assertTrue(usage.stdout.startswith("Usage: Launcher [OPTION]...\n"), usage.stdout)
        for option in ("--smoke-test", "--check", "--update ", "--updated", "--verify", "--repair", "--update-url=URL",
                       "--screenshot=FILE", "--tab=N", "--help", "--version"):
            self.assertIn(option, usage.stdout)
        self.assertRegex(usage.stdout, r"Exit codes: 0 .*; 1 .*; 2 .*; 3 .*\n.*; 4 .*; 5 .*; 6 .*\n.*; 7 .*\.\n")

    def test_they_win_over_every_run_and_touch_nothing(self):
        cases = [
            (["--check", self.url, "--help"], "Usage: "),
            (["--version", "--update", self.url], "Orvale Recomp launcher "),
            (["--screenshot=" + os.path.join(self.folder, "shot.bmp"), "--version"], "Orvale Recomp launcher "),
            (["--smoke-test", "--help", "--version"], "Usage: "),
            (["--check", self.url, "-h"], "Usage: "),
        ]
        for arguments, start in cases:
            with self.subTest(arguments=arguments):
                result = run([self.launcher] + arguments, env=self.env, timeout=20)
                self.assertEqual(result.returncode, 0, result.stdout)
                self.assertTrue(result.stdout.startswith(start), result.stdout)
                self.assertNotIn("OK (controllers=", result.stdout)
        self.assertNoConnection()
        self.assertEqual(sorted(os.listdir(self.folder)), ["Launcher"])  # no updates/, no log, no picture

    def test_unknown_options_are_logged_once_each(self):
        result = run([self.launcher, "--smoke-test", "--fullscreen", "-x", "--fullscreen", "--Check"], env=self.env)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn("OK (controllers=", result.stdout)
        with open(os.path.join(self.folder, LOG_FILE), encoding="utf-8") as log:
            ignored = re.findall(r"ignored unknown option (.*)$", log.read(), re.M)
        self.assertEqual(ignored, ["--fullscreen", "-x", "--Check"])
        self.assertEqual(len(re.findall(r"ignored unknown option", result.stdout)), 3)  # the echo of the log


if __name__ == "__main__":
    unittest.main()
