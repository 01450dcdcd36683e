"""A block of three lines centred on the sample photo, read back line by line.

The command draws the block under -gravity center, each line on a box of its
own; the same command with -measure on says where each line's box is. Each
box is cut out and read: every line must read, and the boxes must stand one
line step apart and be centred in the image.
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ocrlib  # noqa: E402

LINES = ["Harbour office", "open from nine", "to five"]


def main():
    labelcmd, sample = sys.argv[1], sys.argv[2]
    args = ["-gravity", "centre", "-size", "20", "-color", "black", "-background", "white",
            "-text", "\n".join(LINES)]
    img = ocrlib.labelcmd_image(labelcmd, args, sample)
    out = subprocess.run([labelcmd, "-measure", "on", *args, sample], capture_output=True,
                         check=True).stdout.decode()
    boxes = []
    for line in out.splitlines():
        image, label, left, top, right, bottom, text = line.split(" ", 6)
        boxes.append((int(left), int(top), int(right), int(bottom), text))

    check = ocrlib.Checker()
    if [b[4] for b in boxes] != LINES:
        check.failures.append(f"measured lines {[b[4] for b in boxes]!r}")
    for left, top, right, bottom, text in boxes:
        label = img.crop((left, top, right + 1, bottom + 1))
        check.expect(text, ocrlib.read_text(label, height=60), text)
        centre = left + right
        if abs(centre - (img.width - 1)) > 1:
            check.failures.append(f"{text}: not centred across ({left}..{right} in {img.width})")
    tops = [b[1] for b in boxes]
    if [b - a for a, b in zip(tops, tops[1:])] != [34, 34]:
        check.failures.append(f"line tops {tops}: not one line step (34) apart")
    middle = tops[0] + boxes[-1][3]
    if abs(middle - (img.height - 1)) > 1:
        check.failures.append(f"block {tops[0]}..{boxes[-1][3]} not centred down in {img.height}")
    check.finish()


if __name__ == "__main__":
    main()
