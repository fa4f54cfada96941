"""Builds the one-glyph mark font: the product mark SVG's paths as the glyph at U+E000.

Usage: make_mark_font.py MARK.svg OUT.ttf
"""
import sys
import xml.etree.ElementTree as ET

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.svgLib.path import parse_path

UNITS_PER_EM = 1024
FAMILY = "OrvoPlenk Mark"


def mark_glyph(svg_file):
    root = ET.parse(svg_file).getroot()
    view = [float(v) for v in root.get("viewBox").split()]
    width, height = view[2], view[3]
    scale = UNITS_PER_EM / max(width, height)
    pen = TTGlyphPen(None)
    # SVG's y grows downward, the font's upward: flip about the box, baseline at its bottom.
    flip = TransformPen(Cu2QuPen(pen, max_err=1.0, reverse_direction=True),
                        (scale, 0, 0, -scale, -view[0] * scale, (view[1] + height) * scale))
    for element in root.iter("{http://www.w3.org/2000/svg}path"):
        parse_path(element.get("d"), flip)
    return pen.glyph(), round(width * scale)


def main():
    svg_file, out_file = sys.argv[1], sys.argv[2]
    glyph, advance = mark_glyph(svg_file)
    empty = TTGlyphPen(None).glyph()
    fb = FontBuilder(UNITS_PER_EM, isTTF=True)
    fb.setupGlyphOrder([".notdef", "mark"])
    fb.setupCharacterMap({0xE000: "mark"})
    fb.setupGlyf({".notdef": empty, "mark": glyph})
    # TrueType places an outline by its left side bearing, which must be the glyph's leftmost x.
    left = min(x for x, _ in glyph.coordinates)
    fb.setupHorizontalMetrics({".notdef": (advance, 0), "mark": (advance, left)})
    fb.setupHorizontalHeader(ascent=UNITS_PER_EM, descent=0)
    fb.setupNameTable({"familyName": FAMILY, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=UNITS_PER_EM, sTypoDescender=0, usWinAscent=UNITS_PER_EM, usWinDescent=0)
    fb.setupPost()
    fb.save(out_file)


if __name__ == "__main__":
    main()
