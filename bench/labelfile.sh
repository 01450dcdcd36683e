#!/bin/sh
# Label files at scale: files of short lines (1 MB and 5 MB) drawn onto a
# 3840x2160 image, with the pass-through of the same image beside them; prints
# the wall time of each and the labels per second of the drawing alone, so a
# pace that is not steady (cost growing with the file) shows as a falling rate.
# Builds a Release labelcmd first (in build-release).
# usage: bench/labelfile.sh [RUNS]
set -e
cd "$(dirname "$0")/.."
runs=${1:-5}
bin=$(sh bench/release_build.sh)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

python3 - "$tmp" <<'PY'
import random, sys
d = sys.argv[1]
rng = random.Random(1)
w, h = 3840, 2160
with open(d + "/image.ppm", "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (w, h))
    for y in range(h):
        base = y * 224 // h
        f.write(rng.randbytes(3 * w).translate(bytes(base + (i & 31) for i in range(256))))
for name, size in (("1mb", 1 << 20), ("5mb", 5 << 20)):
    lines, n = [], 0
    while n < size:
        line = "label %06d %s\n" % (len(lines), "".join(rng.choice("abcdefgh ") for _ in range(8)))
        lines.append(line)
        n += len(line)
    with open("%s/%s.txt" % (d, name), "w") as f:
        f.writelines(lines)
PY

python3 - "$bin" "$tmp" "$runs" <<'PY'
import statistics, subprocess, sys, time
bin, d, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
img = d + "/image.ppm"

def wall(extra):
    start = time.perf_counter()
    subprocess.run([bin, *extra, img], stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start

# Labels start near the top, one line apart; most fall below the image and
# are clipped, which is the common case for a long file.
cases = [("pass-through", [])] + [
    (name, ["-y", "20", "-background", "black", "-file", "%s/%s.txt" % (d, name), "-x", "4"])
    for name in ("1mb", "5mb")]
times = {name: [] for name, _ in cases}
for name, extra in cases:
    wall(extra)
for _ in range(runs):
    for name, extra in cases:
        times[name].append(wall(extra))
base = statistics.median(times["pass-through"])
print("%-14s %10s %12s %14s" % ("workload", "median s", "labels", "labels/s"))
for name, _ in cases:
    m = statistics.median(times[name])
    labels = sum(1 for _ in open("%s/%s.txt" % (d, name), "rb")) if name != "pass-through" else 0
    rate = "%14.0f" % (labels / (m - base)) if labels and m > base else "%14s" % "-"
    print("%-14s %10.3f %12d %s" % (name, m, labels, rate))
PY
