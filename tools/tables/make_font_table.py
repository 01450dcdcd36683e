#!/usr/bin/env python3
"""Builds lumarix/text/font_table.inc: one stroke font in the Hershey Roman Simplex
style covering Latin, Greek and Cyrillic text and the common signs.

Usage: make_font_table.py HERSHEY_DIR > lumarix/text/font_table.inc
       (HERSHEY_DIR is where Debian's hershey-fonts-data puts its .jhf files)

Sources, in order of preference:
- rowmans.jhf (Roman Simplex): printable ASCII, glyphs 0 to 94 in order.
- greeks.jhf (Greek Simplex): the Greek capitals and small letters, which sit
  where A to X and a to x sit in the ASCII order, and its ring for the degree.
- Stroke data of our own below, in the same units and style, where Hershey's
  simplex sets have nothing: the Cyrillic letters that Latin or Greek do not
  already give, the signs, the ligatures, and the accent marks.
Accented letters are composed: Python's Unicode data splits each character
into a base letter and its marks, and the mark's strokes are placed over (or
under) the base's own ink, clear of it.

A .jhf glyph is a number, a vertex count and pairs of letters, each letter a
coordinate offset from 'R' (y grows downwards). The first pair holds the left
and right edges of the glyph's cell; " R" lifts the pen.
"""

import math
import os
import sys
import unicodedata

PEN_UP = -128

# Font units, y down: capitals stand from CAP_TOP to BASELINE, small letters
# from X_TOP. Every mark fits between FONT_TOP and FONT_BOTTOM, the extent of
# the ASCII set, so the measured box of a text does not grow with accents.
CAP_TOP, X_TOP, BASELINE = -12, -5, 9
FONT_TOP, FONT_BOTTOM = -16, 16
# Where marks go: over small letters, and over capitals and ascenders. Two
# units of air between a mark and its base.
LOW_ZONE = (-11, -7)
HIGH_ZONE = (-16, -14)

# The replacement mark: a box from the cap top to the baseline, a fixed advance.
REPLACEMENT = (-9, 9, [[(-6, -12), (6, -12), (6, 9), (-6, 9), (-6, -12)]])


def read_jhf(path):
    """Returns (left, right, strokes) for each glyph, strokes as point lists."""
    with open(path, encoding="ascii") as f:
        text = f.read()
    glyphs = []
    lines = [line.rstrip("\r") for line in text.split("\n")]
    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        if not line.strip():
            continue
        count = int(line[5:8])
        data = line[8:]
        # Long glyphs may continue on the next lines.
        while len(data) < 2 * count and i < len(lines):
            data += lines[i]
            i += 1
        if len(data) != 2 * count:
            sys.exit(f"{path}: glyph {line[:5].strip()}: {len(data)} letters for {count} pairs")
        left, right = ord(data[0]) - ord("R"), ord(data[1]) - ord("R")
        strokes, stroke = [], []
        for k in range(2, len(data), 2):
            pair = data[k:k + 2]
            if pair == " R":
                if stroke:
                    strokes.append(stroke)
                stroke = []
            else:
                stroke.append((ord(pair[0]) - ord("R"), ord(pair[1]) - ord("R")))
        if stroke:
            strokes.append(stroke)
        glyphs.append((left, right, strokes))
    if len(glyphs) < 95:
        sys.exit(f"{path}: {len(glyphs)} glyphs, need 95")
    return glyphs


# ---------------------------------------------------------------------------
# Helpers on glyphs: (left, right, strokes).

def ink(strokes):
    return [p for s in strokes for p in s]


def moved(strokes, dx=0, dy=0):
    return [[(x + dx, y + dy) for x, y in s] for s in strokes]


def scaled_about(strokes, sx, sy, ox=0, oy=BASELINE, dx=0, dy=0):
    """Scales about (ox, oy), then moves; rounds to whole units."""
    return [[(round(ox + (x - ox) * sx) + dx, round(oy + (y - oy) * sy) + dy) for x, y in s]
            for s in strokes]


def ellipse(cx, cy, rx, ry, n=20, start=0.0, end=360.0):
    pts = []
    for k in range(n + 1):
        a = math.radians(start + (end - start) * k / n)
        p = (round(cx + rx * math.cos(a)), round(cy - ry * math.sin(a)))
        if not pts or pts[-1] != p:
            pts.append(p)
    return pts


def dot(x, y):
    """A dot the size of the font's own full stop, centred on (x, y)."""
    return [(x, y - 1), (x + 1, y), (x, y + 1), (x - 1, y), (x, y - 1)]


def turned_half(strokes, cy):
    """Half a turn about (0, cy): for the inverted ! and ?."""
    return [[(-x, round(2 * cy - y)) for x, y in s] for s in strokes]


def mirrored(strokes):
    return [[(-x, y) for x, y in s] for s in strokes]


# ---------------------------------------------------------------------------
# Accent marks: points (x, t, dy) with x in units from the mark's centre, t
# from 0 (the zone's top) to 1 (its bottom) and dy a fixed offset, so dots stay
# round in a zone of any height.

MARKS = {
    0x300: [[(1, 1, 0), (-2, 0, 0)]],                                          # grave
    0x301: [[(-1, 1, 0), (2, 0, 0)]],                                          # acute
    0x302: [[(-3, 1, 0), (0, 0, 0), (3, 1, 0)]],                               # circumflex
    0x303: [[(-4, 0.75, 0), (-2, 0, 0), (2, 1, 0), (4, 0.25, 0)]],  # tilde
    0x304: [[(-4, 0.5, 0), (4, 0.5, 0)]],                                      # macron
    0x306: [[(-3, 0, 0), (-2, 0.67, 0), (0, 1, 0), (2, 0.67, 0), (3, 0, 0)]],                   # breve
    0x307: [[(0, 0.5, -1), (1, 0.5, 0), (0, 0.5, 1), (-1, 0.5, 0), (0, 0.5, -1)]],  # dot above
    0x308: [[(x + dx, 0.5, dy) for dx, dy in ((0, -1), (1, 0), (0, 1), (-1, 0), (0, -1))]
            for x in (-3, 3)],                                                 # diaeresis
    0x30A: [[(-1, 0, 0), (1, 0, 0), (2, 0.5, 0), (1, 1, 0), (-1, 1, 0), (-2, 0.5, 0),
             (-1, 0, 0)]],                                                     # ring
    0x30B: [[(-3, 1, 0), (-1, 0, 0)], [(1, 1, 0), (3, 0, 0)]],                 # double acute
    0x30C: [[(-3, 0, 0), (0, 1, 0), (3, 0, 0)]],                               # caron
}
# The Greek dialytika with tonos: the two dots and the acute between them.
DIALYTIKA_TONOS = MARKS[0x308] + [[(-1, 1, 0), (1, 0, 0)]]

# Marks under the baseline, in plain units (x from the centre, y down).
CEDILLA = [[(0, 11), (2, 12), (2, 14), (0, 15), (-2, 15)]]
COMMA_BELOW = [[(0, 11), (1, 12), (1, 13), (0, 15)]]
OGONEK = [[(0, 11), (-2, 13), (-1, 15), (1, 15)]]        # placed at the ink's right end
COMMA_ABOVE = [[(0, -7), (-1, -8), (-1, -9), (0, -11)]]  # the Latvian g's cedilla
APOSTROPHE = [[(0, -10), (-1, -11), (0, -12), (1, -11), (1, -9), (0, -7), (-1, -6)]]


def mark_strokes(points, zone, cx):
    top, bottom = zone
    return [[(cx + x, round(top + t * (bottom - top)) + dy) for x, t, dy in s] for s in points]


def centre(points):
    xs = [x for x, _ in points]
    return math.floor((min(xs) + max(xs)) / 2 + 0.5)


def compose(base, marks, code):
    """The base glyph with its marks placed on its own ink."""
    left, right, strokes = base
    pts = ink(strokes)
    body = [p for p in pts if p[1] <= BASELINE] or pts
    top = min(y for _, y in pts)
    extra = []
    if marks == [0x308, 0x301]:
        marks = ["dialytika tonos"]
    for m in marks:
        if m == 0x301 and 0x391 <= ord(unicodedata.normalize("NFD", chr(code))[0]) <= 0x3A9:
            # Greek capital with tonos: the mark stands before the letter, at its top.
            x0 = min(x for x, _ in pts) - 3
            extra += [[(x0 - 1, -8), (x0 + 1, -12)]]
            left = min(left, x0 - 4)
        elif m == 0x30C and chr(code) in "ďľĽť":
            # A caron on a tall letter is written as an apostrophe beside it.
            x0 = max(x for x, y in pts if y <= -6) + 3
            extra += moved(APOSTROPHE, dx=x0)
            right = max(right, x0 + 3)
        elif m == 0x327 and chr(code) == "ģ":
            extra += moved(COMMA_ABOVE, dx=centre(body))
        elif m == 0x327 and chr(code) not in "çÇşŞţŢ":
            extra += moved(COMMA_BELOW, dx=centre(pts))   # Latvian: a comma, not a hook
        elif m == 0x327:
            extra += moved(CEDILLA, dx=centre(pts))
        elif m == 0x326:
            extra += moved(COMMA_BELOW, dx=centre(pts))
        elif m == 0x328:
            extra += moved(OGONEK, dx=max(x for x, _ in pts) - 1)
        else:
            zone = LOW_ZONE if top >= X_TOP else HIGH_ZONE
            shape = DIALYTIKA_TONOS if m == "dialytika tonos" else MARKS.get(m)
            if shape is None:
                sys.exit(f"U+{code:04X}: no mark U+{m:04X}")
            extra += mark_strokes(shape, zone, centre(body))
    xs = [x for x, _ in ink(extra)]
    left = min(left, min(xs) - 2)
    right = max(right, max(xs) + 2)
    return (left, right, strokes + extra)


# ---------------------------------------------------------------------------
# Glyphs of our own, in the simplex style: stems one stroke, capitals 21 units
# high on stems 14 apart, bowls from the Latin letters.

def own_glyphs(latin, greek):
    L = lambda ch: latin[ord(ch) - 32]   # noqa: E731
    G = {}

    def put(code, left, right, strokes):
        G[code] = (left, right, strokes)

    def like(code, glyph, extra=(), left=None, right=None):
        l, r, s = glyph
        G[code] = (l if left is None else left, r if right is None else right, s + list(extra))

    # Basic Latin shapes that Hershey draws as other things. The hyphen is a
    # short dash, half the minus, so that 2026-12-16 reads as a date.
    put(ord("-"), -7, 7, [[(-4, 0), (4, 0)]])
    put(0x2010, -7, 7, [[(-4, 0), (4, 0)]])
    put(0x2011, -7, 7, [[(-4, 0), (4, 0)]])
    put(ord("^"), -8, 8, [[(-4, -7), (0, -11), (4, -7)]])
    put(ord("~"), -12, 12, [[(-8, 1), (-7, -1), (-5, -2), (-3, -2), (3, 1), (5, 1), (7, 0), (8, -2)]])
    put(ord("`"), -5, 5, [[(-2, -12), (1, -8)]])

    B_BOWL_LOW = L("B")[2][2]
    b_bowl = L("b")[2][1]
    o_bowl = L("o")[2][0]
    C = L("C")[2][0]
    R_UPPER = L("R")[2][1]

    # Latin-1 signs and letters.
    put(0xA0, *L(" ")[0:2], [])
    put(0xAD, 0, 0, [])                                              # soft hyphen: nothing
    put(0xA1, -5, 5, turned_half(L("!")[2], -1.5))
    put(0xBF, -9, 9, turned_half(L("?")[2], -1.5))
    put(0xA2, -9, 9, L("c")[2] + [[(1, -9), (1, 13)]])
    put(0xA3, -9, 10, [[(7, -9), (6, -11), (4, -12), (1, -12), (-1, -11), (-2, -9), (-2, 5), (-3, 8),
                        (-5, 9), (7, 9)], [(-6, -2), (3, -2)]])
    put(0xA4, -10, 10, [ellipse(0, -2, 5, 5, 16), [(-4, -6), (-7, -9)], [(4, -6), (7, -9)],
                        [(-4, 2), (-7, 5)], [(4, 2), (7, 5)]])
    like(0xA5, L("Y"), [[(-5, 1), (5, 1)], [(-5, 5), (5, 5)]])
    put(0xA6, -4, 4, [[(0, -16), (0, -2)], [(0, 2), (0, 16)]])
    put(0xA7, -8, 8, [[(4, -9), (3, -11), (1, -12), (-1, -12), (-3, -11), (-3, -8), (-1, -6), (3, -4),
                       (4, -2), (4, 0), (2, 2)],
                      [(-2, -6), (-4, -4), (-4, -2), (-3, 0), (1, 2), (3, 4), (3, 7), (1, 9), (-1, 9),
                       (-3, 8), (-4, 6)]])
    put(0xA8, -6, 6, mark_strokes(MARKS[0x308], LOW_ZONE, 0))
    put(0xA9, -13, 13, [ellipse(0, -2, 11, 11, 28)] + scaled_about(L("C")[2], 0.5, 0.5, 0, -1.5, dy=-1))
    put(0xAE, -13, 13, [ellipse(0, -2, 11, 11, 28)] + scaled_about(L("R")[2], 0.5, 0.5, 0, -1.5, dy=-1))
    put(0xAA, -7, 7, scaled_about(L("a")[2], 0.55, 0.55, 0, BASELINE, dy=-12) + [[(-4, -1), (4, -1)]])
    put(0xBA, -7, 7, scaled_about(L("o")[2], 0.55, 0.55, 0, BASELINE, dy=-12) + [[(-4, -1), (4, -1)]])
    put(0xAB, -9, 8, [[(-2, -2), (-6, 2), (-2, 6)], [(4, -2), (0, 2), (4, 6)]])
    put(0xBB, -8, 9, mirrored([[(-2, -2), (-6, 2), (-2, 6)], [(4, -2), (0, 2), (4, 6)]]))
    put(0xAC, -12, 12, [[(-8, -2), (8, -2), (8, 3)]])
    put(0xAF, -6, 6, mark_strokes(MARKS[0x304], LOW_ZONE, 0))
    put(0xB0, -7, 7, [ellipse(0, -9, 3, 3, 12)])
    put(0xB1, -13, 13, [[(0, -9), (0, 3)], [(-9, -3), (9, -3)], [(-9, 9), (9, 9)]])
    for code, digit in ((0xB2, "2"), (0xB3, "3"), (0xB9, "1")):
        l, r, s = L(digit)
        put(code, round(l / 2) - 1, round(r / 2) + 1, scaled_about(s, 0.5, 0.5, 0, BASELINE, dy=-12))
    put(0xB4, -5, 5, mark_strokes(MARKS[0x301], LOW_ZONE, 0))
    put(0xB5, -9, 10, [[(-5, -5), (-5, 16)], [(-5, 5), (-4, 8), (-2, 9), (1, 9), (3, 8), (6, 5)],
                       [(6, -5), (6, 9)]])
    put(0xB6, -9, 11, [[(2, -12), (2, 9)], [(6, -12), (6, 9)],
                       [(8, -12), (-1, -12), (-4, -11), (-5, -10), (-6, -8), (-6, -6), (-5, -4),
                        (-4, -3), (-1, -2), (2, -2)]])
    put(0xB7, -5, 5, [dot(0, -2)])
    put(0xB8, -5, 5, CEDILLA)
    for code, num, den in ((0xBC, "1", "4"), (0xBD, "1", "2"), (0xBE, "3", "4")):
        put(code, -13, 13, scaled_about(L(num)[2], 0.5, 0.5, 0, BASELINE, dx=-6, dy=-12)
            + [[(6, -12), (-6, 9)]] + scaled_about(L(den)[2], 0.5, 0.5, 0, BASELINE, dx=6))
    put(0xD7, -10, 10, [[(-6, -6), (6, 6)], [(6, -6), (-6, 6)]])
    put(0xF7, -13, 13, [[(-9, 0), (9, 0)], dot(0, -6), dot(0, 6)])
    put(0xC6, -13, 14, [[(-10, 9), (0, -12), (10, -12)], [(0, -12), (0, 9), (10, 9)],
                        [(0, -2), (8, -2)], [(-6, 1), (0, 1)]])
    put(0xE6, -12, 18, moved(L("a")[2], dx=-3) + moved(L("e")[2], dx=9))
    put(0x152, -12, 14, [[(10, -12), (1, -12), (1, 9), (10, 9)], [(1, -2), (8, -2)],
                         ellipse(1, -1.5, 9, 10.5, 14, 90, 270)])
    put(0x153, -12, 19, moved(L("o")[2], dx=-3) + moved(L("e")[2], dx=10))
    like(0xD8, L("O"), [[(-9, 11), (9, -14)]])
    like(0xF8, L("o"), [[(-7, 11), (8, -7)]])
    d_bar = [[(-10, -2), (-3, -2)]]
    like(0xD0, L("D"), d_bar)
    like(0x110, L("D"), d_bar)
    put(0xF0, -9, 10, [o_bowl, [(-3, -12), (2, -9), (5, -5), (7, 0), (7, 3)], [(-1, -7), (4, -10)]])
    put(0xDE, -11, 10, [[(-7, -12), (-7, 9)],
                        [(-7, -7), (2, -7), (5, -6), (6, -5), (7, -3), (7, 0), (6, 2), (5, 3), (2, 4),
                         (-7, 4)]])
    put(0xFE, -10, 9, [[(-6, -12), (-6, 16)], b_bowl])
    put(0xDF, -10, 10, [[(-6, 9), (-6, -6), (-5, -10), (-3, -12), (0, -12), (3, -11), (4, -9), (4, -7),
                         (2, -5), (-1, -4)],
                        [(-1, -4), (3, -3), (5, -1), (6, 2), (6, 5), (5, 7), (3, 9), (0, 9)]])

    # Latin Extended-A letters that are not a base plus a mark.
    put(0x131, -4, 4, [L("i")[2][1]])                                 # dotless i
    put(0x237, -5, 5, [L("j")[2][1]])                                 # dotless j
    like(0x111, L("d"), [[(3, -9), (9, -9)]], right=11)
    like(0x126, L("H"), [[(-10, -7), (10, -7)]], left=-12, right=12)
    like(0x127, L("h"), [[(-8, -9), (-1, -9)]], left=-10)
    like(0x141, L("L"), [[(-9, -1), (-2, -5)]])
    like(0x142, L("l"), [[(-3, -1), (3, -5)]], left=-5, right=5)
    like(0x166, L("T"), [[(-4, -2), (4, -2)]])
    like(0x167, L("t"), [[(-3, 0), (4, 0)]])
    put(0x132, -11, 16, L("I")[2] + moved(L("J")[2], dx=8))
    put(0x133, -4, 12, L("i")[2] + moved(L("j")[2], dx=6))
    put(0x138, -9, 9, [[(-5, -5), (-5, 9)], [(5, -5), (-5, 4)], [(-1, 1), (6, 9)]])
    put(0x13F, -10, 8, L("L")[2] + [dot(3, -2)])
    put(0x140, -4, 8, L("l")[2] + [dot(4, -3)])
    put(0x149, -9, 16, moved(APOSTROPHE, dx=-4) + moved(L("n")[2], dx=5))
    put(0x14A, -11, 11, [[(-7, -12), (-7, 9)],
                         [(-7, -5), (-4, -10), (-1, -12), (3, -12), (6, -10), (7, -7), (7, 12), (6, 15),
                          (4, 16), (2, 16)]])
    put(0x14B, -9, 10, [[(-5, -5), (-5, 9)],
                        [(-5, -1), (-2, -4), (0, -5), (3, -5), (5, -4), (6, -1), (6, 12), (5, 15),
                         (3, 16), (1, 16)]])
    put(0x17F, -6, 6, [[(-2, 9), (-2, -7), (-1, -10), (1, -12), (4, -12)]])

    # Greek: the final sigma and the ano teleia; the rest is Hershey's.
    put(0x3C2, -9, 9, [[(6, -4), (4, -5), (0, -5), (-3, -4), (-5, -2), (-6, 1), (-6, 3), (-5, 6), (-3, 8),
                        (0, 9), (2, 10), (2, 12), (0, 14)]])
    put(0x387, -5, 5, [dot(0, -4)])
    like(0x37E, L(";"))

    # Cyrillic capitals that neither Latin nor Greek give.
    CY = {}
    CY["Б"] = (-11, 10, [[(6, -12), (-7, -12), (-7, 9)], B_BOWL_LOW])
    CY["Д"] = (-13, 12, [[(-3, -12), (-4, 1), (-6, 7), (-8, 9)], [(-3, -12), (7, -12), (7, 9)],
                         [(-10, 13), (-10, 9), (9, 9), (9, 13)]])
    CY["Ж"] = (-13, 13, [[(0, -12), (0, 9)], [(-9, -12), (0, -2), (9, -12)], [(-10, 9), (0, -2), (10, 9)]])
    CY["З"] = (-10, 10, [[(-7, -9), (-5, -11), (-2, -12), (2, -12), (5, -11), (6, -9), (6, -7), (5, -5),
                          (2, -3), (-1, -3)],
                         [(2, -3), (5, -2), (7, 0), (7, 4), (6, 7), (3, 9), (-2, 9), (-5, 8), (-7, 6)]])
    CY["И"] = (-11, 11, [[(-7, -12), (-7, 9)], [(7, -12), (-7, 9)], [(7, -12), (7, 9)]])
    CY["Л"] = (-12, 11, [[(-9, 9), (-7, 8), (-6, 6), (-5, 0), (-4, -12), (7, -12), (7, 9)]])
    CY["У"] = (-10, 10, [[(-8, -12), (0, 3)], [(8, -12), (1, 5), (-1, 8), (-3, 9), (-5, 9)]])
    CY["Ц"] = (-11, 12, [[(-7, -12), (-7, 9), (9, 9), (9, 13)], [(7, -12), (7, 9)]])
    CY["Ч"] = (-11, 11, [[(-7, -12), (-7, -4), (-6, -1), (-3, 0), (2, 0), (5, -1), (7, -3)],
                         [(7, -12), (7, 9)]])
    CY["Ш"] = (-13, 13, [[(-9, -12), (-9, 9), (9, 9), (9, -12)], [(0, -12), (0, 9)]])
    CY["Щ"] = (-13, 14, [[(-9, -12), (-9, 9), (11, 9), (11, 13)], [(9, -12), (9, 9)], [(0, -12), (0, 9)]])
    soft = [(-6, 9), (3, 9), (6, 8), (7, 7), (8, 5), (8, 2), (7, 0), (6, -1), (3, -2), (-6, -2)]
    CY["Ъ"] = (-13, 11, [[(-10, -12), (-6, -12), (-6, 9)], moved([soft], 0)[0]])
    CY["Ы"] = (-13, 13, [[(-9, -12), (-9, 9)], moved([soft], dx=-3)[0], [(9, -12), (9, 9)]])
    CY["Ь"] = (-10, 11, [[(-6, -12), (-6, 9)], soft])
    CY["Э"] = (-11, 10, mirrored([C]) + [[(-3, -2), (7, -2)]])
    CY["Ю"] = (-13, 14, [[(-9, -12), (-9, 9)], [(-9, -2), (-3, -2)], ellipse(4, -1.5, 7, 10.5, 24)])
    CY["Я"] = (-11, 11, mirrored([R_UPPER, [(0, -2), (7, 9)]]) + [[(7, -12), (7, 9)]])
    CY["Є"] = (-10, 11, [C, [(-7, -2), (3, -2)]])
    CY["Ђ"] = (-11, 12, [[(-8, -12), (4, -12)], [(-2, -12), (-2, 9)],
                         [(-2, -2), (1, -4), (4, -5), (6, -5), (8, -4), (9, -1), (9, 5), (8, 8), (6, 9),
                          (4, 9)]])
    CY["Ћ"] = (-11, 12, [[(-8, -12), (4, -12)], [(-2, -12), (-2, 9)],
                         [(-2, -2), (1, -4), (4, -5), (6, -5), (8, -4), (9, -1), (9, 9)]])
    CY["Љ"] = (-16, 17, [[(-13, 9), (-11, 8), (-10, 6), (-9, 0), (-8, -12), (1, -12), (1, 9)],
                         moved([soft], dx=7)[0]])
    CY["Њ"] = (-15, 17, [[(-11, -12), (-11, 9)], [(-11, -2), (1, -2)], [(1, -12), (1, 9)],
                         moved([soft], dx=7)[0]])
    CY["Џ"] = (-11, 11, [[(-7, -12), (-7, 9), (7, 9), (7, -12)], [(0, 9), (0, 13)]])
    # The letters of the other languages written in Cyrillic across Europe and
    # Central Asia: tails, bars and an upturn on the letters above, and shapes
    # of their own.
    gamma = greek[ord("C") - 32]
    heavy = CY["Ж"]

    def tail(x):
        """A descender from the foot of a right-hand stroke, as on Ц."""
        return [[(x, 9), (x + 2, 9), (x + 2, 13)]]

    straight_y = L("Y")
    small_y = [[(-6, -5), (0, 9)], [(6, -5), (0, 9), (0, 16)]]
    schwa = turned_half(L("e")[2], 2)
    CY["Ґ"] = (gamma[0], 8, gamma[2] + [[(6, -12), (6, -16)]])
    CY["Ғ"] = (-11, gamma[1], gamma[2] + [[(-9, -2), (-1, -2)]])
    CY["Қ"] = (L("K")[0], 11, L("K")[2] + tail(7))
    CY["Ң"] = (L("H")[0], 12, L("H")[2] + tail(7))
    CY["Җ"] = (heavy[0], 14, heavy[2] + tail(10))
    CY["Ү"] = straight_y
    CY["Ұ"] = (straight_y[0], straight_y[1], straight_y[2] + [[(-4, 3), (4, 3)]])
    CY["Һ"] = (-11, 11, [[(-7, -12), (-7, 9)], [(-7, 0), (-4, -2), (-1, -3), (3, -3), (6, -2), (7, 1), (7, 9)]])
    CY["Ә"] = (-11, 11, scaled_about(schwa, 1.17, 1.5, 0, BASELINE))
    CY["Ө"] = (L("O")[0], L("O")[1], L("O")[2] + [[(-8, -2), (8, -2)]])
    put(ord("ү"), -8, 8, small_y)
    put(ord("ұ"), -8, 8, small_y + [[(-4, 12), (4, 12)]])
    G[ord("һ")] = L("h")
    put(ord("ә"), -9, 9, schwa)
    like(ord("ө"), L("o"), [[(-6, 2), (7, 2)]])
    for ch, g in CY.items():
        G[ord(ch)] = g
    # Capitals that are Latin or Greek letters in Cyrillic use.
    for ch, src in zip("АВЕКМНОРСТХЅІЈ", "ABEKMHOPCTXSIJ"):
        G[ord(ch)] = L(src)
    G[ord("Г")] = greek[ord("C") - 32]
    G[ord("П")] = greek[ord("P") - 32]
    G[ord("Ф")] = greek[ord("U") - 32]

    # Small letters: the Latin ones where the shapes agree, the rest are the
    # capitals brought down to the small letters' height.
    for ch, src in zip("аеорсухѕіј", "aeopcyxsij"):
        G[ord(ch)] = L(src)
    small = (BASELINE - X_TOP) / (BASELINE - CAP_TOP)
    for ch in "вгджзиклмнптцчшщъыьэюяєђљњћџґғқңҗ":
        l, r, s = G[ord(ch.upper())]
        squeezed = [[(round(x * 0.8), y if y > BASELINE else round(BASELINE + (y - BASELINE) * small))
                     for x, y in stroke] for stroke in s]
        G[ord(ch)] = (round(l * 0.8), round(r * 0.8), squeezed)
    # ђ and ћ follow the h, б the Latin bowl, ф has its stem through the o.
    put(ord("ђ"), -10, 10, [[(-5, -12), (-5, 9)], [(-8, -9), (-1, -9)],
                            [(-5, -1), (-2, -4), (0, -5), (3, -5), (5, -4), (6, -1), (6, 12), (5, 15),
                             (3, 16)]])
    like(ord("ћ"), L("h"), [[(-8, -9), (-1, -9)]], left=-10)
    put(ord("б"), -9, 10, [[(5, -12), (1, -11), (-2, -10), (-4, -8), (-5, -5), (-6, -1)], o_bowl])
    put(ord("ф"), -10, 10, [[(0, -12), (0, 16)], ellipse(0, 2, 6, 7, 20)])

    # Punctuation and signs.
    apostrophe = L("'")[2]
    comma = L(",")[2]
    left_quote = turned_half(apostrophe, -9)
    put(0x2013, -12, 12, [[(-10, 0), (10, 0)]])
    # The Windows-1252 signs Latin-1 lacks: the florin and the spacing
    # circumflex and tilde.
    put(0x192, -9, 9, [[(7, -11), (6, -12), (4, -12), (2, -11), (1, -8), (-1, 12), (-2, 15), (-4, 16),
                        (-6, 16), (-7, 15)], [(-4, -5), (5, -5)]])
    put(0x2C6, -6, 6, mark_strokes(MARKS[0x302], LOW_ZONE, 0))
    put(0x2DC, -6, 6, mark_strokes(MARKS[0x303], LOW_ZONE, 0))
    put(0x2014, -17, 17, [[(-16, 0), (16, 0)]])
    put(0x2018, -5, 5, left_quote)
    put(0x2019, -5, 5, apostrophe)
    put(0x201A, -5, 5, comma)
    put(0x201C, -7, 7, moved(left_quote, dx=-2) + moved(left_quote, dx=2))
    put(0x201D, -7, 7, moved(apostrophe, dx=-2) + moved(apostrophe, dx=2))
    put(0x201E, -7, 7, moved(comma, dx=-2) + moved(comma, dx=2))
    put(0x2020, -8, 8, [[(0, -12), (0, 9)], [(-5, -6), (5, -6)]])
    put(0x2021, -8, 8, [[(0, -12), (0, 9)], [(-5, -7), (5, -7)], [(-5, 3), (5, 3)]])
    put(0x2022, -7, 7, [ellipse(0, -2, r, r, 12) for r in (3, 2, 1)] + [dot(0, -2)])
    put(0x2026, -13, 13, [dot(-8, 8), dot(0, 8), dot(8, 8)])
    pct = L("%")
    put(0x2030, pct[0], pct[1] + 9, pct[2] + [ellipse(15, 5, 3, 4, 12)])
    put(0x2032, -4, 4, [[(1, -12), (-1, -6)]])
    put(0x2033, -6, 6, [[(-1, -12), (-3, -6)], [(3, -12), (1, -6)]])
    put(0x2039, -6, 5, [[(1, -2), (-3, 2), (1, 6)]])
    put(0x203A, -5, 6, [[(-1, -2), (3, 2), (-1, 6)]])
    put(0x20AC, -12, 12, moved([C], dx=2) + [[(-9, -4), (4, -4)], [(-9, 0), (3, 0)]])
    put(0x2122, -13, 13, scaled_about(L("T")[2], 0.45, 0.45, 0, BASELINE, dx=-6, dy=-12)
        + scaled_about(L("M")[2], 0.45, 0.45, 0, BASELINE, dx=5, dy=-12))
    put(0x2116, -11, 19, L("N")[2] + [ellipse(13, -6, 3, 4, 12), [(10, 0), (16, 0)]])
    put(0x2212, -13, 13, [[(-9, 0), (9, 0)]])
    put(0x2190, -13, 13, [[(-9, 0), (9, 0)], [(-5, -4), (-9, 0), (-5, 4)]])
    put(0x2192, -13, 13, [[(-9, 0), (9, 0)], [(5, -4), (9, 0), (5, 4)]])
    put(0x2191, -8, 8, [[(0, -12), (0, 9)], [(-4, -8), (0, -12), (4, -8)]])
    put(0x2193, -8, 8, [[(0, -12), (0, 9)], [(-4, 5), (0, 9), (4, 5)]])
    put(0x2264, -12, 12, [[(8, -9), (-8, -3), (8, 3)], [(-8, 7), (8, 7)]])
    put(0x2265, -12, 12, [[(-8, -9), (8, -3), (-8, 3)], [(-8, 7), (8, 7)]])
    like(0x2260, L("="), [[(5, -9), (-5, 9)]])
    wave = [(-8, 1), (-7, -1), (-5, -2), (-3, -2), (3, 1), (5, 1), (7, 0), (8, -2)]
    put(0x2248, -12, 12, [[(x, y - 3) for x, y in wave], [(x, y + 3) for x, y in wave]])
    put(0x221E, -13, 13, [ellipse(-4.5, 0, 4.5, 3.5, 16), ellipse(4.5, 0, 4.5, 3.5, 16, 180, 540)])
    return G


# ---------------------------------------------------------------------------
# What the font covers.

def covered_codes():
    codes = list(range(0x20, 0x7F)) + list(range(0xA0, 0x180)) + list(range(0x218, 0x21C)) + [0x237]
    codes += [0x37E, 0x386, 0x387, 0x388, 0x389, 0x38A, 0x38C]
    codes += [c for c in range(0x38E, 0x3CF) if c != 0x3A2]
    codes += list(range(0x400, 0x460))
    codes += [ord(ch) for ch in "ҐґҒғҖҗҚқҢңҮүҰұҺһӘәӨө"]
    codes += [0x192, 0x2C6, 0x2DC]
    codes += [ord(ch) for ch in "‐‑–—‘’‚“”„†‡•…‰′″‹›€™№−←↑→↓≤≥≠≈∞"]
    return sorted(set(codes))


def upright(glyph):
    """Hershey's Greek small letters lean by 2 units in 7; stood up about the
    middle of the small letters' height, like the rest of the font."""
    left, right, strokes = glyph
    middle = (X_TOP + BASELINE) / 2
    return (left, right, [[(round(x + (y - middle) * 2 / 7), y) for x, y in s] for s in strokes])


def build(hershey_dir):
    latin = read_jhf(os.path.join(hershey_dir, "rowmans.jhf"))[:95]
    greek = read_jhf(os.path.join(hershey_dir, "greeks.jhf"))
    glyphs = {32 + n: g for n, g in enumerate(latin)}
    for n in range(24):
        glyphs[0x391 + n + (1 if n >= 17 else 0)] = greek[33 + n]   # no capital final sigma
        glyphs[0x3B1 + n + (1 if n >= 17 else 0)] = upright(greek[65 + n])
    glyphs[0x3C2] = None
    glyphs.update(own_glyphs(latin, greek))
    # A letter with a dot of its own loses it under a mark above.
    dotless = {"i": 0x131, "j": 0x237, "і": 0x131, "ј": 0x237}

    out = {}
    for code in covered_codes():
        if glyphs.get(code) is not None:
            out[code] = glyphs[code]
            continue
        parts = unicodedata.normalize("NFD", chr(code))
        base, marks = parts[0], [ord(m) for m in parts[1:]]
        if not marks:
            sys.exit(f"U+{code:04X}: no glyph and no decomposition")
        above = any(m in MARKS for m in marks)
        base_code = dotless[base] if above and base in dotless else ord(base)
        if glyphs.get(base_code) is None:
            sys.exit(f"U+{code:04X}: base U+{base_code:04X} has no glyph")
        out[code] = compose(glyphs[base_code], marks, code)
    return out


def check(code, glyph):
    left, right, strokes = glyph
    for x, y in ink(strokes):
        if not (-127 <= x <= 127 and FONT_TOP <= y <= FONT_BOTTOM):
            sys.exit(f"U+{code:04X}: point ({x}, {y}) outside the font's extent")
    if not -127 <= left <= right <= 127:
        sys.exit(f"U+{code:04X}: bad cell {left}, {right}")


def ranges_of(codes):
    """Runs of consecutive code points: (first, last, index of first)."""
    runs = []
    for n, c in enumerate(codes):
        if runs and runs[-1][1] == c - 1:
            runs[-1][1] = c
        else:
            runs.append([c, c, n])
    return runs


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_font_table.py HERSHEY_DIR")
    font = build(sys.argv[1])
    codes = sorted(font)
    glyphs = [font[c] for c in codes] + [REPLACEMENT]
    for c, g in zip(codes + [0xFFFD], glyphs):
        check(c, g)

    h_points = ink(font[ord("H")][2])
    assert min(y for _, y in h_points) == CAP_TOP and max(y for _, y in h_points) == BASELINE
    all_y = [y for g in glyphs for _, y in ink(g[2])]
    assert min(all_y) == FONT_TOP and max(all_y) == FONT_BOTTOM

    out = []
    out.append("// Generated by tools/tables/make_font_table.py from the Hershey Roman Simplex and")
    out.append("// Greek Simplex fonts (rowmans.jhf, greeks.jhf) and stroke data of our own in")
    out.append("// that script; do not edit. Credits for the font data are in NOTICE.")
    out.append("//")
    out.append("// Font units, y down. font_points holds every glyph's strokes one after")
    out.append("// another as (x, y) pairs, a stroke ending at a pen-up pair; font_glyphs")
    out.append("// gives each glyph's cell (left, right), its ink extent and its points.")
    out.append("// font_ranges maps runs of code points to glyphs, sorted; the last glyph is")
    out.append("// the replacement box for every character outside them.")
    out.append("")
    out.append(f"constexpr int font_pen_up = {PEN_UP};")
    out.append(f"constexpr int font_cap_top = {CAP_TOP};")
    out.append(f"constexpr int font_baseline = {BASELINE};")
    out.append(f"constexpr int font_top = {FONT_TOP};")
    out.append(f"constexpr int font_bottom = {FONT_BOTTOM};")
    out.append(f"constexpr int font_replacement = {len(glyphs) - 1};")
    out.append("")

    points, index = [], []
    for left, right, strokes in glyphs:
        first = len(points)
        for s in strokes:
            points.extend(s)
            points.append((PEN_UP, PEN_UP))
        pts = ink(strokes)
        if pts:
            xmin, xmax = min(x for x, _ in pts), max(x for x, _ in pts)
            ymin, ymax = min(y for _, y in pts), max(y for _, y in pts)
        else:
            xmin = xmax = ymin = ymax = 0
        index.append((left, right, xmin, xmax, ymin, ymax, first, len(points) - first))
    if len(points) > 65535:
        sys.exit("too many points for 16-bit indices")

    out.append(f"constexpr std::int8_t font_points[{len(points)}][2] = {{")
    row = []
    for x, y in points:
        row.append(f"{{{x}, {y}}}")
        if len(row) == 8:
            out.append("    " + ", ".join(row) + ",")
            row = []
    if row:
        out.append("    " + ", ".join(row) + ",")
    out.append("};")
    out.append("")
    out.append(f"constexpr font_glyph font_glyphs[{len(index)}] = {{")
    for n, g in enumerate(index):
        what = f"U+{codes[n]:04X} {unicodedata.name(chr(codes[n]), '').lower()}" if n < len(codes) \
            else "replacement"
        out.append("    {" + ", ".join(str(v) for v in g) + "},  // " + what)
    out.append("};")
    out.append("")
    runs = ranges_of(codes)
    out.append(f"constexpr font_range font_ranges[{len(runs)}] = {{")
    for first, last, n in runs:
        out.append(f"    {{0x{first:04X}, 0x{last:04X}, {n}}},")
    out.append("};")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
