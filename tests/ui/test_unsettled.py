"""Screenshot runs that never settle, so the picture comes at the frame limit: a check that gets no
answer, and a download that never starts sending."""
import unittest

from uiharness.case import WindowTestCase
from uiharness.picture import ACTION_DISABLED, FRAME_BACKGROUND, MUTED, SUCCESS, Box
from uiharness.site import game_archive

PLAY, WHATS_NEW = 0, 1


class Unsettled(WindowTestCase):
    def test_play_tab_while_the_first_check_runs(self):
        folder = self.launcher_folder()
        picture = folder.screenshot(self.x, self.site.silent_url, PLAY, abandon=True)
        self.assertActionButton(picture, ACTION_DISABLED)
        self.assertLine(picture, "Install")
        self.assertLineColour(picture, "Checking for the game download...", MUTED)

    def test_whats_new_while_the_first_check_runs(self):
        folder = self.launcher_folder()
        picture = folder.screenshot(self.x, self.site.silent_url, WHATS_NEW, abandon=True)
        self.assertLineColour(picture, "Loading...", MUTED)

    def test_download_of_unknown_size_shows_an_empty_bar_and_a_question_mark(self):
        url = self.site.publish(launcher=self.site.stalled_entry("1.0.2"),
                                game=self.site.entry("1.4.0", game_archive()), channel="stalled")
        folder = self.launcher_folder(installed_version="1.4.0", game_exe=True)
        # The newer launcher updates itself at once; its download never gets going.
        picture = folder.screenshot(self.x, url, PLAY, abandon=True)
        button = self.assertActionButton(picture, ACTION_DISABLED)
        self.assertLine(picture, "Updating launcher")
        self.assertLineColour(picture, "0 MB of ?", MUTED)
        bar = picture.bounds_of(FRAME_BACKGROUND, Box(0, button.bottom, 400, button.bottom + 18),
                                tolerance=2)
        self.assertIsNotNone(bar, "no progress bar under the button")
        self.assertLessEqual(abs(bar.width - 260), 2, bar)
        self.assertLessEqual(abs(bar.height - 6), 1, bar)
        self.assertEqual(picture.count_near(SUCCESS, bar, tolerance=40), 0, "the bar should be empty")


if __name__ == "__main__":
    unittest.main()
