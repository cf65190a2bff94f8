"""Screenshot runs of the Play tab in the states a player meets."""
import os
import time
import unittest

from uiharness.case import WindowTestCase
from uiharness.launcher import GAME_VERSION_FILE, LAST_CHECK_FILE, launcher_version
from uiharness.picture import ACTION, ACTION_DISABLED, BACKGROUND, MUTED, SUCCESS, WARNING
from uiharness.site import game_archive
from uiharness.x11 import Window

MiB = 1048576
PLAY = 0


class PlayTab(WindowTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        archive = game_archive()
        cls.current = cls.site.publish(game=cls.site.entry("1.4.0", archive, bytes=3 * MiB),
                                       channel="current")
        cls.newer = cls.site.publish(game=cls.site.entry("1.5.0", archive, bytes=3 * MiB + 1),
                                     channel="newer")

    def assertControllerLine(self, picture):
        line = self.assertLineColour(picture, "No controller connected. Keyboard works too.", MUTED)
        # Drawn 44 pixels above the bottom of the 540-pixel panel.
        self.assertLessEqual(abs(line.box.top - (540 - 44)), 6, line)

    def test_installed_game_with_good_files_offers_play(self):
        folder = self.launcher_folder(installed_version="1.4.0", game_exe=True)
        picture = folder.screenshot(self.x, self.current, PLAY)
        self.assertEqual(picture.pixel(3, 3), BACKGROUND)
        self.assertEqual(picture.pixel(816, 300), BACKGROUND)
        self.assertLine(picture, "Orvale Recomp")
        self.assertLineColour(picture, "Launcher " + launcher_version(), MUTED)
        self.assertLine(picture, "Game 1.4.0")
        self.assertLineColour(picture, "Game files", MUTED)
        # The temporary folder's random letters are OCR's to misread; the rest of the path is not.
        shown = self.assertLine(picture, "/console game")
        self.assertTrue(shown.text.startswith("/"), shown.text)
        self.assertLineColour(picture, "Game files found.", SUCCESS)
        self.assertLine(picture, "Change folder")
        self.assertActionButton(picture, ACTION)
        self.assertLine(picture, "Play")
        self.assertNoLine(picture, "Choose your game files first.")
        self.assertControllerLine(picture)

    def test_no_game_files_disables_play(self):
        folder = self.launcher_folder(with_game_files=False, installed_version="1.4.0", game_exe=True)
        picture = folder.screenshot(self.x, self.current, PLAY)
        self.assertLine(picture, "No folder chosen")
        self.assertLineColour(picture, "Choose the folder with your Orvale Xbox 360 game files.", WARNING)
        self.assertLine(picture, "Choose folder")
        self.assertActionButton(picture, ACTION_DISABLED)
        self.assertEqual(picture.count_near(ACTION, tolerance=2), 0)
        self.assertLineColour(picture, "Choose your game files first.", MUTED)

    def test_not_installed_and_check_failed_shows_the_error(self):
        folder = self.launcher_folder()
        picture = folder.screenshot(self.x, self.site.unreachable_url, PLAY)
        version = self.assertLine(picture, "Launcher " + launcher_version())
        self.assertNotIn("Game", version.text)
        self.assertActionButton(picture, ACTION_DISABLED)
        self.assertLine(picture, "Install")
        self.assertLineColour(picture, "Could not reach the update server.", WARNING)
        self.assertLine(picture, "Retry")
        # No check ever succeeded here: there is no time to tell.
        self.assertNoLine(picture, "Last successful check")

    def test_an_installed_game_offline_says_so_with_retry_and_the_last_good_check(self):
        folder = self.launcher_folder(installed_version="1.4.0", game_exe=True)
        then = time.mktime((2027, 1, 2, 20, 14, 0, 0, 0, -1))
        folder.write(LAST_CHECK_FILE, b"%d\n" % then)
        picture = folder.screenshot(self.x, self.site.unreachable_url, PLAY)
        self.assertActionButton(picture, ACTION)
        self.assertLine(picture, "Play")
        self.assertLineColour(picture, "Could not reach the update server.", WARNING)
        self.assertLine(picture, "Retry")
        self.assertLineColour(picture, "Last successful check: 2 Jan 2027 at 20:14.", MUTED)
        self.assertControllerLine(picture)

    def test_retry_checks_again_and_a_good_answer_clears_the_failure(self):
        channel = "retry-%d" % os.getpid()
        url = self.site.channel_url(channel)  # nothing published there yet: the server answers 404
        folder = self.launcher_folder()
        process = folder.start(self.x, "--update-url=" + url)
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
        window = Window(self.x, process=process, output=folder.output)
        window.wait_for_line("The update server answered with an error")
        self.site.publish(game=self.site.entry("1.4.0", game_archive(), bytes=209715), channel=channel)
        window.click_text("Retry")
        picture, _ = window.wait_for_line("Downloads the game (0.2 MB).")
        self.assertNoLine(picture, "The update server answered with an error")
        self.assertNoLine(picture, "Retry")
        self.assertActionButton(picture, ACTION)
        window.close()
        self.assertEqual(process.wait(timeout=20), 0)
        # The good answer is remembered for a later start that finds no server.
        self.assertRegex(folder.read(LAST_CHECK_FILE).decode(), r"^[0-9]+\n$")

    def test_not_installed_with_a_download_offers_install(self):
        folder = self.launcher_folder()
        picture = folder.screenshot(self.x, self.newer, PLAY)
        self.assertActionButton(picture, ACTION)
        self.assertLine(picture, "Install")
        self.assertLineColour(picture, "Downloads the game (3.0 MB).", MUTED)

    def test_newer_game_offers_update_and_play_without_updating(self):
        folder = self.launcher_folder(installed_version="1.4.0", game_exe=True)
        picture = folder.screenshot(self.x, self.newer, PLAY)
        self.assertActionButton(picture, ACTION)
        self.assertLine(picture, "Update")
        self.assertLineColour(picture, "Version 1.5.0 is out (3.0 MB). See What's new.", MUTED)
        self.assertLineColour(picture, "Play without updating", SUCCESS)

    def test_a_required_update_starts_by_itself(self):
        entry = self.site.entry("1.5.0", game_archive())
        entry["required_below"] = "1.5.0"
        url = self.site.publish(game=entry, channel="required")
        folder = self.launcher_folder(installed_version="1.4.0", game_exe=True)
        process = folder.start(self.x, "--update-url=" + url)
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
        window = Window(self.x, process=process, output=folder.output)
        window.wait_for_line("The game is up to date.")
        self.assertEqual(folder.read(GAME_VERSION_FILE), b"1.5.0\n")
        window.close()
        self.assertEqual(process.wait(timeout=20), 0)
        self.assertIn("required game update started", folder.log())

    def test_a_required_update_that_failed_offers_no_way_around_it(self):
        entry = self.site.entry("1.5.0", game_archive(), bytes=3 * MiB)
        entry["required_below"] = "1.5.0"
        entry["url"] = self.site.base + "orvale/files/missing.zip"
        url = self.site.publish(game=entry, channel="required-missing")
        folder = self.launcher_folder(installed_version="1.4.0", game_exe=True)
        process = folder.start(self.x, "--update-url=" + url)
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
        window = Window(self.x, process=process, output=folder.output)
        picture, _ = window.wait_for_line("The update server answered with an error")
        self.assertLineColour(picture, "Version 1.5.0 (3.0 MB) is required to play. It installs now.", MUTED)
        self.assertLine(picture, "Update")
        self.assertNoLine(picture, "Play without updating")
        window.close()
        self.assertEqual(process.wait(timeout=20), 0)

    def test_update_is_offered_even_without_good_game_files(self):
        folder = self.launcher_folder(with_game_files=False, installed_version="1.4.0", game_exe=True)
        picture = folder.screenshot(self.x, self.newer, PLAY)
        self.assertActionButton(picture, ACTION)
        self.assertLine(picture, "Update")
        # Playing needs the game files: instead of a link that would do nothing, what is missing.
        self.assertNoLine(picture, "Play without updating")
        self.assertLineColour(picture, "Choose your game files first.", MUTED)


if __name__ == "__main__":
    unittest.main()
