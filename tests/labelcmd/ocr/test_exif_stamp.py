"""A date stamp read back: a JPEG cut from the sample image, carrying the
EXIF time it was taken (with its offset from UTC), labelled with -start exif
and a strftime format in a time zone at that offset; tesseract must read the
day, the month's name, the year and the time the photo carries."""

import io
import os
import struct
import subprocess
import sys
import tempfile

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ocrlib  # noqa: E402


def exif_block():
    """A little-endian TIFF structure: IFD0 pointing to an Exif directory with
    DateTimeOriginal and OffsetTimeOriginal."""
    date, offset = b"2023:07:14 18:32:05\0", b"+02:00\0"
    exif_at = 8 + 2 + 12 + 4
    data_at = exif_at + 2 + 2 * 12 + 4
    ifd0 = struct.pack("<HHHII", 1, 0x8769, 4, 1, exif_at) + bytes(4)
    exif = (struct.pack("<H", 2) + struct.pack("<HHII", 0x9003, 2, len(date), data_at) +
            struct.pack("<HHII", 0x9011, 2, len(offset), data_at + len(date)) + bytes(4))
    return b"II*\0" + struct.pack("<I", 8) + ifd0 + exif + date + offset


def main():
    labelcmd, sample = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        photo = os.path.join(tmp, "photo.jpg")
        Image.open(sample).convert("RGB").crop((0, 0, 520, 90)).save(photo, quality=95,
                                                                     exif=b"Exif\0\0" + exif_block())
        args = [labelcmd, "-start", "exif", "-x", "12", "-y", "52", "-size", "18", "-weight", "2",
                "-color", "white", "-background", "black@0.6", "-padding", "6",
                "-frametext", "%{%d %B %Y, %H:%M}", photo]
        env = dict(os.environ, TZ="Europe/Berlin")
        out = subprocess.run(args, capture_output=True, check=True, env=env).stdout
    img = Image.open(io.BytesIO(out))
    check = ocrlib.Checker()
    want = "14 July 2023, 18:32"
    read = ocrlib.read_text(img.crop((0, 20, img.width, 66)), height=60)
    check.expect("date stamp", read, want, at_least=0.85)
    if "2023" not in read or "18:32" not in read:
        check.failures.append("read %r, which lacks the year or the time of %r" % (read, want))
    check.finish()


if __name__ == "__main__":
    main()
