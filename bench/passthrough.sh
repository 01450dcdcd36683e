#!/bin/sh
# Pass-through speed: labelcmd with no options against cat on the same 8000x6000
# 8-bit P6, each writing to /dev/null and to a file; the median wall time of
# alternating runs, their ratio, and labelcmd's peak resident memory. Builds a
# Release labelcmd first (in build-release). Needs python3 and /usr/bin/time.
# usage: bench/passthrough.sh [RUNS]
set -e
cd "$(dirname "$0")/.."
runs=${1:-9}
bin=$(sh bench/release_build.sh)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
img=$tmp/noise.ppm

# Seeded noise over a gradient: 5 random bits a sample, so nothing compresses.
python3 - "$img" <<'PY'
import random, sys
w, h = 8000, 6000
rng = random.Random(1)
with open(sys.argv[1], "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (w, h))
    for y in range(h):
        base = y * 224 // h
        table = bytes(base + (i & 31) for i in range(256))
        f.write(rng.randbytes(3 * w).translate(table))
PY

"$bin" "$img" >"$tmp/out.ppm"
cmp -s "$img" "$tmp/out.ppm" || { echo "the pass-through changed the image" >&2; exit 1; }

python3 - "$bin" "$img" "$tmp/out.ppm" "$runs" <<'PY'
import statistics, subprocess, sys, time
bin, img, out_file, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])

def wall(argv, out):
    with open(img, "rb") as i, open(out, "wb") as o:
        start = time.perf_counter()
        subprocess.run(argv, stdin=i, stdout=o, check=True)
        return time.perf_counter() - start

for out in ("/dev/null", out_file):
    cmd, cat = [], []
    wall([bin, img], out), wall(["cat", img], out)  # warm up caches and pages
    for _ in range(runs):
        cmd.append(wall([bin, img], out))
        cat.append(wall(["cat", img], out))
    c, k = statistics.median(cmd), statistics.median(cat)
    where = "/dev/null" if out == "/dev/null" else "a file"
    print(f"to {where}: labelcmd {c:.3f} s, cat {k:.3f} s, ratio {c / k:.2f} (median of {runs})")
PY
rss=$(/usr/bin/time -f %M "$bin" "$img" 2>&1 >/dev/null)
echo "labelcmd peak RSS: $rss KiB (the pixel rows alone: $((8000 * 6000 * 12 / 1024)) KiB)"
