#!/usr/bin/env python3
"""Writes the bundled sample image: a sky-to-sand gradient with a sun, as P6."""
import math
import sys

W, H = 480, 270


def pixel(x, y):
    t = y / (H - 1)
    if t < 0.62:
        k = t / 0.62
        r, g, b = 40 + 120 * k, 90 + 110 * k, 170 + 60 * k
    else:
        k = (t - 0.62) / 0.38
        r, g, b = 200 - 40 * k, 170 - 50 * k, 110 - 40 * k
    d = math.hypot(x - 360, y - 110)
    if d < 38:
        r, g, b = 255, 220, 120
    elif d < 60:
        f = (60 - d) / 22
        r, g, b = r + (255 - r) * f * 0.5, g + (220 - g) * f * 0.5, b + (120 - b) * f * 0.5
    return bytes(min(255, max(0, int(v))) for v in (r, g, b))


out = sys.stdout.buffer
out.write(b"P6\n%d %d\n255\n" % (W, H))
for y in range(H):
    out.write(b"".join(pixel(x, y) for x in range(W)))
