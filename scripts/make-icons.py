#!/usr/bin/env python3
"""Draws the application icons into gui/icons/ with the standard library only.

The icon is an amber "V" on a dark rounded square, drawn with 4x4 supersampling so that its edges
stay smooth at 32 pixels. icon.ico carries the three PNG images as its entries.
Run it again only when the icon is meant to change; the files it writes are committed.
"""
import math
import pathlib
import struct
import zlib

BACKGROUND = (0x1A, 0x1D, 0x23)
AMBER = (0xF0, 0xA0, 0x30)
SAMPLES = 4


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def coverage(u, v):
    """What the unit-square point (u, v) shows: None outside, else the colour."""
    radius = 0.18
    cx = min(max(u, radius), 1 - radius)
    cy = min(max(v, radius), 1 - radius)
    if math.hypot(u - cx, v - cy) > radius:
        return None
    stroke = 0.085
    left = segment_distance(u, v, 0.26, 0.27, 0.5, 0.75)
    right = segment_distance(u, v, 0.74, 0.27, 0.5, 0.75)
    return AMBER if min(left, right) <= stroke else BACKGROUND


def pixels(size):
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            totals = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    colour = coverage((x + (sx + 0.5) / SAMPLES) / size,
                                      (y + (sy + 0.5) / SAMPLES) / size)
                    if colour is not None:
                        for i in range(3):
                            totals[i] += colour[i]
                        totals[3] += 1
            hits = totals[3]
            if hits == 0:
                row += bytes(4)
            else:
                row += bytes(t // hits for t in totals[:3]) + bytes([255 * hits // SAMPLES ** 2])
        rows.append(bytes(row))
    return rows


def png(size):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + row for row in pixels(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        side = 0 if size >= 256 else size  # 0 stands for 256 in an icon directory
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return directory + entries + blobs


def main():
    folder = pathlib.Path(__file__).resolve().parent.parent / "gui" / "icons"
    folder.mkdir(parents=True, exist_ok=True)
    images = []
    for size in (32, 128, 256):
        data = png(size)
        (folder / f"{size}x{size}.png").write_bytes(data)
        images.append((size, data))
    (folder / "icon.ico").write_bytes(ico(images))


if __name__ == "__main__":
    main()
