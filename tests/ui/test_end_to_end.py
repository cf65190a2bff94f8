"""The launcher in a visible window, driven with xdotool: install the game from a local server made
with the release tool, start it, and change a setting."""
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

from uiharness.case import WindowTestCase
from uiharness.launcher import GAME_VERSION_FILE, SETTINGS_FILE, layout_archive, toml_string
from uiharness.picture import ACTION, ACTION_HOVERED, MUTED, SUCCESS, WARNING, squash
from uiharness.site import STAND_IN_GAME, game_archive
from uiharness.x11 import Window

MAKE_RELEASE = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "make-release")
CHANGELOG = """# 1.5.0 (2026-12-01)
- The first build you can install from here
"""


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise TimeoutError(what)
        time.sleep(0.1)


def whole_line(picture, phrase):
    """The whole line of text that holds the phrase, not only the words that spell it."""
    wanted = squash(phrase)
    return next(line for line in picture.lines() if wanted in squash(line.text))


class EndToEnd(WindowTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        with tempfile.TemporaryDirectory() as scratch:
            build = os.path.join(scratch, "game")
            os.makedirs(build)
            with open(os.path.join(build, "orvale"), "wb") as f:
                f.write(STAND_IN_GAME)
            os.chmod(os.path.join(build, "orvale"), 0o755)
            with open(os.path.join(build, "data1.pak"), "wb") as f:
                f.write(os.urandom(1048576))  # does not compress: the download takes a while
            changelog = os.path.join(scratch, "changelog.txt")
            with open(changelog, "w") as f:
                f.write(CHANGELOG)
            published = os.path.join(cls.site.folder, "orvale", "release")
            # Archives come through the trickling location, so the progress bar is there to see.
            subprocess.run([sys.executable, MAKE_RELEASE, "--out", published,
                            "--base-url", cls.site.base + "slow/orvale/release",
                            "--game", build, "--game-version", "1.5.0", "--changelog", changelog],
                           check=True, stdout=subprocess.DEVNULL)
        cls.url = cls.site.channel_url("release")

    def start(self, folder, url=None, *arguments):
        process = folder.start(self.x, "--update-url=" + (url or self.url), *arguments)
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
        return process, Window(self.x, process=process, output=folder.output)

    def test_install_then_play_starts_the_game_and_closes_the_launcher(self):
        folder = self.launcher_folder()
        process, window = self.start(folder)
        window.wait_for_line("Downloads the game (1.0 MB).")
        window.click_text("Install")
        picture, line = window.wait_for_line(" of 1.0 MB")
        # A first install says so; "Updating" is for a game already there.
        self.assertLine(picture, "Installing")
        self.assertLineColour(picture, line.text, MUTED)
        picture, line = window.wait_for_line("The game is up to date.", timeout=60)
        self.assertLineColour(picture, "The game is up to date.", SUCCESS)
        self.assertLine(picture, "Game 1.5.0")
        # Play is enabled; the pointer still rests where Install was, so it may show hovered.
        self.assertTrue(picture.exact_bounds(ACTION) or picture.exact_bounds(ACTION_HOVERED))
        self.assertEqual(folder.read(GAME_VERSION_FILE), b"1.5.0\n")

        window.click_text("Play")
        self.assertEqual(process.wait(timeout=20), 0)
        record = "game-started.txt"
        wait_for(lambda: folder.exists(record) and folder.read(record).count(b"\n") >= 3, 10,
                 "the stand-in game never ran")
        started = folder.read(record).decode().splitlines()
        self.assertEqual(started, [os.path.realpath(folder.path),
                                   "--app.config_file=" + os.path.join(folder.path, SETTINGS_FILE),
                                   "--title.game_root=" + folder.game_root])

    def test_verify_finds_a_damaged_file_and_repair_puts_it_right(self):
        folder = self.launcher_folder()
        process, window = self.start(folder)
        window.click_text("Install")
        window.wait_for_line("The game is up to date.", timeout=60)
        original = folder.read("data1.pak")
        folder.write("data1.pak", b"damaged" + original[7:])
        window.click_text("Settings")
        window.click_text("Verify game files")
        picture, _ = window.wait_for_line("1 game file is missing or damaged.", timeout=30)
        self.assertLineColour(picture, "1 game file is missing or damaged.", WARNING)
        self.assertIn("damaged: data1.pak", folder.log())
        window.click_text("Repair")
        window.click_text("Play")
        window.wait_for_line("The game is up to date.", timeout=60)
        self.assertEqual(folder.read("data1.pak"), original)
        window.click_text("Settings")
        window.click_text("Verify game files")
        picture, _ = window.wait_for_line("All 2 game files are intact.", timeout=30)
        self.assertLineColour(picture, "All 2 game files are intact.", MUTED)
        self.assertNoLine(picture, "Repair")
        window.close()
        self.assertEqual(process.wait(timeout=20), 0)

    def test_failed_install_warns_and_a_new_attempt_clears_the_warning_at_once(self):
        damaged = self.site.entry("1.5.0", game_archive(filler=512 * 1024), slow=True)
        damaged["sha256"] = "f" * 64
        url = self.site.publish(game=damaged, channel="damaged")
        folder = self.launcher_folder()
        process, window = self.start(folder, url)
        window.click_text("Install")
        picture, _ = window.wait_for_line("The download was damaged. Try again.", timeout=60)
        self.assertLineColour(picture, "The download was damaged. Try again.", WARNING)
        self.assertLine(picture, "Install")
        window.click_text("Install")
        picture, _ = window.wait_for_line("Installing")
        self.assertNoLine(picture, "The download was damaged. Try again.")
        # The same damage a second time is no bad luck: the sentence says where the fault seems to be.
        picture, _ = window.wait_for_line("the server seems to be sending a damaged file", timeout=60)
        self.assertNoLine(picture, "The download was damaged. Try again.")
        window.close()
        self.assertEqual(process.wait(timeout=60), 0)
        self.assertFalse(folder.exists("orvale"))

    def test_settings_tab_rewrites_only_the_changed_value(self):
        folder = self.launcher_folder(installed_version="1.5.0", game_exe=True, settings="")
        original = ("# The game's own settings; the launcher edits a few of them.\n"
                    "[title]\ngame_root = %s\n\n"
                    "[ui]\nlanguage = \"en\"   # kept as it is\nfullscreen = true # windowed when false\n"
                    "[gpu]\nvsync = true\nresolution_scale = 2\n"
                    "[apu]\ngain = 0.80\n" % toml_string(folder.game_root)).encode()
        folder.write(SETTINGS_FILE, original)
        archive = game_archive()
        url = self.site.publish(game=self.site.entry("1.5.0", archive), channel="settings")
        # Without a screenshot path the tab option counts for nothing: the window opens on Play.
        process, window = self.start(folder, url, "--tab=2")
        window.wait_for_line("Game files found.")
        window.click_text("Settings")
        window.click_text("Fullscreen")
        wait_for(lambda: folder.read(SETTINGS_FILE) != original, 10, "the settings file never changed")
        self.assertEqual(folder.read(SETTINGS_FILE),
                         original.replace(b"fullscreen = true #", b"fullscreen = false #"))

        window.click_text("Check for updates")
        picture, _ = window.wait_for_line("Everything is up to date.")
        self.assertLineColour(picture, "Everything is up to date.", MUTED)
        # A second press answers for the new check, not with the answer already on screen.
        self.site.publish(game=self.site.entry("1.6.0", archive), channel="settings")
        window.click_text("Check for updates")
        picture, _ = window.wait_for_line("There's an update. See the Play tab.")
        self.assertNoLine(picture, "Everything is up to date.")

        # Coming back to the tab shows what was written to the file meanwhile.
        window.click_text("Play")
        window.wait_for_line("Game files found.")
        folder.write(SETTINGS_FILE, folder.read(SETTINGS_FILE).replace(b"gain = 0.80", b"gain = 0.30"))
        window.click_text("Settings")
        picture, _ = window.wait_for_line("Volume")
        self.assertVolume(picture, 30)

        window.close()
        self.assertEqual(process.wait(timeout=20), 0)

    def test_volume_holds_typed_values_in_range_and_a_drag_writes_a_few_times(self):
        folder = self.launcher_folder(installed_version="1.5.0", game_exe=True)
        url = self.site.publish(game=self.site.entry("1.5.0", game_archive()), channel="volume")
        process, window = self.start(folder, url)
        window.wait_for_line("Game files found.")
        window.click_text("Settings")
        _, label = window.wait_for_line("Volume")
        y = label.box.centre[1]
        # Ctrl+click turns the slider into a text field; 250 is more than it goes to.
        window.move_to(100, y)
        window.xdotool("keydown", "ctrl", "click", "1", "keyup", "ctrl")
        time.sleep(0.3)
        window.xdotool("key", "ctrl+a")
        window.xdotool("type", "250")
        window.xdotool("key", "Return")
        wait_for(lambda: b"gain = 1.00" in folder.read(SETTINGS_FILE), 10,
                 "typed 250 never stored as 1.00:\n" + folder.read(SETTINGS_FILE).decode())
        self.assertNotIn(b"gain = 2.50", folder.read(SETTINGS_FILE))
        window.move_to(600, 60)  # a hovered slider has another face, which OCR reads as ink
        time.sleep(0.3)
        self.assertVolume(window.capture(), 100)

        # A drag across the slider for about two seconds: every save replaces the file, so each
        # write shows as a new inode. Four a second at most, and the last value once let go.
        settings = os.path.join(folder.path, SETTINGS_FILE)
        seen = set()
        window.move_to(label.box.left - 16, y)
        window.xdotool("mousedown", "1")
        start = time.monotonic()
        for step in range(40):
            window.move_to(label.box.left - 16 - 6 * step, y)
            deadline = time.monotonic() + 0.05
            while time.monotonic() < deadline:
                seen.add(os.stat(settings).st_ino)
                time.sleep(0.002)
        window.move_to(40, y)
        dragged = time.monotonic() - start
        window.xdotool("mouseup", "1")
        wait_for(lambda: b"gain = 0.0" in folder.read(SETTINGS_FILE), 10,
                 "the last value was not written when let go:\n" + folder.read(SETTINGS_FILE).decode())
        self.assertLessEqual(len(seen), 1 + 4 * dragged + 2, "%d writes in %.1f s" % (len(seen), dragged))
        window.close()
        self.assertEqual(process.wait(timeout=20), 0)


    def test_a_download_shows_its_share_speed_and_time_left_and_pauses_resumes_and_cancels(self):
        # Three megabytes through the trickling location: about twelve seconds, time to watch.
        archive = game_archive(filler=3 * 1048576)
        url = self.site.publish(game=self.site.entry("1.5.0", archive, slow=True), channel="watched")
        folder = self.launcher_folder()
        process, window = self.start(folder, url)
        window.click_text("Install")
        # No time left in the first seconds: only the share, the sizes and the speed.
        picture, _ = window.wait_for_line("Downloading")
        line = whole_line(picture, "Downloading")
        self.assertRegex(line.text, r"Downloading . [0-9]+ ?% . [0-9.]+ MB of 3\.0 MB")
        self.assertNotIn("left", line.text)
        self.assertLine(picture, "Installing")
        self.assertLine(picture, "Pause")
        self.assertLine(picture, "Cancel")
        picture, _ = window.wait_for_line(" left", timeout=30)
        line = whole_line(picture, " left")
        # OCR reads the middle dots as hyphens or colons, and "8 s" now and then as "85".
        self.assertRegex(line.text, r"[0-9]+ ?% .{1,3}[0-9.]+ MB of 3\.0 MB.{1,3}[0-9.]+ [KM]B/s.{1,3}(about )?[0-9][0-9 a-z]* left")

        window.click_text("Pause")
        picture, line = window.wait_for_line("Paused")
        self.assertLine(picture, "Resume")
        partial = os.path.join(folder.path, layout_archive("game", "1.5.0"))
        kept = os.path.getsize(partial)
        time.sleep(1)
        self.assertEqual(os.path.getsize(partial), kept, "a paused download went on")
        self.assertIn("download stopped by the player", folder.log())

        window.click_text("Resume")
        window.wait_for_line("Downloading")
        self.assertIn("resuming download at %d bytes" % kept, folder.log())
        window.click_text("Cancel")
        picture, _ = window.wait_for_line("Download cancelled.")
        self.assertLine(picture, "Install")
        self.assertTrue(os.path.getsize(partial) >= kept)

        # Install again continues the cancelled download and finishes it.
        window.click_text("Install")
        window.wait_for_line("The game is up to date.", timeout=60)
        self.assertEqual(len(re.findall("resuming download at ", folder.log())), 2, folder.log())
        window.close()
        self.assertEqual(process.wait(timeout=20), 0)

    def test_the_launchers_update_is_named_and_sized_before_it_starts_and_can_be_put_off(self):
        launcher = self.site.entry("1.0.9", b"not downloaded in this test" * 8000)
        url = self.site.publish(launcher=launcher, game=self.site.entry("1.5.0", game_archive()), channel="offer")
        folder = self.launcher_folder(installed_version="1.5.0", game_exe=True)
        process, window = self.start(folder, url)
        picture, _ = window.wait_for_line("Launcher 1.0.9 is out (0.2 MB). It updates itself, then opens again.")
        self.assertLine(picture, "Update launcher")
        self.assertNotIn("installing launcher", folder.log())
        window.click_text("Not now")
        picture, _ = window.wait_for_line("Game files found.")
        wait_for(lambda: "launcher update put off for this run" in folder.log(), 10, "not put off")
        picture = window.capture()
        self.assertNoLine(picture, "Update launcher")
        self.assertLine(picture, "Play")
        # Asking the server again does not bring the offer back in this run.
        window.click_text("Settings")
        window.click_text("Check for updates")
        window.wait_for_line("There's an update. See the Play tab.")
        window.click_text("Play")
        picture, _ = window.wait_for_line("Game files found.")
        self.assertNoLine(picture, "Update launcher")
        self.assertNotIn("installing launcher", folder.log())
        window.close()
        self.assertEqual(process.wait(timeout=20), 0)

    def test_the_volume_slider_reached_with_tab_moves_by_five_with_the_arrows(self):
        folder = self.launcher_folder(installed_version="1.5.0", game_exe=True)
        folder.write(SETTINGS_FILE, folder.read(SETTINGS_FILE) + b"[apu]\ngain = 0.80\n")
        url = self.site.publish(game=self.site.entry("1.5.0", game_archive()), channel="keys")
        process, window = self.start(folder, url)
        window.wait_for_line("Game files found.")
        window.click_text("Settings")
        window.wait_for_line("Volume")
        window.move_to(600, 60)  # away from every control
        # Tab from control to control (the tab bar, Fullscreen, VSync, ...) until Right moves the volume.
        for _ in range(8):
            window.xdotool("key", "Tab")
            time.sleep(0.3)
            window.xdotool("key", "Right")
            time.sleep(0.5)
            if b"gain = 0.80" not in folder.read(SETTINGS_FILE):
                break
        self.assertIn(b"gain = 0.85", folder.read(SETTINGS_FILE))
        window.xdotool("key", "Right")
        wait_for(lambda: b"gain = 0.90" in folder.read(SETTINGS_FILE), 10,
                 "a second step right did not store 0.90:\n" + folder.read(SETTINGS_FILE).decode())
        window.xdotool("key", "Left")
        wait_for(lambda: b"gain = 0.85" in folder.read(SETTINGS_FILE), 10,
                 "a step left did not store 0.85:\n" + folder.read(SETTINGS_FILE).decode())
        window.close()
        self.assertEqual(process.wait(timeout=20), 0)

    def test_a_failed_settings_save_is_told_on_the_settings_tab(self):
        folder = self.launcher_folder(installed_version="1.5.0", game_exe=True)
        # A top-level "ui" that is a number: no fullscreen key can go under it without breaking the file.
        original = b"ui = 5\n" + folder.read(SETTINGS_FILE)
        folder.write(SETTINGS_FILE, original)
        url = self.site.publish(game=self.site.entry("1.5.0", game_archive()), channel="unsavable")
        process, window = self.start(folder, url)
        window.wait_for_line("Game files found.")
        window.click_text("Settings")
        window.click_text("Fullscreen")
        sentence = "Could not save settings: the settings file is written in a way the launcher cannot change safely."
        picture, _ = window.wait_for_line(sentence)
        self.assertLineColour(picture, sentence, WARNING)
        self.assertEqual(folder.read(SETTINGS_FILE), original)
        window.click_text("Play")
        picture, _ = window.wait_for_line("Game files found.")
        self.assertNoLine(picture, "Could not save settings")
        window.close()
        self.assertEqual(process.wait(timeout=20), 0)

if __name__ == "__main__":
    unittest.main()
