"""Properties of the X server's root window that desktops publish and programs read at their start:
the X resources (RESOURCE_MANAGER, where "Xft.dpi: 192" announces a display scale of 2) and the
usable area beside panels and docks (_NET_WORKAREA, which Wine gives Windows programs as the
monitor's work area).

    with root_properties(display, resources="Xft.dpi:\\t144\\n", work_area=(0, 0, 1500, 1100)):
        ...

The X server forgets them when its last client leaves, so the connection that set them stays open
until the block ends, which deletes them again.
"""
import contextlib
import ctypes
import ctypes.util

XA_STRING = 31
XA_CARDINAL = 6
PROP_MODE_REPLACE = 0


def _xlib():
    xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                     ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    xlib.XDeleteProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    return xlib


@contextlib.contextmanager
def root_properties(display, resources=None, work_area=None):
    xlib = _xlib()
    connection = xlib.XOpenDisplay(display.encode())
    if not connection:
        raise RuntimeError(f"cannot open the X display {display}")
    root = xlib.XDefaultRootWindow(connection)
    names = []
    try:
        if resources is not None:
            data = resources.encode()
            name = xlib.XInternAtom(connection, b"RESOURCE_MANAGER", 0)
            xlib.XChangeProperty(connection, root, name, XA_STRING, 8, PROP_MODE_REPLACE, data, len(data))
            names.append(name)
        if work_area is not None:
            # Format 32 properties travel as C longs, whatever their size.
            values = (ctypes.c_long * 4)(*work_area)
            name = xlib.XInternAtom(connection, b"_NET_WORKAREA", 0)
            xlib.XChangeProperty(connection, root, name, XA_CARDINAL, 32, PROP_MODE_REPLACE,
                                 ctypes.cast(values, ctypes.c_void_p), 4)
            names.append(name)
        xlib.XSync(connection, 0)
        yield
    finally:
        for name in names:
            xlib.XDeleteProperty(connection, root, name)
        xlib.XSync(connection, 0)
        xlib.XCloseDisplay(connection)
