#!/usr/bin/env python3
"""Pictures of the demo launcher that a screenshot run cannot take: its window is shown on an X
server, Install is pressed, and the window is captured once the download shows its share, speed and
time left (and Pause). Uses the window tests' helpers (tests/ui/uiharness) and tesseract.

Usage: download_picture.py DISPLAY LAUNCHER URL OUT.png
"""
import os
import subprocess
import sys

top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(top, "tests", "ui"))
sys.path.insert(0, os.path.join(top, "tools"))
from bmp_to_png import png_bytes  # noqa: E402
from uiharness.x11 import Window  # noqa: E402


class Display:
    """The few facts of an X server that uiharness.x11.Window uses."""

    def __init__(self, display):
        self.display = display

    def env(self, base=None):
        env = dict(base if base is not None else os.environ)
        env.update(DISPLAY=self.display, SDL_VIDEO_DRIVER="x11")
        env.pop("WAYLAND_DISPLAY", None)
        return env


def main(argv):
    if len(argv) != 5:
        sys.exit(__doc__)
    display, launcher, url, out = Display(argv[1]), argv[2], argv[3], argv[4]
    process = subprocess.Popen([launcher, "--update-url=" + url], cwd=os.path.dirname(launcher),
                               env=display.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = Window(display, process=process, timeout=60)
        window.click_text("Install", timeout=60)
        window.move_to(600, 60)  # no hovered button in the picture
        picture, _ = window.wait_for_line(" left", timeout=60)
        with open(out, "wb") as f:
            f.write(png_bytes(picture.width, picture.height, picture.rows))
    finally:
        process.kill()
        process.wait()


if __name__ == "__main__":
    main(sys.argv)
