"""Legibility beyond ASCII: a line of each language, drawn from a UTF-8 label
file at size 40, read back with tesseract in that language; the German line
again from a Latin-1 label file, which must draw the same letters; and a
Windows-1252 label file with its quotes, dashes and signs, which must read and
draw as the same text in UTF-8.

Run by CTest as: python3 test_languages.py LABELCMD SAMPLE_PPM
"""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ocrlib  # noqa: E402

SIZE = 40
STEP = 70           # the line advance at size 40
TOP = 70            # the first baseline
LINES = [
    ("deu", "Größe Straße Übermaß"),
    ("fra", "façade naïve Noël élève"),
    ("pol", "Łódź żółć gęślą jaźń"),
    ("ces", "Příliš žluťoučký kůň"),
    ("ell", "Ελληνικά γράμματα"),
    ("rus", "Русский язык"),
    ("ukr", "Ґава ґанок Єва єнот"),
    ("ukr", "Іван ірис Їжак їжа"),
]
# A Windows-1252 file: a line to read, and every character of 0x80 to 0x9F.
WINDOWS_1252 = ("eng", "Price “5 €” – Café Noël™")
ALL_1252 = "€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ"


def blank_ppm(path, width, height):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height) + b"\xff" * (3 * width * height))


def draw(labelcmd, label_bytes, rows):
    """The label file's lines drawn black on white, one line a row from TOP."""
    with tempfile.TemporaryDirectory() as tmp:
        labels = os.path.join(tmp, "labels.txt")
        with open(labels, "wb") as f:
            f.write(label_bytes)
        image = os.path.join(tmp, "white.ppm")
        blank_ppm(image, 900, TOP + STEP * rows)
        return ocrlib.labelcmd_image(
            labelcmd, ["-size", str(SIZE), "-color", "black", "-x", "20", "-y", str(TOP),
                       "-file", labels], image)


def line_crop(img, n):
    baseline = TOP + STEP * n
    return img.crop((0, baseline - SIZE - 16, img.width, baseline + SIZE // 2 + 4))


def main():
    labelcmd = sys.argv[1]
    check = ocrlib.Checker()
    text = "".join(line + "\n" for _, line in LINES)
    img = draw(labelcmd, text.encode("utf-8"), len(LINES))
    for n, (lang, line) in enumerate(LINES):
        check.expect(f"{lang} (UTF-8)", ocrlib.read_text(line_crop(img, n), lang=lang), line)

    german = LINES[0][1]
    latin1 = draw(labelcmd, (german + "\n").encode("latin-1"), 1)
    if line_crop(latin1, 0).tobytes() != line_crop(img, 0).tobytes():
        check.failures.append("deu (Latin-1): drawn unlike the same line in UTF-8")
    check.count += 1

    lang, line = WINDOWS_1252
    text = line + "\r\n" + ALL_1252 + "\r\n"
    cp1252 = draw(labelcmd, text.encode("cp1252"), 2)
    if cp1252.tobytes() != draw(labelcmd, text.encode("utf-8"), 2).tobytes():
        check.failures.append("Windows-1252: drawn unlike the same lines in UTF-8")
    check.count += 1
    check.expect("Windows-1252", ocrlib.read_text(line_crop(cp1252, 0), lang=lang), line)
    check.finish()


if __name__ == "__main__":
    main()
