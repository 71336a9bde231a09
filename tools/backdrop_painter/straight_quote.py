#!/usr/bin/python3
"""Gives IM Fell English a straight double quote: the font draws U+0022 with the closing curly
quote's shape, so "text" shows a closing quote on both sides. The new mark is the font's own
stroke (the stem of its exclamation mark), shortened, twice side by side.

usage: straight_quote.py IN.ttf OUT.ttf
"""
import sys

from fontTools.pens.recordingPen import RecordingPen
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont


def contours(glyph_set, name):
    pen = RecordingPen()
    glyph_set[name].draw(pen)
    out, current = [], []
    for op, args in pen.value:
        current.append((op, args))
        if op in ("closePath", "endPath"):
            out.append(current)
            current = []
    return out


def bounds(contour):
    points = [p for _, args in contour for p in args]
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return min(xs), min(ys), max(xs), max(ys)


def main(src, dst):
    font = TTFont(src)
    glyph_set = font.getGlyphSet()
    # The tallest contour of "!" is its stem (the other is the dot).
    stem = max(contours(glyph_set, "exclam"), key=lambda c: bounds(c)[3] - bounds(c)[1])
    x0, y0, x1, y1 = bounds(stem)
    top = bounds(contours(glyph_set, "quotedbl")[0])[3]  # the curly mark's top, kept
    sx, sy = 0.85, 0.55
    width, height = (x1 - x0) * sx, (y1 - y0) * sy
    side, gap = 90, 80
    pen = TTGlyphPen(glyph_set)
    for left in (side, side + width + gap):
        # Scale the stem about its lower left corner, then put it at `left`, hanging from `top`.
        transform = (sx, 0, 0, sy, left - x0 * sx, top - height - y0 * sy)
        replay = TransformPen(pen, transform)
        for op, args in stem:
            getattr(replay, op)(*args)
    font["glyf"]["quotedbl"] = pen.glyph()
    font["hmtx"]["quotedbl"] = (int(round(2 * side + 2 * width + gap)), side)
    font.save(dst)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
