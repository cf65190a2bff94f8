"""A private X server for one test run, window captures through Xlib, and clicks through xdotool."""
import ctypes
import ctypes.util
import os
import subprocess
import time

from .picture import Picture


class Xvfb:
    """Xvfb on the first free display, which it picks and reports itself."""

    def __init__(self, screen="1280x800"):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen + "x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as reader:
            number = reader.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def env(self, base=None):
        env = dict(base if base is not None else os.environ)
        env["DISPLAY"] = self.display
        env["SDL_VIDEO_DRIVER"] = "x11"
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def set_resources(self, text):
        """The X resources desktops publish (xrdb): "Xft.dpi: 192" announces a scale of 2. The X
        server forgets them when its last client leaves, so a connection stays open until
        clear_resources."""
        xlib = _xlib()
        xlib.XDefaultRootWindow.restype = ctypes.c_ulong
        xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        xlib.XInternAtom.restype = ctypes.c_ulong
        xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        xlib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                         ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
        xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self._resources = connection = xlib.XOpenDisplay(self.display.encode())
        data = text.encode()
        xa_string, replace = 31, 0
        xlib.XChangeProperty(connection, xlib.XDefaultRootWindow(connection),
                             xlib.XInternAtom(connection, b"RESOURCE_MANAGER", 0), xa_string, 8, replace, data,
                             len(data))
        xlib.XSync(connection, 0)

    def clear_resources(self):
        if getattr(self, "_resources", None):
            xlib = _xlib()
            xlib.XDefaultRootWindow.restype = ctypes.c_ulong
            xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
            xlib.XInternAtom.restype = ctypes.c_ulong
            xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
            xlib.XDeleteProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
            xlib.XDeleteProperty(self._resources, xlib.XDefaultRootWindow(self._resources),
                                 xlib.XInternAtom(self._resources, b"RESOURCE_MANAGER", 0))
            xlib.XCloseDisplay(self._resources)
            self._resources = None

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]  # XEvent is 24 longs


def _xlib():
    xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return xlib


def ask_window_to_close(display, window):
    """What a window manager's close button does: WM_DELETE_WINDOW in a WM_PROTOCOLS message."""
    xlib = _xlib()
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.c_void_p]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    connection = xlib.XOpenDisplay(display.encode())
    try:
        event = _XClientMessageEvent()
        event.type = 33  # ClientMessage
        event.window = window
        event.message_type = xlib.XInternAtom(connection, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = xlib.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
        xlib.XSendEvent(connection, window, 0, 0, ctypes.byref(event))
        xlib.XFlush(connection)
    finally:
        xlib.XCloseDisplay(connection)


def capture_window(display, window):
    """The window's pixels as the X server holds them (the launcher draws them with Mesa)."""
    xlib = _xlib()
    xlib.XGetImage.restype = ctypes.POINTER(_XImage)
    xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                               ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    xlib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
    connection = xlib.XOpenDisplay(display.encode())
    if not connection:
        raise RuntimeError("cannot open " + display)
    try:
        attributes = (ctypes.c_int * 64)()  # x, y, width, height lead XWindowAttributes
        xlib.XGetWindowAttributes(connection, window, attributes)
        width, height = attributes[2], attributes[3]
        z_pixmap = 2
        image = xlib.XGetImage(connection, window, 0, 0, width, height, 0xFFFFFFFF, z_pixmap)
        if not image:
            raise RuntimeError("XGetImage failed")
        info = image.contents
        if info.bits_per_pixel != 32:
            raise RuntimeError("unexpected pixel size %d" % info.bits_per_pixel)
        raw = ctypes.string_at(info.data, info.bytes_per_line * height)
        rows = []
        for y in range(height):
            line = raw[y * info.bytes_per_line: y * info.bytes_per_line + width * 4]
            rgb = bytearray(width * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
            rows.append(bytes(rgb))
        return Picture(width, height, rows)
    finally:
        xlib.XCloseDisplay(connection)


class LauncherExited(AssertionError):
    """The launcher ended before its window showed."""


class Window:
    """The launcher's visible window, found by its title. Given the launcher's process, the search
    ends at once when that process has ended, instead of at the time-out."""

    def __init__(self, x, title="Orvale Recomp", timeout=20, process=None, output=None):
        self.x = x
        deadline = time.monotonic() + timeout
        while True:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"],
                                   env=x.env(), capture_output=True, text=True).stdout.split()
            if found:
                self.id = int(found[0])
                return
            if process is not None and process.poll() is not None:
                raise LauncherExited("the launcher ended with %d before its window showed:\n%s"
                                     % (process.returncode, output() if output else ""))
            if time.monotonic() > deadline:
                raise TimeoutError("no window named " + title)
            time.sleep(0.2)

    def capture(self):
        return capture_window(self.x.display, self.id)

    def geometry(self):
        """(x, y, width, height) of the window on the screen."""
        shell = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(self.id)], env=self.x.env(),
                               capture_output=True, text=True, check=True).stdout
        values = dict(line.split("=", 1) for line in shell.split())
        return tuple(int(values[key]) for key in ("X", "Y", "WIDTH", "HEIGHT"))

    def close(self):
        ask_window_to_close(self.x.display, self.id)

    def xdotool(self, *arguments):
        subprocess.run(["xdotool", *arguments], env=self.x.env(), check=True)

    def move_to(self, x, y):
        subprocess.run(["xdotool", "mousemove", "--window", str(self.id), str(x), str(y)],
                       env=self.x.env(), check=True)

    def click(self, x, y):
        self.move_to(x, y)
        time.sleep(0.15)  # let the launcher see the pointer arrive before the button goes down
        # Through XTEST like a real mouse: events sent to a window directly are ignored by SDL.
        subprocess.run(["xdotool", "click", "1"], env=self.x.env(), check=True)

    def wait_for_line(self, phrase, timeout=30):
        """Captures until a line holding the phrase shows; returns (picture, line)."""
        deadline = time.monotonic() + timeout
        while True:
            picture = self.capture()
            line = picture.find_line(phrase)
            if line:
                return picture, line
            if time.monotonic() > deadline:
                raise TimeoutError(f"{phrase!r} never showed; last text:\n{picture.text()}")
            time.sleep(0.3)

    def click_text(self, phrase, timeout=30):
        picture, line = self.wait_for_line(phrase, timeout)
        self.click(*line.box.centre)
        return picture
