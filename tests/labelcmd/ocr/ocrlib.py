"""Reading labels back with an OCR engine: the shared part of the legibility tests.

Each test script here is run by CTest as `python3 SCRIPT LABELCMD SAMPLE_PPM`.
It draws labels with the built command, crops and turns them upright, and asks
tesseract what it reads; a label passes when what was read is close enough to
what was drawn.
"""

import difflib
import os
import subprocess
import sys
import tempfile

from PIL import Image, ImageOps


def labelcmd_image(labelcmd, args, image_path):
    """Runs the command on image_path with args; returns the output as a PIL image."""
    with tempfile.NamedTemporaryFile(suffix=".ppm", delete=False) as out:
        path = out.name
    try:
        with open(path, "wb") as out:
            subprocess.run([labelcmd, *args, image_path], stdout=out, check=True)
        img = Image.open(path)
        img.load()
        return img
    finally:
        os.unlink(path)


def has_font_support(labelcmd, image_path):
    """False for a build without outline fonts (whose -font refuses them)."""
    probe = subprocess.run([labelcmd, "-font", "DejaVu Sans", image_path], capture_output=True)
    return b"no font support" not in probe.stderr


def read_text(img, lang="eng", psm=7, height=None):
    """What tesseract reads in a PIL image, one line of text expected (psm 7).

    With `height`, the image is first scaled so that it stands that many pixels
    high: the engine reads best with capitals of some 20 to 40 pixels.
    """
    img = img.convert("L")
    if height and img.height != height:
        w = max(1, round(img.width * height / img.height))
        img = img.resize((w, height), Image.LANCZOS)
    img = ImageOps.expand(img, border=20, fill=img.getpixel((0, 0)))
    with tempfile.NamedTemporaryFile(suffix=".png", delete=False) as f:
        path = f.name
    try:
        img.save(path)
        r = subprocess.run(["tesseract", path, "-", "-l", lang, "--psm", str(psm)],
                           capture_output=True, text=True, check=True)
        return " ".join(r.stdout.split())
    finally:
        os.unlink(path)


def similarity(read, expected):
    """From 0 to 1: how much of the expected text was read, white space ignored."""
    a = "".join(read.split())
    b = "".join(expected.split())
    return difflib.SequenceMatcher(None, a, b).ratio()


class Checker:
    """Collects failures, so one run reports every label that did not read."""

    def __init__(self):
        self.failures = []
        self.count = 0

    def expect(self, name, read, expected, at_least=0.85):
        self.count += 1
        score = similarity(read, expected)
        if score < at_least:
            self.failures.append(f"{name}: read {read!r}, expected {expected!r} ({score:.2f})")

    def finish(self):
        for f in self.failures:
            print("FAIL", f)
        passed = self.count - len(self.failures)
        print(f"{passed} passed, {len(self.failures)} failed")
        sys.exit(1 if self.failures else 0)
