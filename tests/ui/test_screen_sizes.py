"""The window on screens of every size and density: it fits the screen, centred, at the largest
scale that fits, and a window made smaller than planned keeps its lines apart."""
import time
import unittest

from uiharness.case import WindowTestCase
from uiharness.launcher import launcher_version
from uiharness.site import game_archive
from uiharness.x11 import Window, Xvfb

PLAY = 0


class ScreenSizes(WindowTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.url = cls.site.publish(game=cls.site.entry("1.4.0", game_archive()), channel="screens")

    def start(self, x, folder, *arguments):
        process = folder.start(x, "--update-url=" + self.url, *arguments)
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
        return process, Window(x, process=process, output=folder.output)

    def test_the_window_fits_the_screen_centred_at_the_largest_scale_that_fits(self):
        cases = [
            # screen, Xft.dpi, the window's size
            ("1280x800", None, (820, 540)),
            ("1920x1080", 144, (1230, 810)),
            ("1280x800", 192, (1025, 675)),  # 1640 x 1080 would run off the screen
        ]
        for screen, dpi, size in cases:
            with self.subTest(screen=screen, dpi=dpi):
                x = Xvfb(screen=screen)
                try:
                    if dpi:
                        x.set_resources("Xft.dpi:\t%d\n" % dpi)
                    folder = self.launcher_folder(installed_version="1.4.0", game_exe=True)
                    process, window = self.start(x, folder)
                    window.wait_for_line("Game files found.")
                    left, top, width, height = window.geometry()
                    screen_width, screen_height = (int(n) for n in screen.split("x"))
                    self.assertEqual((width, height), size)
                    # Centred across; down, centred below the room kept for a title bar.
                    self.assertLessEqual(abs(left - (screen_width - width) // 2), 1, (left, top))
                    self.assertLessEqual(abs(top - (48 + (screen_height - 48 - height) // 2)), 1, (left, top))
                    self.assertLessEqual(top + height, screen_height)
                    picture = window.capture()
                    picture.SCALE = max(1, round(2 * 820 / width))
                    # The same layout at that scale: the footer sits 44 scaled pixels above the bottom.
                    footer = self.assertLine(picture, "No controller connected. Keyboard works too.")
                    self.assertLessEqual(abs(footer.box.top - (height - 44 * width / 820)), 8, footer)
                    self.assertLine(picture, "Launcher " + launcher_version())
                    window.close()
                    self.assertEqual(process.wait(timeout=20), 0, folder.output())
                finally:
                    x.clear_resources()
                    x.close()

    def test_a_window_made_smaller_keeps_the_footer_below_the_status_line(self):
        folder = self.launcher_folder(installed_version="1.4.0", game_exe=True)
        # A start after a self-update says so on the status line.
        process, window = self.start(self.x, folder, "--updated")
        window.wait_for_line("The launcher was updated to version " + launcher_version())
        # As a tiling window manager might: the window gets less height than it asked for.
        window.xdotool("windowsize", str(window.id), "820", "410")
        deadline = time.monotonic() + 30
        while True:
            picture = window.capture()
            if picture.height == 410:
                status = picture.find_line("The launcher was updated to version")
                footer = picture.find_line("No controller connected. Keyboard works too.")
                if status and footer:
                    break
            self.assertLess(time.monotonic(), deadline, "lines missing at %d pixels:\n%s"
                            % (picture.height, picture.text()))
            time.sleep(0.3)
        self.assertGreaterEqual(footer.box.top, status.box.bottom, (status, footer))
        window.close()
        self.assertEqual(process.wait(timeout=20), 0)


if __name__ == "__main__":
    unittest.main()
