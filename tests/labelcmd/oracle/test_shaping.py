"""Shaping against an independent layout: Pillow with its complex-text layout
(libraqm: FriBidi and HarfBuzz) measures the advance of the same text in the
same font file at the same em size, and the command's box must be as wide
within a pixel, for Arabic, Hebrew, Devanagari, Thai, Chinese and kerned
Latin. Then two facts no layout may miss: joined Arabic is narrower than its
letters drawn apart, and the first Hebrew letter in logical order stands
rightmost.

Run by CTest as: python3 test_shaping.py LABELCMD SAMPLE_PPM. Skipped (exit 0)
without font support, or when Pillow lacks its complex-text layout.
"""

import os
import struct
import sys
import tempfile

from PIL import ImageFont, features

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ocr"))
import ocrlib  # noqa: E402

FONTS = "/usr/share/fonts/truetype"
CASES = [
    ("Arabic", f"{FONTS}/noto/NotoSansArabic-Regular.ttf", "مرحبا بالعالم"),
    ("Hebrew", f"{FONTS}/noto/NotoSansHebrew-Regular.ttf", "שלום עולם"),
    ("Devanagari", f"{FONTS}/noto/NotoSansDevanagari-Regular.ttf", "नमस्ते दुनिया"),
    ("Thai", f"{FONTS}/noto/NotoSansThai-Regular.ttf", "สวัสดีชาวโลก"),
    ("Chinese", f"{FONTS}/droid/DroidSansFallbackFull.ttf", "你好世界"),
    ("kerned Latin", f"{FONTS}/dejavu/DejaVuSans.ttf", "AVATAR To We Yo"),
]
CAP = 60  # the capital height the command is given


def metrics(path):
    """(units per em, cap height) from the font's head and OS/2 tables; the
    cap height is None when OS/2 does not carry one."""
    with open(path, "rb") as f:
        data = f.read()
    count = struct.unpack(">H", data[4:6])[0]
    tables = {}
    for i in range(count):
        tag, _, offset, _ = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        tables[tag] = offset
    upem = struct.unpack(">H", data[tables[b"head"] + 18:tables[b"head"] + 20])[0]
    os2 = tables.get(b"OS/2")
    cap = None
    if os2 is not None and struct.unpack(">H", data[os2:os2 + 2])[0] >= 2:
        cap = struct.unpack(">h", data[os2 + 88:os2 + 90])[0] or None
    return upem, cap


def em_size(path):
    """The em in pixels that the command uses for CAP: the cap height from
    OS/2, else the height of the font's H."""
    upem, cap = metrics(path)
    if cap is None:
        big = ImageFont.truetype(path, upem)
        box = big.getbbox("H", anchor="ls")
        cap = -box[1]
    return CAP * upem / cap


def on_black(labelcmd, args, width):
    """The command's output on a black image of `width` by 200, greyscale."""
    with tempfile.TemporaryDirectory() as tmp:
        image = os.path.join(tmp, "black.ppm")
        with open(image, "wb") as f:
            f.write(b"P6\n%d 200\n255\n" % width + b"\0" * (3 * width * 200))
        img = ocrlib.labelcmd_image(labelcmd, args, image).convert("L")
        img.load()
        return img


def box_width(labelcmd, font, text):
    """The width of the command's box behind `text` (black text, white box on black)."""
    img = on_black(labelcmd, ["-font", font, "-size", str(CAP), "-color", "black", "-background", "white",
                              "-x", "100", "-y", "120", "-text", text], 1600)
    cols = [x for x in range(img.width) if img.getpixel((x, 130)) == 255]
    return cols[-1] - 100 + 1 if cols else 0


def ink_width(labelcmd, font, text):
    """How far right of the origin the text's ink reaches, in whole pixels."""
    img = on_black(labelcmd, ["-font", font, "-size", str(CAP), "-x", "100", "-y", "120", "-text", text], 1600)
    cols = [x for x in range(img.width) if any(img.getpixel((x, y)) for y in range(img.height))]
    return cols[-1] - 100 + 1 if cols else 0


def pillow_advance(path, text):
    """Pillow's advance at the command's em size, scaled from the nearest whole size."""
    em = em_size(path)
    n = round(em)
    font = ImageFont.truetype(path, n, layout_engine=ImageFont.Layout.RAQM)
    return font.getlength(text) * em / n


def main():
    labelcmd = sys.argv[1]
    if not ocrlib.has_font_support(labelcmd, sys.argv[2]):
        print("0 passed, 0 failed, 1 skipped: no font support in this build")
        return
    if not features.check("raqm"):
        print("0 passed, 0 failed, 1 skipped: Pillow has no complex-text layout")
        return
    failures, count = [], 0
    for name, path, text in CASES:
        count += 1
        ours = box_width(labelcmd, path, text)
        theirs = pillow_advance(path, text)
        # The box ends at the advance, rounded up to whole pixels, or at the
        # ink where a glyph overhangs its advance (it starts left of the
        # origin only where ink reaches there).
        reach = max(theirs, ink_width(labelcmd, path, text))
        if ours < theirs - 1.0 or ours > reach + 1.0:
            failures.append(f"{name}: box to {ours}, Pillow's advance {theirs:.2f}")

    # Joined Arabic against its letters one by one (isolated forms).
    arabic = f"{FONTS}/noto/NotoSansArabic-Regular.ttf"
    word = "سلسلة"
    count += 1
    joined = box_width(labelcmd, arabic, word)
    apart = sum(box_width(labelcmd, arabic, c) for c in word)
    if not joined < apart:
        failures.append(f"Arabic: joined {joined} is not narrower than the isolated forms' {apart}")

    # Right to left: the word with its first letter dropped keeps the left
    # part of the whole word, and the first letter adds to the right.
    hebrew = f"{FONTS}/noto/NotoSansHebrew-Regular.ttf"
    count += 1
    whole, rest = box_width(labelcmd, hebrew, "אבגד"), box_width(labelcmd, hebrew, "בגד")
    first = box_width(labelcmd, hebrew, "א")
    if not abs(whole - rest - first) <= 1:
        failures.append(f"Hebrew: widths whole {whole}, rest {rest}, first letter {first}")
    count += 1
    if not hebrew_first_rightmost(labelcmd, hebrew):
        failures.append("Hebrew: the first letter is not the rightmost")

    for f in failures:
        print("FAIL", f)
    print(f"{count - len(failures)} passed, {len(failures)} failed")
    sys.exit(1 if failures else 0)


def ink(labelcmd, font, text):
    """The command's ink of `text`, white on black, as a set of (x, y)."""
    img = on_black(labelcmd, ["-font", font, "-size", str(CAP), "-x", "100", "-y", "120", "-text", text], 800)
    return {(x, y) for y in range(img.height) for x in range(img.width) if img.getpixel((x, y))}


def hebrew_first_rightmost(labelcmd, font):
    """The ink of "אבגד" right of where "בגד" ends is the ink of its first letter."""
    whole = ink(labelcmd, font, "אבגד")
    rest = ink(labelcmd, font, "בגד")
    edge = max(x for x, _ in rest)
    return rest <= whole and any(x > edge for x, _ in whole)


if __name__ == "__main__":
    main()
