#!/usr/bin/env python3
"""Paints the application icon: a plum leaf on a parchment tile, as an RGBA PNG.

Standard library only. Usage: paint_icon.py OUTPUT.png [SIZE] [--ico OUTPUT.ico]
With --ico it also writes an icon file holding that PNG, for machines without icotool.
"""
import math
import struct
import sys
import zlib

PARCHMENT_LIGHT = (247, 237, 211)
PARCHMENT_DARK = (226, 201, 146)
PARCHMENT_EDGE = (168, 128, 74)
LEAF_LIGHT = (150, 74, 120)
LEAF_DARK = (78, 30, 68)
VEIN = (214, 168, 190)
STEM = (92, 58, 40)


def mix(a, b, t):
    t = 0.0 if t < 0 else 1.0 if t > 1 else t
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def grain(x, y):
    """A fixed pseudo-random value in [-1, 1] per pixel: paper fibre without a random source."""
    h = (x * 374761393 + y * 668265263) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((h ^ (h >> 16)) & 0xFFFF) / 32767.5 - 1.0


def inside_tile(x, y, size):
    """Rounded square with a small margin; coordinates in pixels."""
    margin, radius = size * 0.03, size * 0.16
    lo, hi = margin + radius, size - margin - radius
    dx = max(lo - x, 0, x - hi)
    dy = max(lo - y, 0, y - hi)
    return dx * dx + dy * dy <= radius * radius, math.hypot(dx, dy) - radius


def leaf_frame(x, y, size, shift=(0.0, 0.0)):
    """Leaf coordinates (u along the midrib from base -1 to tip 1, v across)."""
    cx, cy = size * 0.5 + shift[0], size * 0.52 + shift[1]
    px, py = (x - cx) / (size * 0.36), (y - cy) / (size * 0.36)
    a = math.radians(40)  # tip towards the upper right
    return px * math.cos(a) - py * math.sin(a), px * math.sin(a) + py * math.cos(a)


def leaf_half_width(u):
    if u <= -1 or u >= 1:
        return 0.0
    t = (u + 1) / 2
    return 0.46 * math.sin(math.pi * t) ** 0.85 * (1.05 - 0.35 * t)


def sample(x, y, size):
    """Colour and alpha of one point."""
    tile, edge_distance = inside_tile(x, y, size)
    if not tile:
        return (0, 0, 0), 0.0
    r = math.hypot(x - size / 2, y - size / 2) / (size * 0.7)
    colour = mix(PARCHMENT_LIGHT, PARCHMENT_DARK, r * r * 1.6)
    colour = tuple(c + grain(int(x), int(y)) * 5 for c in colour)
    if edge_distance > -size * 0.018:
        colour = mix(colour, PARCHMENT_EDGE, 0.85)

    # Soft shadow of the leaf on the paper.
    su, sv = leaf_frame(x, y, size, (size * 0.025, size * 0.035))
    if abs(sv) < leaf_half_width(su) * 1.04:
        colour = mix(colour, (120, 90, 60), 0.28)

    # Stem below the base of the leaf.
    u, v = leaf_frame(x, y, size)
    bend = 0.08 * (u + 1) ** 2
    if -1.32 < u < -0.9 and abs(v - bend) < 0.028:
        colour = STEM

    w = leaf_half_width(u)
    if abs(v) < w:
        across = v / w  # -1 .. 1
        colour = mix(LEAF_LIGHT, LEAF_DARK, 0.5 + across * 0.45 + (u + 1) * 0.12)
        rib = 0.014 * (1.2 - u)
        if abs(v) < rib and u < 0.92:
            colour = mix(colour, VEIN, 0.85)
        else:
            phase = ((u + 1) - abs(v) * 0.9) / 0.24
            frac = phase - math.floor(phase)
            if 0.3 < (u + 1) and (frac < 0.06 or frac > 0.94) and abs(v) < w * 0.86:
                colour = mix(colour, VEIN, 0.55)
        if abs(v) > w * 0.93:
            colour = mix(colour, LEAF_DARK, 0.6)
    return colour, 1.0


def paint(size, samples=3):
    rows = []
    offsets = [(i + 0.5) / samples for i in range(samples)]
    for y in range(size):
        row = bytearray([0])  # filter type None
        for x in range(size):
            acc = [0.0, 0.0, 0.0]
            alpha = 0.0
            for oy in offsets:
                for ox in offsets:
                    colour, a = sample(x + ox, y + oy, size)
                    alpha += a
                    for i in range(3):
                        acc[i] += colour[i] * a
            n = samples * samples
            if alpha > 0:
                pixel = [round(min(255, max(0, c / alpha))) for c in acc]
            else:
                pixel = [0, 0, 0]
            row += bytes(pixel + [round(255 * alpha / n)])
        rows.append(bytes(row))
    return b"".join(rows)


def png(width, height, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(rgba, 9)) + chunk(b"IEND", b""))


def ico(size, png_bytes):
    """An .ico with one PNG-compressed picture (how Windows stores 256x256 icons)."""
    side = 0 if size >= 256 else size  # 0 means 256
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(png_bytes), 6 + 16)
    return header + entry + png_bytes


def main():
    args = sys.argv[1:]
    ico_path = None
    if "--ico" in args:
        at = args.index("--ico")
        if at + 1 >= len(args):
            sys.exit("usage: paint_icon.py OUTPUT.png [SIZE] [--ico OUTPUT.ico]")
        ico_path = args[at + 1]
        del args[at:at + 2]
    if len(args) not in (1, 2):
        sys.exit("usage: paint_icon.py OUTPUT.png [SIZE] [--ico OUTPUT.ico]")
    size = int(args[1]) if len(args) == 2 else 256
    picture = png(size, size, paint(size))
    with open(args[0], "wb") as out:
        out.write(picture)
    if ico_path:
        with open(ico_path, "wb") as out:
            out.write(ico(size, picture))


if __name__ == "__main__":
    main()
