#!/bin/sh
# Pass-through speed: labelcmd with no options against cat on the same 8000x6000
# 8-bit P6, median wall time of alternating runs, their ratio, and labelcmd's
# peak resident memory. Builds a Release labelcmd first.
# usage: bench/passthrough.sh [RUNS]   (output: /dev/null and a file, each timed)
set -e
cd "$(dirname "$0")/.."
runs=${1:-7}
build=build-release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLABELCMD_TESTS=OFF >/dev/null
cmake --build "$build" --target labelcmd >/dev/null
bin=$build/labelcmd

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

# Wall time of one run in seconds: now() before and after, in nanoseconds.
wall() {
    start=$(date +%s%N)
    "$@"
    end=$(date +%s%N)
    echo "$(( (end - start) / 1000 ))" | awk '{ printf "%.4f\n", $1 / 1e6 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

cat "$img" >/dev/null  # into the page cache
for out in /dev/null "$tmp/out.ppm"; do
    : >"$tmp/t_cmd"
    : >"$tmp/t_cat"
    i=0
    while [ "$i" -lt "$runs" ]; do
        wall sh -c '"$0" "$1" >"$2"' "$bin" "$img" "$out" >>"$tmp/t_cmd"
        rm -f "$tmp/out.ppm"
        wall sh -c 'cat "$0" >"$1"' "$img" "$out" >>"$tmp/t_cat"
        rm -f "$tmp/out.ppm"
        i=$((i + 1))
    done
    cmd=$(median <"$tmp/t_cmd")
    cat_t=$(median <"$tmp/t_cat")
    where=$([ "$out" = /dev/null ] && echo /dev/null || echo "a file")
    echo "to $where: labelcmd ${cmd}s, cat ${cat_t}s, ratio $(awk -v a="$cmd" -v b="$cat_t" 'BEGIN { printf "%.2f", a / b }') (median of $runs)"
done
"$bin" "$img" >"$tmp/out.ppm"
cmp -s "$img" "$tmp/out.ppm" || { echo "pass-through changed the image" >&2; exit 1; }
rss=$(/usr/bin/time -f %M "$bin" "$img" 2>&1 >/dev/null)
echo "labelcmd peak RSS: ${rss} KiB (pixel rows alone: $((8000 * 6000 * 12 / 1024)) KiB)"
