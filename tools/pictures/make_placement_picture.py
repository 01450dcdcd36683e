"""Draws docs/placement.png, the README's picture of placement: the nine
anchors of -gravity on one image, each label naming its anchor, and beside it
a turned label and a three-line block in the corners of another, with the
commands that drew them.

Usage: /usr/bin/python3 tools/pictures/make_placement_picture.py LABELCMD [docs/sample.ppm] [docs/placement.png]
It needs Pillow (Debian python3-pil).
"""

import io
import os
import subprocess
import sys

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))

ANCHORS = ["northwest", "north", "northeast", "west", "center", "east", "southwest", "south",
           "southeast"]


def label(labelcmd, img, args):
    """The image labelled by the command with args."""
    buf = io.BytesIO()
    img.save(buf, "PPM")
    out = subprocess.run([labelcmd, *args], input=buf.getvalue(), stdout=subprocess.PIPE,
                         check=True).stdout
    return Image.open(io.BytesIO(out)).convert("RGB")


def caption(img, text):
    """The image over a strip that says how it was drawn."""
    out = Image.new("RGB", (img.width, img.height + 16))
    out.paste(img, (0, 0))
    ImageDraw.Draw(out).text((4, img.height + 2), text, fill=(255, 255, 255))
    return out


def main():
    labelcmd = sys.argv[1]
    sample = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "..", "..", "docs", "sample.ppm")
    target = sys.argv[3] if len(sys.argv) > 3 else os.path.join(HERE, "..", "..", "docs", "placement.png")
    base = Image.open(sample).convert("RGB")  # 480 x 270
    args = ["-units", "percent", "-size", "6", "-color", "white", "-background", "#1b3a5c"]
    for anchor in ANCHORS:
        # In from the edges it is anchored to; the middles stay centred.
        args += ["-gravity", anchor]
        if "west" in anchor or "east" in anchor:
            args += ["-x", "1.5"]
        if anchor.startswith(("north", "south")):
            args += ["-y", "2"]
        args += ["-text", anchor]
    nine = label(labelcmd, base, args)

    corners = label(labelcmd, base, [
        "-size", "16", "-color", "white", "-background", "#7a1f1f",
        "-gravity", "southeast", "-x", "8", "-y", "8", "-angle", "30", "-text", "turned 30\u00b0",
        "-angle", "0", "-background", "#1b3a5c", "-gravity", "northwest", "-x", "8", "-y", "8",
        "-text", "Harbour office\nopen from nine\nto five",
        "-gravity", "northeast", "-x", "8", "-y", "8", "-size", "12", "-text", "right\naligned lines"])

    tiles = [caption(nine, "-units percent -size 6 -gravity ANCHOR, 1.5% and 2% in from the edges"),
             caption(corners, "-gravity southeast -x 8 -y 8 -angle 30; blocks of lines")]
    sheet = Image.new("RGB", (960, 286))
    for i, t in enumerate(tiles):
        sheet.paste(t, (i * 480, 0))
    sheet.save(target, optimize=True)


if __name__ == "__main__":
    main()
