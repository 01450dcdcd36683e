"""Legibility of the automatic pen: labels at sizes 12 to 400, level and turned (30 and 90
degrees), with and without an outline, read back from the sample photo.

Small labels are drawn on the sample as it is, large ones on the sample scaled
up so that they fit. Each label is cut out where the output differs from the
input, turned upright, keyed on its colour and scaled to a height the engine
reads well. Without an outline the labels stand on the sky; with one they
cross the horizon onto the sand.
"""

import os
import sys
import tempfile

from PIL import Image, ImageChops

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ocrlib  # noqa: E402

# (size, angle, outline, blended, text)
CASES = [
    (12, 0, False, False, "Harbour 42"),
    (12, 0, True, False, "Harbour 42"),
    (12, 30, False, True, "North gate"),
    (16, 90, True, False, "Quiet lake"),
    (20, 0, False, False, "Second line"),
    (20, 30, True, False, "Second line"),
    (30, 30, True, True, "Second line"),
    (24, 90, False, False, "SOLD 2026"),
    (40, 0, True, False, "Open today"),
    (40, 30, False, False, "Open today"),
    (40, 90, True, True, "Open today"),
    (60, 0, False, True, "SOLD"),
    (60, 30, True, False, "SOLD"),
    (100, 0, False, False, "SOLD"),
    (100, 0, True, False, "SOLD"),
    (100, 30, True, True, "SOLD"),
    (100, 90, False, False, "SOLD"),
    (200, 0, True, False, "SOLD"),
    (200, 30, False, False, "SOLD"),
    (400, 0, False, False, "SOLD"),
    (400, 0, True, True, "SOLD"),
    (400, 90, True, False, "SOLD"),
]


def label_length(size, text):
    """About how long the label runs along its baseline, in pixels."""
    return len(text) * size


def canvas_for(size, angle, text, sample, work):
    """The sample, scaled up until the label fits on it where placement() puts it."""
    img = Image.open(sample).convert("RGB")
    length = label_length(size, text)
    if angle == 0:
        need_w, need_h = length + 2 * size, 4 * size
    elif angle == 30:
        need_w, need_h = length * 0.87 + 2 * size, (length / 2 + 2 * size) / 0.6
    else:
        need_w, need_h = 3 * size, (length + 2 * size) / 0.6
    scale = max(1, int(-(-need_w // img.width)), int(-(-need_h // img.height)))
    if scale == 1:
        return sample, img
    big = img.resize((img.width * scale, img.height * scale), Image.BICUBIC)
    path = os.path.join(work, "sample-x%d.ppm" % scale)
    if not os.path.exists(path):
        big.save(path)
    return path, big


def placement(size, angle, outline, img):
    """Pen position: on the sky without an outline, across the horizon with one."""
    w, h = img.size
    horizon = h * 0.62
    if angle == 90:
        # Upward, the glyphs to the left of the pen; with an outline from the sand.
        return int(size * 1.4), int(h - size * 0.3) if outline else int(horizon - size * 0.3)
    if angle == 30:
        return int(size * 0.5), int(horizon + size * 0.4) if outline else int(horizon - size * 0.3)
    return int(size * 0.3), int(horizon + size * 0.45) if outline else int(size * 1.6)


def keyed(img, colour):
    """Dark where the label's own colour is, light elsewhere: the engine then
    reads the glyphs as drawn at that weight, blending and angle, and not the
    rim of an outline around them."""
    diff = ImageChops.difference(img, Image.new("RGB", img.size, colour))
    r, g, b = diff.split()
    far = ImageChops.lighter(ImageChops.lighter(r, g), b)
    return far.point(lambda v: min(255, v * 3))


def main():
    labelcmd, sample = sys.argv[1], sys.argv[2]
    check = ocrlib.Checker()
    with tempfile.TemporaryDirectory() as work:
        for size, angle, outline, blended, text in CASES:
            path, src = canvas_for(size, angle, text, sample, work)
            x, y = placement(size, angle, outline, src)
            args = ["-x", str(x), "-y", str(y), "-size", str(size), "-angle", str(angle),
                    "-color", "white", "-weight", "auto"]
            if outline:
                args += ["-outline", "black"]
            if blended:
                args += ["-antialias", "on"]
            args += ["-text", text]
            out = ocrlib.labelcmd_image(labelcmd, args, path).convert("RGB")
            upright = out.rotate(-angle, expand=True, fillcolor=(0, 0, 0))
            before = src.rotate(-angle, expand=True, fillcolor=(0, 0, 0))
            box = ImageChops.difference(upright, before).getbbox()
            name = "size %d angle %d%s%s" % (size, angle, " outline" if outline else "",
                                              " blended" if blended else "")
            if box is None:
                check.expect(name, "", text)
                continue
            pad = max(4, size // 4)
            crop = upright.crop((box[0] - pad, box[1] - pad, box[2] + pad, box[3] + pad))
            check.expect(name, ocrlib.read_text(keyed(crop, (255, 255, 255)), height=72), text)
    check.finish()


if __name__ == "__main__":
    main()
