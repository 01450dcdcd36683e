"""The wall clock read back: three frames cut from the sample image, labelled
with -frametext "%{...}" from a -start just before a leap day's midnight in a
fixed time zone, at one frame a second, each caption on a half-transparent,
padded box; what tesseract reads on each frame is compared with the date and
time that frame should carry, digit for digit."""

import os
import subprocess
import sys
import tempfile

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ocrlib  # noqa: E402


def frames_of(out):
    """The binary PPM images of a stream, as PIL images."""
    images, pos = [], 0
    while pos < len(out):
        header_end = pos
        for _ in range(3):
            header_end = out.index(b"\n", header_end) + 1
        w, h = map(int, out[pos:header_end].split()[1:3])
        end = header_end + w * h * 3
        with tempfile.NamedTemporaryFile(suffix=".ppm", delete=False) as t:
            t.write(out[pos:end])
            path = t.name
        img = Image.open(path)
        img.load()
        os.unlink(path)
        images.append(img)
        pos = end
    return images


def main():
    labelcmd, sample = sys.argv[1], sys.argv[2]
    src = Image.open(sample).convert("RGB")
    stream = b""
    for box in [(0, 0, 520, 90), (10, 10, 530, 100), (20, 0, 540, 90)]:
        with tempfile.TemporaryFile() as t:
            src.crop(box).save(t, "PPM")
            t.seek(0)
            stream += t.read()
    args = [labelcmd, "-images", "all", "-start", "2024-02-28T23:59:58", "-rate", "1",
            "-x", "12", "-y", "52", "-size", "18", "-weight", "2", "-color", "white",
            "-background", "black@0.6", "-padding", "6",
            "-frametext", "%{%Y-%m-%d %H:%M:%S}"]
    env = dict(os.environ, TZ="Europe/Berlin")
    out = subprocess.run(args, input=stream, capture_output=True, check=True, env=env).stdout

    check = ocrlib.Checker()
    expected = ["2024-02-28 23:59:58", "2024-02-28 23:59:59", "2024-02-29 00:00:00"]
    frames = frames_of(out)
    if len(frames) != len(expected):
        check.failures.append("%d frames, not %d" % (len(frames), len(expected)))
    for k, (img, want) in enumerate(zip(frames, expected)):
        label = img.crop((0, 20, img.width, 66))
        read = ocrlib.read_text(label, height=60)
        check.expect("frame %d" % k, read, want, at_least=0.85)
        # A clock is right only to the digit: the whole stamp must be there.
        if want not in read:
            check.failures.append("frame %d: read %r, which lacks %r" % (k, read, want))
    check.finish()


if __name__ == "__main__":
    main()
