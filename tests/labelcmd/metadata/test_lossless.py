#!/usr/bin/python3
"""JPEG to JPEG without generation loss: for 4:2:0, 4:4:4 and grey files,
baseline and progressive, with and without restart markers, a caption
written without -quality leaves the decoded picture equal, pixel for pixel,
outside the caption's MCU-aligned box and a 2-pixel seam; jpegtran's crop of
an MCU-aligned region away from the caption gives the same bytes from input
and output; progressive stays progressive; a caption on an edge MCU and one
at an angle keep the rest too; so do noisy and flat files. Fixtures are small and made here (Pillow,
jpegtran).

usage: test_lossless.py LABELCMD
Exits 77 (skipped) when jpegtran is not installed.
"""
import functools
import io
import os
import random
import shutil
import subprocess
import sys
import tempfile

from PIL import Image, ImageChops

LABELCMD = sys.argv[1]
W, H = 200, 120


def scene(mode, size, content="photo"):
    """A photo-like picture (smooth gradients and a few edges), seeded noise
    (long codes, large values, runs of every length) or one flat grey (blocks
    of a DC alone)."""
    w, h = size
    if content == "noise":
        image = Image.frombytes("RGB", size, random.Random(w * h).randbytes(3 * w * h))
    elif content == "flat":
        image = Image.new("RGB", size, (90, 90, 90))
    else:
        image = Image.new("RGB", size)
        image.putdata([((x * 7 + y * 3) % 256, (x * y) % 251, (255 - y * 2) % 256)
                       for y in range(h) for x in range(w)])
    return image.convert(mode)


def jpegtran(args, data):
    return subprocess.run(["jpegtran"] + args, input=data, stdout=subprocess.PIPE, check=True).stdout


def fixture(kind, progressive, restart, size, content="photo"):
    out = io.BytesIO()
    mode, sampling = {"420": ("RGB", 2), "444": ("RGB", 0), "grey": ("L", 0)}[kind]
    scene(mode, size, content).save(out, "JPEG", quality=98 if content == "noise" else 85, subsampling=sampling)
    data = out.getvalue()
    args = (["-progressive"] if progressive else []) + (["-restart", "1"] if restart else [])
    return jpegtran(args, data) if args else data


@functools.lru_cache(maxsize=None)
def ink_box(where, size):
    """The caption's ink, drawn alone on black (the same for every fixture of a size)."""
    w, h = size
    black = subprocess.run([LABELCMD, "-size", "12", *where, "-text", "Ab", "-color", "white"],
                           input=b"P6 %d %d 255\n" % (w, h) + bytes(3 * w * h), stdout=subprocess.PIPE,
                           check=True).stdout
    return Image.open(io.BytesIO(black)).getbbox()


def check(tmp, kind, progressive, restart, where, size, failures, content="photo"):
    """One caption on one fixture; what went wrong goes into failures."""
    w, h = size
    mcu = 16 if kind == "420" else 8
    name = "%s %s %dx%d%s%s %s" % (kind, content, w, h, " progressive" if progressive else "",
                                   " restart" if restart else "", " ".join(where))
    src = os.path.join(tmp, "in.jpg")
    out = os.path.join(tmp, "out.jpg")
    with open(src, "wb") as f:
        f.write(fixture(kind, progressive, restart, size, content))
    colour = ["-color", "white"] if kind == "grey" else ["-color", "yellow"]
    subprocess.run([LABELCMD, "-size", "12"] + where + ["-text", "Ab"] + colour + ["-output", out, src], check=True)
    a, b = Image.open(src), Image.open(out)
    if bool(a.info.get("progressive")) != bool(b.info.get("progressive")):
        failures.append(name + ": mode not kept")
    if b.mode != a.mode:
        failures.append(name + ": %s became %s" % (a.mode, b.mode))
    if not progressive and not restart and b"\xff\xdd" in open(out, "rb").read():
        # A baseline scan is patched as it is streamed, without the
        # restart markers the whole-image way writes.
        failures.append(name + ": coded again whole")
    box = ImageChops.difference(a.convert("RGB"), b.convert("RGB")).getbbox()
    if box is None:
        failures.append(name + ": nothing drawn")
        return
    # Outside the caption's ink (drawn alone on black), rounded out to
    # whole MCUs, and a seam of 2 pixels where chroma is smoothed across
    # blocks, every pixel is equal.
    ink = ink_box(tuple(where), size)
    x0, y0 = ink[0] // mcu * mcu - 2, ink[1] // mcu * mcu - 2
    x1, y1 = -(-ink[2] // mcu) * mcu + 2, -(-ink[3] // mcu) * mcu + 2
    if box[0] < x0 or box[1] < y0 or box[2] > x1 or box[3] > y1:
        failures.append(name + ": changed %s outside %s" % (box, (x0, y0, x1, y1)))
    # A region of whole MCUs away from the change: the same coded blocks.
    far = (0, 0) if box[0] > 48 or box[1] > 32 else (w - 48 - (w - 48) % mcu, 0)
    if box[0] <= 48 and box[1] <= 32 and box[2] >= far[0]:
        return
    crop = ["-crop", "48x32+%d+%d" % far]
    if jpegtran(crop, open(src, "rb").read()) != jpegtran(crop, open(out, "rb").read()):
        failures.append(name + ": blocks away from the caption changed")


def main():
    if shutil.which("jpegtran") is None:
        print("jpegtran is not installed")
        return 77
    failures = []
    places = (["-x", "40", "-y", "70"], ["-gravity", "southeast"], ["-angle", "30", "-x", "60", "-y", "60"])
    with tempfile.TemporaryDirectory() as tmp:
        for kind in ("420", "444", "grey"):
            for progressive in (False, True):
                for restart in (False, True):
                    for where in places:
                        check(tmp, kind, progressive, restart, where, (W, H), failures)
            # Baseline scans streamed: a caption at the top, in the middle and
            # at the bottom of a picture whose size is not whole MCUs.
            for where in (["-gravity", "north"], ["-gravity", "center"], ["-gravity", "southwest"]):
                check(tmp, kind, False, False, where, (W + 3, H - 5), failures)
            # Noise and flat grey, streamed and spliced: the blocks passed
            # over before and after the caption end where the file's do.
            for content in ("noise", "flat"):
                for restart in (False, True):
                    check(tmp, kind, False, restart, ["-gravity", "center"], (W + 3, H - 5), failures, content)
            check(tmp, kind, False, False, ["-x", "0", "-y", "10"], (W + 3, H - 5), failures, "noise")
        # The same again without a change: the file's picture is kept whole.
        src = os.path.join(tmp, "in.jpg")
        out = os.path.join(tmp, "out.jpg")
        subprocess.run([LABELCMD, "-text", "", "-output", out, src], check=True)
        if ImageChops.difference(Image.open(src).convert("RGB"), Image.open(out).convert("RGB")).getbbox():
            failures.append("no label: picture changed")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
