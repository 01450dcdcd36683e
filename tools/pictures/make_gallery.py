"""Draws docs/gallery.png, the README's picture of the pen: the automatic weight
beside the one-pixel line and a heavy weight, an outline on a busy photo,
blended edges off and on (enlarged), and a turned label, each with the options
that draw it written under it.

Usage: /usr/bin/python3 tools/pictures/make_gallery.py LABELCMD [docs/sample.ppm] [docs/gallery.png]
It needs Pillow (Debian python3-pil).
"""

import io
import os
import random
import subprocess
import sys

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))


def label(labelcmd, img, args):
    """The image labelled by the command with args."""
    buf = io.BytesIO()
    img.save(buf, "PPM")
    out = subprocess.run([labelcmd, *args], input=buf.getvalue(), stdout=subprocess.PIPE,
                         check=True).stdout
    return Image.open(io.BytesIO(out)).convert("RGB")


def busy(img, seed=7):
    """The sample made busy: light and dark blotches all over it."""
    rng = random.Random(seed)
    out = img.copy()
    d = ImageDraw.Draw(out)
    for _ in range(260):
        x, y, r = rng.randrange(img.width), rng.randrange(img.height), rng.randrange(4, 22)
        v = rng.choice([(250, 250, 240), (20, 20, 30), (200, 60, 40), (60, 160, 70)])
        d.ellipse((x - r, y - r, x + r, y + r), fill=v)
    return out


def caption(img, text):
    d = ImageDraw.Draw(img)
    d.rectangle((0, img.height - 16, img.width, img.height), fill=(0, 0, 0))
    d.text((4, img.height - 14), text, fill=(255, 255, 255))
    return img


def main():
    labelcmd = sys.argv[1]
    sample = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "..", "..", "docs", "sample.ppm")
    target = sys.argv[3] if len(sys.argv) > 3 else os.path.join(HERE, "..", "..", "docs", "gallery.png")
    base = Image.open(sample).convert("RGB")  # 480 x 270

    weights = label(labelcmd, base, [
        "-x", "12", "-y", "70", "-size", "50", "-weight", "1", "-text", "Weight 1",
        "-weight", "auto", "-text", "Automatic", "-weight", "9", "-color", "yellow",
        "-text", "Weight 9"])
    outline = label(labelcmd, busy(base), [
        "-x", "12", "-y", "80", "-size", "60", "-weight", "auto", "-text", "Plain",
        "-outline", "black", "-text", "Outline"])
    plain = label(labelcmd, base, ["-x", "6", "-y", "60", "-size", "40", "-weight", "auto",
                                   "-text", "Ag"])
    blended = label(labelcmd, base, ["-x", "6", "-y", "60", "-size", "40", "-weight", "auto",
                                     "-antialias", "on", "-text", "Ag"])
    zoom = Image.new("RGB", (480, 270))
    for i, im in enumerate((plain, blended)):
        zoom.paste(im.crop((0, 20, 80, 80)).resize((240, 180), Image.NEAREST), (i * 240, 40))
    d = ImageDraw.Draw(zoom)
    d.text((8, 10), "-antialias off", fill=(255, 255, 255))
    d.text((248, 10), "-antialias on", fill=(255, 255, 255))
    turned = label(labelcmd, busy(base, 11), [
        "-x", "24", "-y", "246", "-size", "44", "-angle", "30", "-weight", "auto", "-outline", "black",
        "-antialias", "on", "-color", "#ffd24a", "-text", "30 degrees"])

    tiles = [caption(weights, "-size 50: -weight 1 | -weight auto (3 here) | -weight 9"),
             caption(outline, "-size 60 -weight auto: plain | -outline black (busy photo)"),
             caption(zoom, "-size 40 -weight auto, 3x: -antialias off | -antialias on"),
             caption(turned, "-size 44 -angle 30 -weight auto -outline black -antialias on")]
    sheet = Image.new("RGB", (960, 540))
    for i, t in enumerate(tiles):
        sheet.paste(t, ((i % 2) * 480, (i // 2) * 270))
    sheet.save(target, optimize=True)
    print("wrote", target, os.path.getsize(target), "bytes")


if __name__ == "__main__":
    main()
