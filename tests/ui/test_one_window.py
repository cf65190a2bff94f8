"""One window per launcher folder: later starts bring the open window to the front and end, a
killed window's folder opens again, and other folders and headless runs keep their own."""
import io
import os
import signal
import subprocess
import time
import unittest
import zipfile

from uiharness.case import WindowTestCase
from uiharness.launcher import BUILD_DIR, launcher_version
from uiharness.site import game_archive
from uiharness.x11 import Window

ALREADY_OPEN = "the launcher is already open in this folder: its window was brought to the front"


class OneWindow(WindowTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.url = cls.site.publish(game=cls.site.entry("1.4.0", game_archive()), channel="one-window")

    def start(self, folder, *arguments):
        process = folder.start(self.x, "--update-url=" + self.url, *arguments)
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
        return process

    def visible_windows(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Orvale Recomp$"],
                               env=self.x.env(), capture_output=True, text=True).stdout.split()
        return len(found)

    def test_later_starts_bring_the_open_window_to_the_front_and_end(self):
        folder = self.launcher_folder(installed_version="1.4.0", game_exe=True)
        first = self.start(folder)
        window = Window(self.x, process=first, output=folder.output)
        window.wait_for_line("Game files found.")
        cover = subprocess.Popen(["xmessage", "-geometry", "1280x800+0+0", "covering the launcher"],
                                 env=self.x.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (cover.kill(), cover.wait()))
        # Covered: what the X server holds where the launcher is, is the other window's.
        deadline = time.monotonic() + 20
        while window.capture().find_line("Game files found."):
            self.assertLess(time.monotonic(), deadline, "the cover never showed")
            time.sleep(0.3)

        # Two more at once, as from a double click on the menu entry and another.
        later = [self.start(folder), self.start(folder)]
        for process in later:
            self.assertEqual(process.wait(timeout=30), 0, folder.output())
        self.assertEqual(folder.log().count(ALREADY_OPEN), 2, folder.log())
        self.assertEqual(self.visible_windows(), 1)
        window.wait_for_line("Game files found.")
        self.assertIsNone(first.poll())

        # Another folder has a window of its own; a headless run here is not turned away.
        other = self.launcher_folder(installed_version="1.4.0", game_exe=True)
        elsewhere = self.start(other)
        deadline = time.monotonic() + 30
        while self.visible_windows() < 2 and elsewhere.poll() is None:
            self.assertLess(time.monotonic(), deadline, "no second window for another folder")
            time.sleep(0.2)
        self.assertEqual(self.visible_windows(), 2, other.output())
        check = subprocess.run(folder.command("--check", "--update-url=" + self.url), cwd=folder.path,
                               env=self.x.env(), capture_output=True, text=True, timeout=60)
        self.assertEqual(check.returncode, 0, check.stdout)
        self.assertNotIn("already open", check.stdout)
        window.close()
        self.assertEqual(first.wait(timeout=20), 0)
        Window(self.x, process=elsewhere, output=other.output).close()
        self.assertEqual(elsewhere.wait(timeout=20), 0)
        self.assertNotIn("already open", other.log())

    def test_a_killed_windows_folder_opens_again(self):
        folder = self.launcher_folder(installed_version="1.4.0", game_exe=True)
        first = self.start(folder)
        Window(self.x, process=first, output=folder.output).wait_for_line("Game files found.")
        os.kill(first.pid, signal.SIGKILL)
        first.wait()
        deadline = time.monotonic() + 10
        while self.visible_windows() and time.monotonic() < deadline:
            time.sleep(0.1)
        second = self.start(folder)
        window = Window(self.x, process=second, output=folder.output)
        window.wait_for_line("Game files found.")
        self.assertNotIn("already open", folder.log())
        window.close()
        self.assertEqual(second.wait(timeout=20), 0)


    def test_the_copy_a_self_update_starts_waits_for_the_old_window_and_says_what_it_became(self):
        # The launcher's own update: this build, zipped as a newer version's archive.
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
            info = zipfile.ZipInfo("Launcher")
            info.create_system = 3
            info.external_attr = 0o100755 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(os.path.join(BUILD_DIR, "Launcher"), "rb") as f:
                archive.writestr(info, f.read())
        url = self.site.publish(launcher=self.site.entry("1.0.9", buffer.getvalue()),
                                game=self.site.entry("1.4.0", game_archive()), channel="self-update")
        folder = self.launcher_folder(installed_version="1.4.0", game_exe=True)
        old = folder.start(self.x, "--update-url=" + url)
        self.addCleanup(lambda: old.poll() is None and (old.kill(), old.wait()))
        window = Window(self.x, process=old, output=folder.output)
        window.click_text("Update launcher", timeout=60)
        self.assertEqual(old.wait(timeout=120), 0, folder.output())
        # The new copy (no child of this test) opened its window once the old one had gone.
        window = Window(self.x, timeout=60)
        window.wait_for_line("The launcher was updated to version " + launcher_version(), timeout=60)
        self.assertNotIn("already open", folder.log())
        # It confirmed its start before it waited for the window: the old copy did not give up on it.
        self.assertNotIn("has not confirmed its start", folder.log())
        window.close()
        deadline = time.monotonic() + 30
        while self.visible_windows():
            self.assertLess(time.monotonic(), deadline, "the new copy's window did not close")
            time.sleep(0.2)

if __name__ == "__main__":
    unittest.main()
