"""The shared set-up of the window tests: one X server and one update site per test class."""
import os
import re
import tempfile
import unittest

from .launcher import LauncherFolder
from .picture import FRAME_BACKGROUND, SUCCESS, Box
from .site import UpdateSite
from .x11 import Xvfb

class WindowTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb()
        cls.site_folder = tempfile.TemporaryDirectory(prefix="orvale-site-")
        cls.site = UpdateSite(cls.site_folder.name)

    @classmethod
    def tearDownClass(cls):
        cls.site.close()
        cls.site_folder.cleanup()
        cls.x.close()

    def launcher_folder(self, **kwargs):
        folder = LauncherFolder(**kwargs)
        if os.environ.get("ORVALE_KEEP_TEST_FOLDERS"):
            print("kept", folder.root)
        else:
            self.addCleanup(folder.remove)
        return folder

    # Assertions on pictures -----------------------------------------------------------------

    def assertLine(self, picture, phrase, languages="eng"):
        line = picture.find_line(phrase, languages)
        self.assertIsNotNone(line, "%r not on screen; OCR read:\n%s" % (phrase, picture.text(languages)))
        return line

    def assertNoLine(self, picture, phrase):
        self.assertIsNone(picture.find_line(phrase), "%r should not show" % phrase)

    def assertLineColour(self, picture, phrase, colour, minimum=15):
        """The line is there and a good part of its strokes have the colour."""
        line = self.assertLine(picture, phrase)
        count = picture.count_near(colour, line.box, tolerance=6)
        self.assertGreaterEqual(count, minimum, "%r has %d pixels of %s" % (line.text, count, colour))
        return line

    def assertActionButton(self, picture, colour):
        """The big button: 260 x 56 of the action green (dimmed when disabled)."""
        bounds = picture.bounds_of(colour, Box(0, 150, 400, 400), tolerance=2)
        self.assertIsNotNone(bounds, "no action button of colour %s" % (colour,))
        # Rounded corners and the anti-aliased edge take at most a pixel from each side.
        self.assertLessEqual(abs(bounds.width - 260), 2, bounds)
        self.assertLessEqual(abs(bounds.height - 56), 2, bounds)
        return bounds

    def assertVolume(self, picture, percent):
        label = self.assertLine(picture, "Volume")
        # The slider's frame runs from the panel's padding to just before its label; its grab
        # (success colour) is a surface there, not ink.
        frame = Box(28, label.box.top - 10, label.box.left - 6, label.box.bottom + 10)
        shown = picture.read_text(frame, [FRAME_BACKGROUND, SUCCESS])
        # The grab's rounded ends read as strokes now and then; only digits and % matter.
        self.assertEqual(re.sub(r"[^0-9%]", "", shown), "%d%%" % percent, shown)
