"""Checks a labelled image against its input:

    check_ppm.py IN.ppm OUT.ppm

OUT must be one whole binary PPM (P6) of IN's width, height and maxval, with
nothing after it, and some of its pixels must differ from IN's. IN must be a
P6 too. Exit status 1 with the reason otherwise."""
import sys


def read_p6(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while pos < len(data) and data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            while pos < len(data) and data[pos:pos + 1] != b"\n":
                pos += 1
            continue
        start = pos
        while pos < len(data) and not data[pos:pos + 1].isspace():
            pos += 1
        if start == pos:
            sys.exit(f"{path}: header ends early")
        fields.append(data[start:pos])
    if fields[0] != b"P6":
        sys.exit(f"{path}: not a binary PPM (magic {fields[0]!r})")
    width, height, maxval = (int(v) for v in fields[1:])
    pixels = data[pos + 1:]
    size = width * height * 3 * (1 if maxval < 256 else 2)
    if len(pixels) != size:
        sys.exit(f"{path}: {len(pixels)} bytes of pixels, {width}x{height} maxval {maxval} needs {size}")
    return width, height, maxval, pixels


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    w0, h0, m0, before = read_p6(sys.argv[1])
    w1, h1, m1, after = read_p6(sys.argv[2])
    if (w0, h0, m0) != (w1, h1, m1):
        sys.exit(f"{sys.argv[2]}: {w1}x{h1} maxval {m1}, expected {w0}x{h0} maxval {m0}")
    if before == after:
        sys.exit(f"{sys.argv[2]}: no pixel changed")


main()
