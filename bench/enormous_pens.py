"""Enormous pens against the one-pixel pen, on the inputs that once cost minutes:
a 130,000-character label on 100x100 and a 511-byte label on 1000x1000 with
-weight 2147483647 -outline black -antialias on, and 1000 labels of 40
characters at -weight 20000 on 640x480. Prints each case's median wall and
processor time at weight 1 and at the enormous pen, and whether the enormous pen stays within
10x the weight-1 time plus 20 ms.

    python3 bench/enormous_pens.py [--labelcmd build/labelcmd] [--runs 5]
"""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time


def ppm(width, height):
    return b"P6\n%d %d\n255\n" % (width, height) + bytes([40, 80, 120]) * (width * height)


def median_time(cmd, runs):
    """The median wall time and the median processor time (user + system): on a
    busy machine the second shows the work when the first shows the waiting."""
    walls, cpus = [], []
    for _ in range(runs):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, check=True)
        walls.append(time.perf_counter() - start)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpus.append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
    return statistics.median(walls), statistics.median(cpus)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--labelcmd", default="build/labelcmd")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()

    words = "The quick brown fox jumps over the lazy dog 0123456789 "
    text = (words * (130000 // len(words) + 1))[:130000]
    with tempfile.TemporaryDirectory() as tmp:
        paths = {}
        for name, size in (("small", (100, 100)), ("big", (1000, 1000)), ("vga", (640, 480))):
            paths[name] = os.path.join(tmp, name + ".ppm")
            with open(paths[name], "wb") as f:
                f.write(ppm(*size))
        labels = os.path.join(tmp, "labels.txt")
        with open(labels, "w") as f:
            f.write("".join(text[i % 97:i % 97 + 40] + "\n" for i in range(1000)))

        styled = ["-outline", "black", "-antialias", "on"]
        cases = [
            ("130,000 characters, 100x100", styled + ["-text", text, paths["small"]], "2147483647"),
            ("511 bytes, 1000x1000", styled + ["-text", text[:511], paths["big"]], "2147483647"),
            ("1000 labels of 40, 640x480", ["-file", labels, paths["vga"]], "20000"),
        ]
        print("| case | weight 1 (wall, cpu) | enormous pen (wall, cpu) | limit (wall) | verdict |")
        print("|---|---:|---:|---:|---|")
        failed = False
        for name, tail, weight in cases:
            thin, thin_cpu = median_time([args.labelcmd, "-weight", "1"] + tail, args.runs)
            thick, thick_cpu = median_time([args.labelcmd, "-weight", weight] + tail, args.runs)
            limit = 10 * thin + 0.020
            ok = thick <= limit
            failed |= not ok
            print("| %s, -weight %s | %.3f s, %.3f s | %.3f s, %.3f s | %.3f s | %s |"
                  % (name, weight, thin, thin_cpu, thick, thick_cpu, limit, "met" if ok else "MISSED"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
