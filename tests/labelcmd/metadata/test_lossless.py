#!/usr/bin/python3
"""JPEG to JPEG without generation loss: for 4:2:0, 4:4:4 and grey files,
baseline and progressive, with and without restart markers, a caption
written without -quality leaves the decoded picture equal, pixel for pixel,
outside the caption's MCU-aligned box and a 2-pixel seam; jpegtran's crop of
an MCU-aligned region away from the caption gives the same bytes from input
and output; progressive stays progressive; a caption on an edge MCU and one
at an angle keep the rest too. Fixtures are small and made here (Pillow,
jpegtran).

usage: test_lossless.py LABELCMD
Exits 77 (skipped) when jpegtran is not installed.
"""
import io
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image, ImageChops

LABELCMD = sys.argv[1]
W, H = 200, 120


def scene(mode):
    """A photo-like picture: smooth gradients and a few edges."""
    image = Image.new("RGB", (W, H))
    image.putdata([((x * 7 + y * 3) % 256, (x * y) % 251, (255 - y * 2) % 256) for y in range(H) for x in range(W)])
    return image.convert(mode)


def jpegtran(args, data):
    return subprocess.run(["jpegtran"] + args, input=data, stdout=subprocess.PIPE, check=True).stdout


def fixture(kind, progressive, restart):
    out = io.BytesIO()
    mode, sampling = {"420": ("RGB", 2), "444": ("RGB", 0), "grey": ("L", 0)}[kind]
    scene(mode).save(out, "JPEG", quality=85, subsampling=sampling)
    data = out.getvalue()
    args = (["-progressive"] if progressive else []) + (["-restart", "1"] if restart else [])
    return jpegtran(args, data) if args else data


def main():
    if shutil.which("jpegtran") is None:
        print("jpegtran is not installed")
        return 77
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        for kind in ("420", "444", "grey"):
            mcu = 16 if kind == "420" else 8
            for progressive in (False, True):
                for restart in (False, True):
                    for where in (["-x", "40", "-y", "70"], ["-gravity", "southeast"], ["-angle", "30", "-x", "60", "-y", "60"]):
                        name = "%s%s%s %s" % (kind, " progressive" if progressive else "", " restart" if restart else "",
                                              " ".join(where))
                        src = os.path.join(tmp, "in.jpg")
                        out = os.path.join(tmp, "out.jpg")
                        with open(src, "wb") as f:
                            f.write(fixture(kind, progressive, restart))
                        colour = ["-color", "white"] if kind == "grey" else ["-color", "yellow"]
                        subprocess.run([LABELCMD, "-size", "12", "-text", "Ab"] + colour + where + ["-output", out, src],
                                       check=True)
                        a, b = Image.open(src), Image.open(out)
                        if bool(a.info.get("progressive")) != bool(b.info.get("progressive")):
                            failures.append(name + ": mode not kept")
                        if b.mode != a.mode:
                            failures.append(name + ": %s became %s" % (a.mode, b.mode))
                        box = ImageChops.difference(a.convert("RGB"), b.convert("RGB")).getbbox()
                        if box is None:
                            failures.append(name + ": nothing drawn")
                            continue
                        # Outside the caption's ink (drawn alone on black), rounded out to
                        # whole MCUs, and a seam of 2 pixels where chroma is smoothed across
                        # blocks, every pixel is equal.
                        black = subprocess.run([LABELCMD, "-size", "12", "-text", "Ab", "-color", "white"] + where,
                                               input=b"P6 %d %d 255\n" % (W, H) + bytes(3 * W * H),
                                               stdout=subprocess.PIPE, check=True).stdout
                        ink = Image.open(io.BytesIO(black)).getbbox()
                        x0, y0 = ink[0] // mcu * mcu - 2, ink[1] // mcu * mcu - 2
                        x1, y1 = -(-ink[2] // mcu) * mcu + 2, -(-ink[3] // mcu) * mcu + 2
                        if box[0] < x0 or box[1] < y0 or box[2] > x1 or box[3] > y1:
                            failures.append(name + ": changed %s outside %s" % (box, (x0, y0, x1, y1)))
                        # A region of whole MCUs away from the change: the same coded blocks.
                        far = (0, 0) if box[0] > 48 or box[1] > 32 else (W - 48 - (W - 48) % mcu, 0)
                        if box[0] <= 48 and box[1] <= 32 and box[2] >= far[0]:
                            continue
                        crop = ["-crop", "48x32+%d+%d" % far]
                        if jpegtran(crop, open(src, "rb").read()) != jpegtran(crop, open(out, "rb").read()):
                            failures.append(name + ": blocks away from the caption changed")
        # The same again without a change: the file's picture is kept whole.
        subprocess.run([LABELCMD, "-text", "", "-output", out, src], check=True)
        if ImageChops.difference(Image.open(src).convert("RGB"), Image.open(out).convert("RGB")).getbbox():
            failures.append("no label: picture changed")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
