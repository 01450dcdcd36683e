"""Animated WebP and GIF through the command: small animations made here with
Pillow (frames of several colours, durations of their own, a loop count) are
labelled frame by frame with -images all into a file of the same format, and
of the other; the result must keep the frame count, every duration, the loop
count and each frame's colour, and carry on its first and last frames the
frame's number and its own time (the durations before it added up), read
back with tesseract where the formats differ.
Written to standard output ("webp:-"), an animation stays one animation."""

import os
import subprocess
import sys
import tempfile

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ocrlib  # noqa: E402

DURATIONS = [100, 200, 300, 400, 500]
LOOP = 3


def make(path, fmt):
    frames = [Image.new("RGB", (480, 80), (60 + 30 * i, 140, 220 - 30 * i)) for i in range(len(DURATIONS))]
    extra = {"lossless": True} if fmt == "WEBP" else {}
    frames[0].save(path, fmt, save_all=True, append_images=frames[1:], duration=DURATIONS, loop=LOOP, **extra)


def frames_of(path):
    """Each frame as RGB with its duration, and the loop count."""
    im = Image.open(path)
    out = []
    for i in range(im.n_frames):
        im.seek(i)
        im.load()
        out.append((im.convert("RGB"), im.info.get("duration")))
    return out, im.info.get("loop")


def main():
    labelcmd = sys.argv[1]
    check = ocrlib.Checker()
    with tempfile.TemporaryDirectory() as d:
        for src_fmt, src_ext in (("WEBP", "webp"), ("GIF", "gif")):
            src = os.path.join(d, "in." + src_ext)
            make(src, src_fmt)
            for out_ext in ("webp", "gif"):
                out = os.path.join(d, "out." + out_ext)
                subprocess.run([labelcmd, "-images", "all", "-x", "8", "-y", "50", "-size", "24", "-color", "black",
                                "-background", "white", "-frametext", "Frame %n at %t", "-output", out, src],
                               check=True)
                case = "%s to %s" % (src_ext, out_ext)
                frames, loop = frames_of(out)
                if [dur for _, dur in frames] != DURATIONS:
                    check.failures.append("%s: durations %s" % (case, [dur for _, dur in frames]))
                if loop != LOOP:
                    check.failures.append("%s: loop count %s" % (case, loop))
                # OCR (the slow part) where the formats differ: each reader
                # and each writer is read back once.
                if len(frames) == len(DURATIONS) and src_ext != out_ext:
                    label = (0, 14, 480, 62)
                    check.expect(case + ": first frame", ocrlib.read_text(frames[0][0].crop(label), height=60),
                                 "Frame 0 at 00:00:00.000")
                    check.expect(case + ": last frame", ocrlib.read_text(frames[-1][0].crop(label), height=60),
                                 "Frame 4 at 00:00:01.000")
                if len(frames) == len(DURATIONS):
                    # Away from the label every frame keeps its own colour.
                    for k, (img, _) in enumerate(frames):
                        want = (60 + 30 * k, 140, 220 - 30 * k)
                        got = img.getpixel((470, 75))
                        if max(abs(a - b) for a, b in zip(got, want)) > 12:
                            check.failures.append("%s: frame %d is %s away from the label, not %s" %
                                                  (case, k, got, want))
            # An animation read from standard input and written to it.
            with open(src, "rb") as f:
                piped = subprocess.run([labelcmd, "-images", "all", "-text", "x", "-output", src_ext + ":-"],
                                       stdin=f, capture_output=True, check=True).stdout
            back = os.path.join(d, "piped." + src_ext)
            with open(back, "wb") as f:
                f.write(piped)
            frames, loop = frames_of(back)
            if len(frames) != len(DURATIONS) or loop != LOOP:
                check.failures.append("%s through a pipe: %d frames, loop %s" % (src_ext, len(frames), loop))
    check.finish()


if __name__ == "__main__":
    main()
