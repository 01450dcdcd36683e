"""Frame numbers and times read back: a stream of three frames cut from the
sample image, each labelled with -frametext, and what tesseract reads on each
frame compared with the number and time that frame should carry."""

import os
import subprocess
import sys
import tempfile

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ocrlib  # noqa: E402


def main():
    labelcmd, sample = sys.argv[1], sys.argv[2]
    src = Image.open(sample).convert("RGB")
    # Three frames of different sizes, so each is read on its own.
    frames = [src.crop((0, 0, 480, 90)), src.crop((0, 20, 470, 110)), src.crop((5, 0, 460, 80))]
    stream = b""
    for f in frames:
        with tempfile.TemporaryFile() as t:
            f.save(t, "PPM")
            t.seek(0)
            stream += t.read()
    args = [labelcmd, "-images", "all", "-rate", "29.97", "-x", "10", "-y", "50", "-size", "18",
            "-color", "black", "-background", "white", "-frametext", "Frame %n at %t"]
    out = subprocess.run(args, input=stream, capture_output=True, check=True).stdout

    check = ocrlib.Checker()
    expected = ["Frame 0 at 00:00:00.000", "Frame 1 at 00:00:00.033", "Frame 2 at 00:00:00.066"]
    pos = 0
    for k, want in enumerate(expected):
        with tempfile.NamedTemporaryFile(suffix=".ppm", delete=False) as t:
            path = t.name
        try:
            # Each output frame is "P6\nW H\nMAXVAL\n" and its pixels.
            header_end = pos
            for _ in range(3):
                header_end = out.index(b"\n", header_end) + 1
            w, h = map(int, out[pos:header_end].split()[1:3])
            end = header_end + w * h * 3
            with open(path, "wb") as f:
                f.write(out[pos:end])
            pos = end
            img = Image.open(path)
            img.load()
            label = img.crop((0, 20, img.width, 62))
            check.expect("frame %d" % k, ocrlib.read_text(label, height=60), want)
        finally:
            os.unlink(path)
    if pos != len(out):
        check.failures.append("%d bytes after the last frame" % (len(out) - pos))
    check.finish()


if __name__ == "__main__":
    main()
