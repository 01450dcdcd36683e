#!/usr/bin/python3
"""The EXIF orientation obeyed: on eight fixtures of one image, one for each
tag value, a label at -gravity southeast lands at the bottom right of the
picture as a viewer shows it (Pillow's exif_transpose turns it as the tag
says), in every output format; files that keep the tag keep their rows as
stored, PPM comes out upright, -orientation upright turns the rows and sets the
tag to 1, and -orientation stored places the label on the rows as stored.

usage: test_orientation.py LABELCMD
Exits 77 (skipped) when exiftool is not installed.
"""
import io
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image, ImageOps

LABELCMD = sys.argv[1]
COLS, ROWS = 48, 24
TAG = b"\x01\x12\x00\x03\x00\x00\x00\x01\x00"  # IFD0 orientation, big-endian, a SHORT


def ink_box(image):
    """The box of the bright pixels (the label on a black image)."""
    grey = image.convert("L").point(lambda v: 255 if v > 128 else 0)
    return grey.getbbox()


def tag_of(image):
    return image.getexif().get(0x0112, 1)


def main():
    if shutil.which("exiftool") is None:
        print("exiftool is not installed")
        return 77
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        os.chdir(tmp)
        with open("black.ppm", "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (COLS, ROWS) + bytes(COLS * ROWS * 3))
        subprocess.run([LABELCMD, "-output", "base.jpg", "black.ppm"], check=True)
        subprocess.run(["exiftool", "-q", "-q", "-overwrite_original", "-Orientation#=1", "base.jpg"], check=True)
        base = open("base.jpg", "rb").read()
        at = base.index(TAG) + len(TAG)
        for tag in range(1, 9):
            with open("o%d.jpg" % tag, "wb") as f:
                f.write(base[:at] + bytes([tag]) + base[at + 1:])
        label = ["-gravity", "southeast", "-size", "8", "-weight", "2", "-text", "X"]
        for tag in range(1, 9):
            sideways = tag >= 5
            view = (ROWS, COLS) if sideways else (COLS, ROWS)
            for ending in ["jpg", "png", "webp", "ppm"]:
                for how in ["view", "upright", "stored"]:
                    out = "out%d-%s.%s" % (tag, how, ending)
                    subprocess.run([LABELCMD, "-orientation", how] + label + ["-output", out, "o%d.jpg" % tag],
                                   check=True)
                    image = Image.open(out)
                    image.load()
                    stored_size, stored_tag = image.size, tag_of(image)
                    shown = ImageOps.exif_transpose(image)
                    box = ink_box(shown if how != "stored" else image)
                    frame = shown.size if how != "stored" else image.size
                    where = "%s, tag %d, -orientation %s" % (ending, tag, how)
                    # Bottom right: the ink's box ends within a few pixels of the corner.
                    if box is None or box[2] < frame[0] - 3 or box[3] < frame[1] - 3 or box[0] < frame[0] // 2:
                        failures.append("%s: ink at %s in a %s frame" % (where, box, frame))
                    if ending == "ppm" or how == "upright":
                        want_size, want_tag = view, 1
                    else:
                        want_size, want_tag = (COLS, ROWS), tag
                    if how == "stored" and ending == "ppm":
                        want_size = (COLS, ROWS)
                    if stored_size != want_size or stored_tag != want_tag:
                        failures.append("%s: %s with tag %d, not %s with tag %d"
                                        % (where, stored_size, stored_tag, want_size, want_tag))
        # A batch turns the photos and keeps their tags as a run of one does.
        with open("list", "w") as f:
            f.write("".join("o%d.jpg\n" % tag for tag in range(1, 9)))
        for ending in ["jpg", "ppm"]:
            subprocess.run([LABELCMD] + label + ["-batch", "list", "-jobs", "2", "-output", "b%{name}." + ending],
                           check=True)
            for tag in range(1, 9):
                if open("bo%d.%s" % (tag, ending), "rb").read() != open("out%d-view.%s" % (tag, ending), "rb").read():
                    failures.append("batch to %s, tag %d: not the bytes of a run of one" % (ending, tag))
        # Standard output as PNG keeps the rows and the tag as a PNG file does.
        for tag in [3, 6]:
            piped = subprocess.run([LABELCMD] + label + ["-output", "png:-", "o%d.jpg" % tag],
                                   capture_output=True, check=True).stdout
            if piped != open("out%d-view.png" % tag, "rb").read():
                failures.append("-output png:-, tag %d: not the bytes of the PNG file" % tag)
        # Without the EXIF that holds the tag, the rows come out upright.
        subprocess.run([LABELCMD, "-metadata", "icc"] + label + ["-output", "icc.png", "o6.jpg"], check=True)
        image = Image.open("icc.png")
        if image.size != (ROWS, COLS) or tag_of(image) != 1:
            failures.append("-metadata icc: %s with tag %d" % (image.size, tag_of(image)))
    for f in failures:
        print("FAIL", f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
