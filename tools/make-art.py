#!/usr/bin/env python3
# SPDX-License-Identifier: ISC
"""Draws the program's pictures: the window icon and the About window's greyscale picture of
spacecraft hardware (300 x 223). Pure Python, no libraries beyond the standard ones, so the
pictures can be made again anywhere:

    python3 tools/make-art.py src/ui/resources

The icon theme's sizes, drawn at each size (FOLDER/NxN/apps/quillmoor.png):

    python3 tools/make-art.py --icons FOLDER 16 24 32 48 64 128 256
"""

import math
import random
import struct
import sys
import zlib
from pathlib import Path


def write_png(path, width, height, rows, channels):
    """Writes 8-bit greyscale (1 channel) or RGBA (4 channels) rows of ints 0..255."""
    colour_type = {1: 0, 4: 6}[channels]
    raw = bytearray()
    for row in rows:
        raw.append(0)
        raw.extend(row)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    Path(path).write_bytes(png)


class Canvas:
    """A supersampled canvas of float channels; shapes are filled with a coverage test per
    sample, and the final picture averages each block of samples."""

    def __init__(self, width, height, scale, channels, fill):
        self.width, self.height, self.scale, self.channels = width, height, scale, channels
        self.w, self.h = width * scale, height * scale
        self.data = [[list(fill) for _ in range(self.w)] for _ in range(self.h)]

    def blend(self, x, y, colour, alpha=1.0):
        pixel = self.data[y][x]
        for i in range(self.channels):
            pixel[i] += (colour[i] - pixel[i]) * alpha

    def polygon(self, points, shade, alpha=1.0):
        """Fills a polygon given in picture coordinates; `shade(x, y)` gives the colour at a
        point, so faces can carry gradients."""
        s = self.scale
        pts = [(x * s, y * s) for x, y in points]
        top = max(0, int(min(p[1] for p in pts)))
        bottom = min(self.h - 1, int(max(p[1] for p in pts)) + 1)
        n = len(pts)
        for y in range(top, bottom + 1):
            cy = y + 0.5
            xs = []
            for i in range(n):
                x1, y1 = pts[i]
                x2, y2 = pts[(i + 1) % n]
                if (y1 <= cy < y2) or (y2 <= cy < y1):
                    xs.append(x1 + (cy - y1) * (x2 - x1) / (y2 - y1))
            xs.sort()
            for a, b in zip(xs[0::2], xs[1::2]):
                for x in range(max(0, int(math.ceil(a - 0.5))), min(self.w - 1, int(b - 0.5)) + 1):
                    self.blend(x, y, shade((x + 0.5) / s, cy / s), alpha)

    def ellipse(self, cx, cy, rx, ry, shade, alpha=1.0, angle=0.0):
        s = self.scale
        r = max(rx, ry) * s
        ca, sa = math.cos(angle), math.sin(angle)
        for y in range(max(0, int(cy * s - r)), min(self.h, int(cy * s + r) + 2)):
            for x in range(max(0, int(cx * s - r)), min(self.w, int(cx * s + r) + 2)):
                px, py = (x + 0.5) / s - cx, (y + 0.5) / s - cy
                u, v = px * ca + py * sa, -px * sa + py * ca
                if (u / rx) ** 2 + (v / ry) ** 2 <= 1.0:
                    self.blend(x, y, shade((x + 0.5) / s, (y + 0.5) / s), alpha)

    def line(self, x1, y1, x2, y2, width, colour, alpha=1.0):
        dx, dy = x2 - x1, y2 - y1
        length = math.hypot(dx, dy) or 1.0
        nx, ny = -dy / length * width / 2, dx / length * width / 2
        self.polygon([(x1 + nx, y1 + ny), (x2 + nx, y2 + ny), (x2 - nx, y2 - ny), (x1 - nx, y1 - ny)],
                     lambda x, y: colour, alpha)

    def rows(self, post=None):
        s = self.scale
        area = s * s
        out = []
        for y in range(self.height):
            row = bytearray()
            for x in range(self.width):
                acc = [0.0] * self.channels
                for yy in range(y * s, y * s + s):
                    line = self.data[yy]
                    for xx in range(x * s, x * s + s):
                        for i in range(self.channels):
                            acc[i] += line[xx][i]
                values = [a / area for a in acc]
                if post:
                    values = post(x, y, values)
                row.extend(max(0, min(255, int(round(v)))) for v in values)
            out.append(row)
        return out


def grey(value):
    return (value,)


def spacecraft(path):
    """A small lunar spacecraft on its test stand in a clean room, lit from the upper left."""
    rng = random.Random(20180520)
    c = Canvas(300, 223, 2, 1, (40.0,))

    # Clean-room wall with panel seams, and the floor.
    c.polygon([(0, 0), (300, 0), (300, 170), (0, 170)], lambda x, y: grey(70 + 40 * (1 - y / 170) + 10 * math.sin(x / 47)))
    for seam in range(0, 300, 50):
        c.line(seam + 12, 0, seam + 12, 170, 1.0, grey(55), 0.8)
    c.polygon([(0, 170), (300, 170), (300, 223), (0, 223)], lambda x, y: grey(95 - (y - 170) * 0.6))
    c.line(0, 170, 300, 170, 1.2, grey(50))

    # Test stand: a tapered pedestal with a mounting ring.
    c.polygon([(118, 150), (182, 150), (196, 200), (104, 200)], lambda x, y: grey(60 + (x - 100) * 0.35))
    c.polygon([(96, 200), (204, 200), (208, 210), (92, 210)], lambda x, y: grey(48))
    c.ellipse(150, 150, 44, 7, lambda x, y: grey(120 - (x - 106) * 0.5))
    for bolt in range(8):
        a = bolt / 8 * 2 * math.pi
        c.ellipse(150 + 38 * math.cos(a), 150 + 5.5 * math.sin(a), 1.6, 1.2, lambda x, y: grey(200))

    # Spacecraft body, three faces of a box wrapped in crinkled insulation foil.
    front = [(92, 78), (168, 88), (168, 148), (92, 140)]
    side = [(168, 88), (214, 70), (214, 128), (168, 148)]
    top = [(92, 78), (140, 62), (214, 70), (168, 88)]
    crinkle = {}

    def foil(base, spread):
        def shade(x, y):
            key = (int(x / 3), int(y / 3))
            if key not in crinkle:
                crinkle[key] = rng.uniform(-1, 1)
            return grey(base + spread * crinkle[key] + 8 * math.sin(x * 0.7 + y * 0.3))
        return shade

    c.polygon(front, foil(170, 30))
    c.polygon(side, foil(110, 22))
    c.polygon(top, foil(205, 25))
    for a, b in ((front[0], front[1]), (front[1], front[2]), (front[1], side[1]), (top[1], top[2])):
        c.line(a[0], a[1], b[0], b[1], 0.8, grey(235), 0.7)

    # Camera lens on the front face: barrel, glass and reflection.
    c.ellipse(118, 112, 13, 14, lambda x, y: grey(60))
    c.ellipse(118, 112, 9.5, 10.5, lambda x, y: grey(25 + 30 * max(0.0, 1 - math.hypot(x - 114, y - 107) / 9)))
    c.ellipse(114, 107, 2.5, 2, lambda x, y: grey(230), 0.9)
    # Connector panel and labels on the front.
    c.polygon([(138, 120), (160, 123), (160, 138), (138, 135)], lambda x, y: grey(80))
    for i in range(4):
        c.ellipse(142 + i * 5, 129 + i * 0.6, 1.5, 1.5, lambda x, y: grey(190))

    # Deployed solar panel hinged on the side, seen edge-on at an angle, with a cell grid.
    panel = [(214, 74), (292, 48), (292, 104), (214, 124)]
    c.polygon(panel, lambda x, y: grey(45 + (x - 214) * 0.25 + 20 * (1 - (y - 48) / 76)))
    for i in range(1, 6):
        t = i / 6
        x = 214 + 78 * t
        c.line(x, 74 - 26 * t, x, 124 - 20 * t, 0.7, grey(150), 0.8)
    for j in range(1, 4):
        t = j / 4
        c.line(214, 74 + 50 * t, 292, 48 + 56 * t, 0.7, grey(150), 0.8)
    c.line(214, 74, 214, 124, 2.0, grey(200))

    # Dish antenna on a mast above the top face.
    c.line(160, 72, 160, 40, 2.2, grey(180))
    c.ellipse(160, 36, 28, 9, lambda x, y: grey(225 - (y - 27) * 5), angle=-0.18)
    c.ellipse(160, 38, 24, 6, lambda x, y: grey(150 + (x - 136) * 0.8), angle=-0.18)
    c.line(160, 38, 160, 22, 1.2, grey(210))
    c.ellipse(160, 21, 2.5, 2.5, lambda x, y: grey(240))

    # Whip antennas and a cable harness.
    c.line(94, 80, 60, 30, 1.0, grey(215))
    c.line(96, 139, 70, 168, 1.0, grey(200))
    c.line(120, 146, 128, 150, 2.5, grey(30))

    def post(x, y, values):
        # Film grain and a soft vignette make it read as a photograph.
        d = math.hypot((x - 150) / 150, (y - 111) / 111)
        return [values[0] * (1 - 0.35 * max(0.0, d - 0.55)) + rng.gauss(0, 4)]

    write_png(path, 300, 223, c.rows(post), 1)


def icon(path, size=256):
    """A quill over a pale moon on a night-blue tile."""
    s = size / 256
    c = Canvas(size, size, 2, 4, (0.0, 0.0, 0.0, 0.0))
    c.polygon(rounded_square(8 * s, 8 * s, 240 * s, 40 * s), lambda x, y: (20, 34 + 30 * y / size, 78 + 40 * y / size, 255))
    moon = (118 * s, 132 * s, 82 * s)
    c.ellipse(moon[0], moon[1], moon[2], moon[2],
              lambda x, y: (222 - 40 * (x - 36 * s) / (164 * s), 222 - 40 * (x - 36 * s) / (164 * s), 210 - 40 * (x - 36 * s) / (164 * s), 255))
    for cx, cy, r in ((90, 110, 16), (140, 170, 20), (150, 100, 9), (80, 165, 8), (120, 140, 6)):
        c.ellipse(cx * s, cy * s, r * s, r * s, lambda x, y: (150, 150, 145, 255), 0.55)
    # Feather vane, then the shaft.
    c.ellipse(168 * s, 92 * s, 78 * s, 20 * s, lambda x, y: (250, 250, 246, 255), angle=-0.95)
    c.ellipse(174 * s, 86 * s, 64 * s, 9 * s, lambda x, y: (205, 212, 225, 255), 0.8, angle=-0.95)
    c.line(112 * s, 170 * s, 214 * s, 30 * s, 3.2 * s, (150, 120, 70, 255))
    c.line(96 * s, 196 * s, 112 * s, 170 * s, 3.6 * s, (60, 50, 40, 255))
    write_png(path, size, size, c.rows(), 4)


def rounded_square(x, y, side, radius, steps=8):
    points = []
    corners = ((x + side - radius, y + radius, -90), (x + side - radius, y + side - radius, 0),
               (x + radius, y + side - radius, 90), (x + radius, y + radius, 180))
    for cx, cy, start in corners:
        for i in range(steps + 1):
            a = math.radians(start + 90 * i / steps)
            points.append((cx + radius * math.cos(a), cy + radius * math.sin(a)))
    return points


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--icons":
        for size in (int(text) for text in sys.argv[3:]):
            folder = Path(sys.argv[2]) / f"{size}x{size}" / "apps"
            folder.mkdir(parents=True, exist_ok=True)
            icon(folder / "quillmoor.png", size)
        return
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "src/ui/resources")
    out.mkdir(parents=True, exist_ok=True)
    spacecraft(out / "spacecraft.png")
    icon(out / "quillmoor.png")


if __name__ == "__main__":
    main()
