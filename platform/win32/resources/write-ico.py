#!/usr/bin/env python3
"""Writes a Windows icon file (.ico) holding the given PNG pictures, one entry per picture.

Windows Vista and later read PNG entries of every size, so the pictures go in as they are.
Usage: write-ico.py OUT.ico IN.png...
"""
import struct
import sys

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_size(data, name):
    """Width and height from the PNG's header chunk."""
    if data[:8] != PNG_SIGNATURE or data[12:16] != b"IHDR":
        raise ValueError(f"{name}: not a PNG picture")
    return struct.unpack(">II", data[16:24])


def icon_file(pictures):
    """ICONDIR, then an ICONDIRENTRY per picture, then the pictures. A size of 256 is written 0."""
    header = struct.pack("<HHH", 0, 1, len(pictures))
    offset = len(header) + 16 * len(pictures)
    entries = b""
    for width, height, data in pictures:
        if not (1 <= width <= 256 and 1 <= height <= 256):
            raise ValueError(f"an icon picture is {width} x {height}; at most 256 x 256 fit")
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return header + entries + b"".join(data for _, _, data in pictures)


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: write-ico.py OUT.ico IN.png...")
    pictures = []
    for name in sys.argv[2:]:
        with open(name, "rb") as f:
            data = f.read()
        pictures.append((*png_size(data, name), data))
    pictures.sort(key=lambda picture: picture[0])
    with open(sys.argv[1], "wb") as out:
        out.write(icon_file(pictures))


if __name__ == "__main__":
    main()
