#!/usr/bin/env python3
"""Draws icon 128 of KorvaneApp: two piano keys on the program's charcoal-to-blue
ground, a screw driven into the left white key. Writes korvane-<size>.png beside
this script for every size the program and its desktop entry use.

Only the standard library is used; each pixel is the average of 6 x 6 samples of
the shapes below, in coordinates where the icon spans 0..1.
"""
import math
import os
import struct
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)
SUBSAMPLES = 6

CHARCOAL = (39, 37, 42)
BLUE = (14, 64, 132)
KEY_WHITE = (248, 246, 238)
KEY_EDGE = (150, 150, 160)
KEY_BLACK = (22, 22, 28)
SCREW = (176, 182, 192)
SCREW_RIM = (92, 96, 108)
SLOT = (40, 42, 50)


def in_rounded_rect(x, y, left, top, right, bottom, radius):
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def shade(x, y):
    """Colour and coverage (r, g, b, a) of one sample point."""
    if not in_rounded_rect(x, y, 0.02, 0.02, 0.98, 0.98, 0.18):
        return (0, 0, 0, 0)
    colour = mix(CHARCOAL, BLUE, min(max((x + y - 0.5) / 1.3, 0.0), 1.0))
    # Two white keys with a thin gap, a black key over their boundary.
    for left, right in ((0.15, 0.485), (0.515, 0.85)):
        if in_rounded_rect(x, y, left, 0.10, right, 0.90, 0.05):
            inner = in_rounded_rect(x, y, left + 0.02, 0.12, right - 0.02, 0.88, 0.035)
            colour = KEY_WHITE if inner else KEY_EDGE
    if in_rounded_rect(x, y, 0.38, 0.10, 0.62, 0.56, 0.03):
        colour = KEY_BLACK
    # The screw: a round head with a rim and a diagonal slot.
    sx, sy, radius = 0.315, 0.73, 0.115
    distance = math.hypot(x - sx, y - sy)
    if distance <= radius:
        colour = SCREW_RIM if distance > radius * 0.78 else SCREW
        along = ((x - sx) + (y - sy)) / math.sqrt(2.0)
        across = ((x - sx) - (y - sy)) / math.sqrt(2.0)
        if abs(across) < radius * 0.16 and abs(along) < radius * 0.72:
            colour = SLOT
    return (colour[0], colour[1], colour[2], 1.0)


def render(size):
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r = g = b = a = 0.0
            for sy in range(SUBSAMPLES):
                for sx in range(SUBSAMPLES):
                    x = (px + (sx + 0.5) / SUBSAMPLES) / size
                    y = (py + (sy + 0.5) / SUBSAMPLES) / size
                    cr, cg, cb, ca = shade(x, y)
                    r += cr * ca
                    g += cg * ca
                    b += cb * ca
                    a += ca
            n = SUBSAMPLES * SUBSAMPLES
            if a > 0:
                row += bytes((round(r / a), round(g / a), round(b / a), round(255 * a / n)))
            else:
                row += bytes((0, 0, 0, 0))
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for size in SIZES:
        with open(os.path.join(here, "korvane-%d.png" % size), "wb") as out:
            out.write(png(size, render(size)))


if __name__ == "__main__":
    main()
