#!/usr/bin/env python3
"""How long the launcher takes from its start to the first drawn frame on screen, under a private
Xvfb (Mesa's llvmpipe), and how long `--smoke-test` takes as a whole process. Medians of rotated
rounds; the X server is polled through Xlib every 2 ms for the window and its title's ink.
"Start" is the moment before the launcher's process is made; "first frame" is the first poll that
finds a viewable window titled "Orvale Recomp" with its title drawn in the text colour. With
several launchers (an older build beside a newer one) each round starts them in turn, the order
rotated by round.
    bench/window/first_frame.py [path/to/Launcher ...] [rounds]
"""
import ctypes
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(TOP, "tests", "ui"))
from uiharness.picture import TEXT  # noqa: E402
from uiharness.x11 import Xvfb, _XImage, _xlib  # noqa: E402

# Where the title "Orvale Recomp" is drawn: a small grab keeps the polling light for the X server,
# which also serves the launcher.
TITLE_BOX = (28, 20, 260, 40)


# Per byte value: whether a channel that far from the text colour still counts as text, as the bit
# that channel sets. Red, green and blue each set their own bit, so a text pixel sums to 7.
def _channel_table(value, bit):
    return bytes(bit if abs(v - value) <= 2 else 0 for v in range(256))


_CHANNEL_TABLES = [_channel_table(TEXT[i], 1 << i) for i in range(3)]


def title_ink(xlib, connection, window):
    """Pixels of the text colour in the title's box. Counted with byte-wide operations: a loop
    over the pixels in Python would take longer than a poll's interval and delay the answer."""
    left, top, width, height = TITLE_BOX
    image = xlib.XGetImage(connection, window, left, top, width, height, 0xFFFFFFFF, 2)
    if not image:
        return 0
    info = image.contents
    raw = ctypes.string_at(info.data, info.bytes_per_line * height)
    xlib.XDestroyImage(image)
    pixels = b"".join(raw[y * info.bytes_per_line: y * info.bytes_per_line + width * 4] for y in range(height))
    # The X server's 32-bit pixels are blue, green, red and one unused byte.
    mask = 0
    for i in range(3):
        channel = pixels[2 - i::4].translate(_CHANNEL_TABLES[i])
        mask |= int.from_bytes(channel, "little")
    return mask.to_bytes(width * height, "little").count(7)


def find_window(xlib, connection, title):
    root = xlib.XDefaultRootWindow(connection)
    root_return, parent_return = ctypes.c_ulong(), ctypes.c_ulong()
    children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if not xlib.XQueryTree(connection, root, ctypes.byref(root_return), ctypes.byref(parent_return),
                           ctypes.byref(children), ctypes.byref(count)):
        return None
    found = None
    for i in range(count.value):
        name = ctypes.c_char_p()
        if xlib.XFetchName(connection, children[i], ctypes.byref(name)) and name.value:
            if name.value.decode(errors="replace") == title:
                attributes = (ctypes.c_int * 64)()
                xlib.XGetWindowAttributes(connection, children[i], attributes)
                if attributes[23] == 2:  # map_state: IsViewable
                    found = children[i]
            xlib.XFree(name)
        if found:
            break
    if children:
        xlib.XFree(children)
    return found


# Windows come and go while SDL starts (probes, its own helpers): a query about one that has just
# gone must not end the program, as Xlib's default error handler would.
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)


# How long each poll took: a frame on screen is seen at most one poll and one pause late.
POLL_MS = []


def first_frame_ms(x, folder):
    xlib = _xlib()
    xlib.XSetErrorHandler.argtypes = [ctypes.c_void_p]
    xlib.XSetErrorHandler(ctypes.cast(_ERROR_HANDLER, ctypes.c_void_p))
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_void_p,
                                ctypes.c_void_p, ctypes.c_void_p]
    xlib.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
    xlib.XFree.argtypes = [ctypes.c_void_p]
    xlib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
    xlib.XGetImage.restype = ctypes.POINTER(_XImage)
    xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                               ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    xlib.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
    connection = xlib.XOpenDisplay(x.display.encode())
    try:
        start = time.monotonic()
        process = subprocess.Popen([os.path.join(folder, "Launcher"),
                                    "--update-url=http://127.0.0.1:1/latest.json"],
                                   cwd=folder, env=x.env(), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            while time.monotonic() - start < 10:
                poll_start = time.monotonic()
                window = find_window(xlib, connection, "Orvale Recomp")
                # The title "Orvale Recomp" in the text colour: the first frame is on screen.
                found = window and title_ink(xlib, connection, window) > 100
                POLL_MS.append(1000 * (time.monotonic() - poll_start))
                if found:
                    return 1000 * (time.monotonic() - start)
                time.sleep(0.002)
            raise RuntimeError("no frame within 10 s")
        finally:
            process.kill()
            process.wait()
    finally:
        xlib.XCloseDisplay(connection)


def smoke_test_ms(folder):
    start = time.monotonic()
    subprocess.run([os.path.join(folder, "Launcher"), "--smoke-test"], cwd=folder, check=True,
                   stdout=subprocess.DEVNULL)
    return 1000 * (time.monotonic() - start)


def main():
    arguments = sys.argv[1:]
    rounds = int(arguments.pop()) if arguments and arguments[-1].isdigit() else 15
    launchers = arguments or [os.path.join(TOP, "build", "Launcher")]
    work = tempfile.mkdtemp(prefix="orvale-first-frame-")
    x = Xvfb()
    try:
        folders = []
        for i, launcher in enumerate(launchers):
            folder = os.path.join(work, "launcher-%d" % i)
            os.makedirs(folder)
            shutil.copy2(launcher, os.path.join(folder, "Launcher"))
            first_frame_ms(x, folder)  # warms the page cache, fontconfig's cache and Mesa's
            folders.append(folder)
        frames = [[] for _ in folders]
        smokes = [[] for _ in folders]
        for r in range(rounds):
            for i in [(r + k) % len(folders) for k in range(len(folders))]:
                frames[i].append(first_frame_ms(x, folders[i]))
                smokes[i].append(smoke_test_ms(folders[i]))
        for i, launcher in enumerate(launchers):
            if len(launchers) > 1:
                print(launcher)
            print("first frame on screen: median %.1f ms, max %.1f ms over %d starts (goal 150 ms)"
                  % (statistics.median(frames[i]), max(frames[i]), rounds))
            print("--smoke-test whole process: median %.1f ms, max %.1f ms (goal under 30 ms)"
                  % (statistics.median(smokes[i]), max(smokes[i])))
        print("a poll of the X server took: median %.2f ms, max %.2f ms (then a 2 ms pause)"
              % (statistics.median(POLL_MS), max(POLL_MS)))
    finally:
        x.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
