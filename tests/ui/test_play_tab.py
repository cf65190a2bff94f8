"""Screenshot runs of the Play tab in the states a player meets."""
import unittest

from uiharness.case import WindowTestCase
from uiharness.picture import (ACTION, ACTION_DISABLED, BACKGROUND, MUTED, SUCCESS, WARNING, Box,
                               rgb)
from uiharness.site import game_archive

MiB = 1048576
PLAY = 0
FRAME_BG = rgb(0.15, 0.17, 0.20)


class PlayTab(WindowTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        archive = game_archive()
        cls.current = cls.site.publish(game=cls.site.entry("1.4.0", archive, bytes=3 * MiB),
                                       channel="current")
        cls.newer = cls.site.publish(game=cls.site.entry("1.5.0", archive, bytes=3 * MiB + 1),
                                     channel="newer")

    def assertActionButton(self, picture, colour):
        """The big button: 260 x 56 of the action green (dimmed when disabled)."""
        bounds = picture.bounds_of(colour, Box(0, 150, 400, 400), tolerance=2)
        self.assertIsNotNone(bounds, "no action button of colour %s" % (colour,))
        # Rounded corners and the anti-aliased edge take at most a pixel from each side.
        self.assertLessEqual(abs(bounds.width - 260), 2, bounds)
        self.assertLessEqual(abs(bounds.height - 56), 2, bounds)
        return bounds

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
        self.assertLineColour(picture, "Launcher 1.0.1", MUTED)
        self.assertLine(picture, "Game 1.4.0")
        self.assertLineColour(picture, "Game files", MUTED)
        self.assertLine(picture, folder.game_root)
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
        version = self.assertLine(picture, "Launcher 1.0.1")
        self.assertNotIn("Game", version.text)
        self.assertActionButton(picture, ACTION_DISABLED)
        self.assertLine(picture, "Install")
        self.assertLineColour(picture, "Could not reach the update server.", WARNING)

    def test_not_installed_with_a_download_offers_install(self):
        folder = self.launcher_folder()
        picture = folder.screenshot(self.x, self.newer, PLAY)
        self.assertActionButton(picture, ACTION)
        self.assertLine(picture, "Install")
        self.assertLineColour(picture, "Downloads the game (3 MB).", MUTED)

    def test_newer_game_offers_update_and_play_without_updating(self):
        folder = self.launcher_folder(installed_version="1.4.0", game_exe=True)
        picture = folder.screenshot(self.x, self.newer, PLAY)
        self.assertActionButton(picture, ACTION)
        self.assertLine(picture, "Update")
        self.assertLineColour(picture, "Version 1.5.0 is out (3 MB). See What's new.", MUTED)
        self.assertLineColour(picture, "Play without updating", SUCCESS)

    def test_download_of_unknown_size_shows_an_empty_bar_and_a_question_mark(self):
        url = self.site.publish(launcher=self.site.stalled_entry("1.0.2"),
                                game=self.site.entry("1.4.0", game_archive()), channel="stalled")
        folder = self.launcher_folder(installed_version="1.4.0", game_exe=True)
        # The download never gets going: the picture comes at the frame limit.
        picture = folder.screenshot(self.x, url, PLAY, abandon=True)
        button = self.assertActionButton(picture, ACTION_DISABLED)
        self.assertLine(picture, "Updating launcher")
        self.assertLineColour(picture, "0 MB of ?", MUTED)
        bar = picture.bounds_of(FRAME_BG, Box(0, button.bottom, 400, button.bottom + 18), tolerance=2)
        self.assertIsNotNone(bar, "no progress bar under the button")
        self.assertLessEqual(abs(bar.width - 260), 2, bar)
        self.assertLessEqual(abs(bar.height - 6), 1, bar)
        self.assertEqual(picture.count_near(SUCCESS, bar, tolerance=40), 0, "the bar should be empty")


if __name__ == "__main__":
    unittest.main()
