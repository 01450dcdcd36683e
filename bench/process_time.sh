#!/bin/sh
# Whole-process time of labelcmd on a 3840x2160 image: the pass-through next to
# 1000 labels of 40 characters at height 12, text alone and over boxes.
# usage: bench/process_time.sh [BUILD_DIR]   (needs hyperfine)
set -e
build=${1:-build}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

{ printf 'P6\n3840 2160\n255\n'; head -c 24883200 /dev/zero; } > "$dir/in.ppm"
i=0
: > "$dir/labels"
while [ $i -lt 1000 ]; do
    printf -- '-x\n%d\n-y\n%d\n-text\nThe quick brown fox jumps over 123456789\n' \
        $((i % 9 * 420)) $((16 + i / 9 % 107 * 20)) >> "$dir/labels"
    i=$((i + 1))
done
# One argument a line; xargs -d '\n' keeps the spaces inside the text.
cat > "$dir/run" <<SCRIPT
#!/bin/sh
xargs -d '\n' -a "\$1" sh -c 'exec "\$0" "\$@" "$dir/in.ppm" > /dev/null' "$build/labelcmd" \$2
SCRIPT
chmod +x "$dir/run"
printf '' > "$dir/none"
hyperfine -N --warmup 1 --runs 10 \
    -n pass-through "$dir/run $dir/none" \
    -n text "$dir/run $dir/labels" \
    -n boxes "$dir/run $dir/labels -background\ black"
