"""Screenshot runs of the Settings tab: what a settings file shows, and that looking writes nothing."""
import time
import unittest

from uiharness.case import WindowTestCase
from uiharness.launcher import SETTINGS_FILE, UPDATE_CHANNEL_FILE, toml_string
from uiharness.picture import MUTED, SUCCESS, Box
from uiharness.site import game_archive
from uiharness.x11 import Window

SETTINGS = 2


class SettingsTab(WindowTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.url = cls.site.publish(game=cls.site.entry("1.5.0", game_archive()), channel="settings")

    def run_with(self, body, installed_version="1.5.0"):
        """A screenshot of the tab over a settings file with that body; the file stays untouched."""
        folder = self.launcher_folder(installed_version=installed_version, game_exe=True, settings="")
        text = ("# written by hand\n[title]\ngame_root = %s\n%s" % (toml_string(folder.game_root), body))
        folder.write(SETTINGS_FILE, text.encode())
        picture = folder.screenshot(self.x, self.url, SETTINGS)
        self.assertEqual(folder.read(SETTINGS_FILE), text.encode(), "showing the tab wrote the file")
        return picture

    def ticked(self, picture, label):
        """Whether the check box left of the label shows its success-coloured mark."""
        line = self.assertLine(picture, label)
        box = Box(line.box.left - 40, line.box.top - 6, line.box.left - 4, line.box.bottom + 6)
        return picture.count_near(SUCCESS, box, tolerance=10) > 10

    def test_defaults_when_the_keys_are_absent(self):
        picture = self.run_with("", installed_version=None)
        # The game is there but its version file is not.
        self.assertLine(picture, "Game: version unknown")
        self.assertTrue(self.ticked(picture, "Fullscreen"))
        self.assertTrue(self.ticked(picture, "VSync"))
        self.assertVolume(picture, 100)
        self.assertLineColour(picture, "Changes save straight away. More options are in the game: press F1.",
                              MUTED)
        self.assertLine(picture, "Check for updates")
        self.assertFalse(self.ticked(picture, "Get beta updates"))

    def test_the_kept_channel_ticks_beta_updates(self):
        folder = self.launcher_folder(installed_version="1.5.0", game_exe=True)
        folder.write(UPDATE_CHANNEL_FILE, b"beta\n")
        self.assertTrue(self.ticked(folder.screenshot(self.x, self.url, SETTINGS), "Get beta updates"))

    def test_ticking_beta_updates_keeps_it_and_offers_the_beta_build(self):
        archive = game_archive()
        url = self.site.publish(game=self.site.entry("1.5.0", archive), channel="settings-beta",
                                channels={"beta": {"game": self.site.entry("1.6.0-beta1", archive)}})
        folder = self.launcher_folder(installed_version="1.5.0", game_exe=True)
        process = folder.start(self.x, "--update-url=" + url)
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
        window = Window(self.x, process=process, output=folder.output)
        window.wait_for_line("Play")
        window.click_text("Settings")
        picture, line = window.wait_for_line("Get beta updates")
        self.assertFalse(self.ticked(picture, "Get beta updates"))
        window.click(line.box.left - 20, (line.box.top + line.box.bottom) // 2)
        picture, _ = window.wait_for_line("Get beta updates")
        deadline = time.monotonic() + 20
        while not self.ticked(picture, "Get beta updates") and time.monotonic() < deadline:
            picture = window.capture()
        self.assertTrue(self.ticked(picture, "Get beta updates"))
        self.assertEqual(folder.read(UPDATE_CHANNEL_FILE), b"beta\n")
        window.click_text("Play")
        window.wait_for_line("Version 1.6.0-beta")
        window.close()
        self.assertEqual(process.wait(timeout=20), 0, folder.output())
        # The game's settings file is the player's: the choice is not in it.
        self.assertNotIn(b"beta", folder.read(SETTINGS_FILE))

    def test_stored_values_with_gain_rounded_to_whole_percent(self):
        picture = self.run_with("[ui]\nfullscreen = false\n[gpu]\nvsync = true\n[apu]\ngain = 0.555\n")
        self.assertFalse(self.ticked(picture, "Fullscreen"))
        self.assertTrue(self.ticked(picture, "VSync"))
        self.assertVolume(picture, 56)

    def test_gain_above_one_is_full(self):
        self.assertVolume(self.run_with("[apu]\ngain = 1.7\n"), 100)

    def test_negative_gain_is_silent(self):
        self.assertVolume(self.run_with("[apu]\ngain = -0.3\n"), 0)


if __name__ == "__main__":
    unittest.main()
