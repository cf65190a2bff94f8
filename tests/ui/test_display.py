"""What the player sees beyond the plain case: a high-density display, game folders named in other
scripts, and a game folder path longer than the window is wide."""
import os
import subprocess
import time
import unittest

from uiharness.case import WindowTestCase
from uiharness.launcher import FOLDER_PREFIX, launcher_version
from uiharness.picture import ACTION, SUCCESS, Box
from uiharness.site import game_archive
from uiharness.x11 import Window, Xvfb

PLAY = 0


class Display(WindowTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.url = cls.site.publish(game=cls.site.entry("1.4.0", game_archive()), channel="display")

    def play_tab(self, scale=1, **folder):
        launcher = self.launcher_folder(installed_version="1.4.0", game_exe=True, **folder)
        return launcher.screenshot(self.x, self.url, PLAY, scale=scale)

    def test_a_display_scale_of_two_draws_the_same_layout_twice_as_large(self):
        plain = self.play_tab()
        # A screen that holds the window at twice its size.
        large_screen = Xvfb(screen="2560x1600")
        self.addCleanup(large_screen.close)
        large_screen.set_resources("Xft.dpi:\t192\n")
        self.addCleanup(large_screen.clear_resources)
        launcher = self.launcher_folder(installed_version="1.4.0", game_exe=True)
        large = launcher.screenshot(large_screen, self.url, PLAY, scale=2)
        large.SCALE = 1  # already twice the size OCR is given for the plain picture
        self.assertEqual((plain.width, plain.height), (820, 540))
        self.assertEqual((large.width, large.height), (1640, 1080))
        # Every line sits where the plain picture has it, at twice the distance from the corner.
        for phrase in ["Orvale Recomp", "Launcher " + launcher_version(), "Game files", "Game files found.", "Change folder",
                       "Play", "No controller connected. Keyboard works too."]:
            small, big = self.assertLine(plain, phrase), self.assertLine(large, phrase)
            for edge in ("left", "top", "bottom"):
                self.assertLessEqual(abs(2 * getattr(small.box, edge) - getattr(big.box, edge)), 8,
                                     "%s: %s %s at scale 1, %s at scale 2" % (phrase, edge, small.box, big.box))
        button = self.assertActionButton(plain, ACTION)
        big_button = large.bounds_of(ACTION, Box(0, 300, 800, 800), tolerance=2)
        self.assertIsNotNone(big_button)
        for edge in ("left", "top", "right", "bottom"):
            self.assertLessEqual(abs(2 * getattr(button, edge) - getattr(big_button, edge)), 4,
                                 "%s: %s, %s" % (edge, button, big_button))

    def test_folder_names_in_other_scripts_are_drawn(self):
        for name, languages in [("ゲームデータ", "jpn"), ("Игровые данные", "rus")]:
            with self.subTest(name=name):
                picture = self.play_tab(game_folder=name)
                line = picture.find_line_in_order(name, languages)
                self.assertIsNotNone(line, "%r not on screen; OCR read:\n%s" % (name, picture.text(languages)))
                self.assertLineColour(picture, "Game files found.", SUCCESS)

    def test_a_long_game_folder_path_keeps_its_end_and_shows_the_whole_in_a_tooltip(self):
        deep = os.path.join(*["a folder with a long name %d" % i for i in range(6)], "Games", "Orvale", "game_data")
        folder = self.launcher_folder(installed_version="1.4.0", game_exe=True, game_folder=deep)
        picture = folder.screenshot(self.x, self.url, PLAY)
        shown = self.assertLine(picture, "/Games/Orvale/game_data")
        # Cut at the start, not at the window's edge: the end is inside the panel's padding.
        self.assertLessEqual(shown.box.right, 820 - 28 + 2, shown)
        self.assertNoLine(picture, FOLDER_PREFIX)
        self.assertLineColour(picture, "Game files found.", SUCCESS)

        process = folder.start(self.x, "--update-url=" + self.url)
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
        window = Window(self.x, process=process, output=folder.output)
        picture, line = window.wait_for_line("/Games/Orvale/game_data")
        window.move_to(*line.box.centre)
        # Each look reads the whole window with OCR, which takes seconds on a busy machine.
        deadline = time.monotonic() + 45
        while True:
            picture = window.capture()
            # The tooltip holds the whole path, from its first folder on. Only the folder's fixed
            # prefix is looked for: OCR misreads its random letters (l for 1, O for 0) now and then.
            if FOLDER_PREFIX in picture.text():
                break
            self.assertLess(time.monotonic(), deadline, "no tooltip with the whole path:\n" + picture.text())
            time.sleep(0.3)
        # Wrapped inside the window, down to the path's last folder: "game_data" once in the
        # shortened line, and once more at the tooltip's end.
        self.assertGreaterEqual(picture.text().count("game_data"), 2, picture.text())
        window.close()
        self.assertEqual(process.wait(timeout=20), 0)

    def test_a_window_uncovered_while_idle_is_drawn_again(self):
        folder = self.launcher_folder(installed_version="1.4.0", game_exe=True)
        process = folder.start(self.x, "--update-url=" + self.url)
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
        window = Window(self.x, process=process, output=folder.output)
        window.wait_for_line("Game files found.")
        time.sleep(1)  # nothing changes any more: the launcher draws no new frames
        # Another client over the whole screen, then gone: the X server keeps no copy of what was
        # under it, so the launcher must draw the unchanged frame once more.
        cover = subprocess.Popen(["xmessage", "-geometry", "1280x800+0+0", "covering the launcher"],
                                 env=self.x.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.5)
        cover.kill()
        cover.wait()
        time.sleep(1.5)
        picture = window.capture()
        self.assertNoLine(picture, "covering the launcher")
        self.assertLineColour(picture, "Game files found.", SUCCESS)
        self.assertActionButton(picture, ACTION)
        window.close()
        self.assertEqual(process.wait(timeout=20), 0)


if __name__ == "__main__":
    unittest.main()
