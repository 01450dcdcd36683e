"""Outline fonts read back: a caption in each of Arabic, Hebrew, Hindi, Chinese
and Japanese, drawn with a font from Debian's font packages at 0 and 30
degrees, and a caption mixing Latin, Cyrillic, Arabic and Chinese drawn with a
Latin-only font, whose other letters must come from the installed fonts that
have them. Turned captions are turned back upright before reading.

Run by CTest as: python3 test_fonts.py LABELCMD SAMPLE_PPM. Skipped (exit 0)
by a build without font support.
"""

import concurrent.futures
import os
import sys
import tempfile

from PIL import Image, ImageOps

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ocrlib  # noqa: E402

SIZE = 36
CAPTIONS = [
    ("ara", "Noto Sans Arabic", "مرحبا بالعالم"),
    ("heb", "Noto Sans Hebrew", "שלום עולם"),
    ("hin", "Noto Sans Devanagari", "नमस्ते दुनिया"),
    ("chi_sim", "Droid Sans Fallback", "你好世界"),
    ("jpn", "Droid Sans Fallback", "こんにちは世界"),
]
# Noto Sans has Latin, Greek and Cyrillic only.
MIXED = ("eng+rus+ara+chi_sim", "Noto Sans", "Hello Мир سلام 中文")


def draw(labelcmd, font, text, angle):
    """The caption black on white, upright again, cropped to its ink."""
    with tempfile.TemporaryDirectory() as tmp:
        image = os.path.join(tmp, "white.ppm")
        w, h = 900, 700
        with open(image, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (w, h) + b"\xff" * (3 * w * h))
        img = ocrlib.labelcmd_image(
            labelcmd, ["-font", font, "-size", str(SIZE), "-color", "black", "-antialias", "on",
                       "-angle", str(angle), "-x", "60", "-y", "500", "-text", text], image)
    img = img.convert("L")
    if angle:
        img = img.rotate(-angle, resample=Image.BICUBIC, expand=True, fillcolor=255)
    box = ImageOps.invert(img).getbbox()
    return img.crop((box[0] - 10, box[1] - 10, box[2] + 10, box[3] + 10))


def main():
    labelcmd = sys.argv[1]
    if not ocrlib.has_font_support(labelcmd, sys.argv[2]):
        print("0 passed, 0 failed, 1 skipped: no font support in this build")
        return
    check = ocrlib.Checker()
    cases = [(lang, font, text, angle) for lang, font, text in CAPTIONS for angle in (0, 30)]

    def read(case):
        lang, font, text, angle = case
        return ocrlib.read_text(draw(labelcmd, font, text, angle), lang=lang, height=80)

    # Two at a time: the engine runs on one core.
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        for (lang, font, text, angle), got in zip(cases, pool.map(read, cases)):
            check.expect(f"{lang} in {font} at {angle} degrees", got, text, at_least=0.75)
    lang, font, text = MIXED
    # Each word of the one caption is read in its own language.
    img = draw(labelcmd, font, text, 0)
    words = text.split()
    langs = ["eng", "rus", "ara", "chi_sim"]
    read = ocrlib.read_text(img, lang=lang, height=80)
    check.expect(f"mixed scripts in {font}", read, text, at_least=0.6)
    # The engine's direction marks and spaces between ideographs aside.
    bare = "".join(read.split()).replace("\u200e", "").replace("\u200f", "")
    for word, wl in zip(words, langs):
        if word not in bare:
            check.failures.append(f"mixed scripts: {word!r} ({wl}) not read in {read!r}")
    check.finish()


if __name__ == "__main__":
    main()
