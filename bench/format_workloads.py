"""The file-format workloads of compare.py: a 3840x2160 JPEG labelled into a
JPEG, and a 3840x2160 PNG labelled into a PNG, each by

- labelcmd alone, reading and writing the files itself (-output);
- labelcmd between converters, as before it read them: ImageMagick's convert
  on both sides, or libvips' `vips copy` on both sides;
- ImageMagick alone (convert -draw) and Pillow alone (ImageDraw).

JPEG output is at quality 90 everywhere, with the colour kept whole (4:4:4),
as ImageMagick, libvips and labelcmd do at that quality; Pillow's default
(colour subsampled 2x2, half the encoding work) is timed too, beside the
target's peers rather than among them, as it makes a lesser file. The labels are compare.py's W2: two
lines at height 20 over black boxes. Every output is read back by labelcmd and
checked for its size and for the labels having changed it; the table gives the
output's size too, since PNG encoders trade size for time. Beside the wall
time it gives the CPU time (user + system, the pipeline's processes added),
which a busy machine inflates far less; the targets are judged on both.
"""

import os
import shutil
import time
import statistics
import subprocess

W, H = 3840, 2160
LABELS = ["Hello, world", "Second line"]
PILLOW_420 = "Pillow, colour subsampled"
SIZE = 20

PILLOW_ALONE = r"""
import sys
from PIL import Image, ImageDraw, ImageFont
src, out, font_path, size, y, subsampling = sys.argv[1:7]
size, y = int(size), int(y)
im = Image.open(src)
im.load()
font = ImageFont.truetype(font_path, size) if font_path else ImageFont.load_default()
draw = ImageDraw.Draw(im)
for t in sys.argv[7:]:
    draw.rectangle(draw.textbbox((0, y), t, font=font, anchor="ls"), fill=(0, 0, 0))
    draw.text((0, y), t, font=font, fill=(255, 255, 255), anchor="ls")
    y += round(size * 1.75)
im.save(out, quality=90, **({"subsampling": 0} if subsampling == "444" else {}))
"""


def make_inputs(work, convert):
    """A photo-like 3840x2160 (ImageMagick's plasma) as JPEG (quality 92) and PNG."""
    jpeg, png = os.path.join(work, "photo.jpg"), os.path.join(work, "photo.png")
    if not os.path.exists(jpeg):
        subprocess.run([convert, "-size", "%dx%d" % (W, H), "-seed", "5", "plasma:fractal",
                        "-quality", "92", jpeg], check=True)
        subprocess.run([convert, jpeg, png], check=True)
    return {"jpg": jpeg, "png": png}


def label_args():
    args = ["-size", str(SIZE), "-color", "white", "-x", "0", "-y", str(H // 2), "-background", "black"]
    for t in LABELS:
        args += ["-text", t]
    return args


def mvg():
    y, parts = H // 2, []
    for t in LABELS:
        parts.append("text 0,%d '%s'" % (y, t))
        y += round(SIZE * 1.75)
    return "\n".join(parts)


def tools(binary, convert, font, pillow):
    """name -> (ext, inp, out) -> argv; the names of peers missing, with why."""
    q = lambda ext: ["-quality", "90"] if ext == "jpg" else []
    vq = lambda ext, out: out + ("[Q=90]" if ext == "jpg" else "")
    t = {"labelcmd": lambda e, i, o: [binary, *label_args(), "-output", o, i]}
    missing = []
    lc = " ".join("'%s'" % a for a in [binary, *label_args()])
    if os.access(convert, os.X_OK):
        t["convert | labelcmd | convert"] = lambda e, i, o: [
            "/bin/sh", "-c", "%s %s ppm:- | %s | %s ppm:- %s %s"
            % (convert, i, lc, convert, " ".join(q(e)), o)]
        font_args = ["-font", font] if font else []
        t["ImageMagick"] = lambda e, i, o: [convert, i, *font_args, "-pointsize", str(SIZE), "-fill", "white",
                                            "-undercolor", "black", "-draw", mvg(), *q(e), o]
    else:
        missing.append("ImageMagick (%s)" % convert)
    vips = shutil.which("vips")
    if vips:
        t["vips | labelcmd | vips"] = lambda e, i, o: [
            "/bin/sh", "-c", "%s copy %s .ppm | %s | %s copy stdin '%s'" % (vips, i, lc, vips, vq(e, o))]
    else:
        missing.append("libvips (vips, Debian libvips-tools)")
    if pillow:
        for name, sub in (("Pillow", "444"), (PILLOW_420, "420")):
            t[name] = lambda e, i, o, sub=sub: [pillow, "-c", PILLOW_ALONE, i, o, font or "", str(SIZE),
                                                str(H // 2), sub, *LABELS]
    else:
        missing.append("Pillow")
    return t, missing


def run_timed(argv, err_path, memory=False):
    """Wall seconds, CPU seconds (with every process the command waited for),
    peak RSS in bytes (with `memory`, else 0) and exit status of one run. The
    memory run goes through /usr/bin/time: a child spawned from this process
    would count the driver's own memory in its peak."""
    rss_path = err_path + ".rss"
    if memory and os.access("/usr/bin/time", os.X_OK):
        argv = ["/usr/bin/time", "-f", "%M", "-o", rss_path, "--"] + argv
    actions = [(os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
               (os.POSIX_SPAWN_OPEN, 2, err_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)]
    t0 = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - t0
    rss = usage.ru_maxrss * 1024 if memory else 0
    if memory and argv[0] == "/usr/bin/time":
        with open(rss_path) as f:
            rss = int(f.read().split()[-1]) * 1024
        os.unlink(rss_path)
    return wall, usage.ru_utime + usage.ru_stime, rss, os.waitstatus_to_exitcode(status)


def check(binary, out, inp):
    """Reads the output back: the right size, and not the input's pixels."""
    got = subprocess.run([binary, out], capture_output=True)
    if got.returncode != 0:
        return "FAIL: unreadable"
    plain = subprocess.run([binary, inp], capture_output=True).stdout
    if not got.stdout.startswith(b"P6\n%d %d\n" % (W, H)):
        return "FAIL: wrong size"
    return "FAIL: nothing drawn" if got.stdout == plain else "ok"


def run(binary, work, reps, helpers, convert, font, pillow):
    """Times both workloads; returns (ok, report lines)."""
    fmt_time = helpers["fmt_time"]
    inputs = make_inputs(work, convert)
    table, missing = tools(binary, convert, font, pillow)
    err = os.path.join(work, "err.txt")
    lines = ["", "File formats: 3840x2160, two labels over boxes; median of %d timed runs "
             "after an untimed one that measures peak memory; load average %.1f" % (reps, os.getloadavg()[0]), "",
             "| workload | tool | median wall | median CPU | peak RSS | output | wall ratio | CPU ratio | check |",
             "|---|---|---:|---:|---:|---:|---:|---:|---|"]
    ok, verdicts = True, []
    for ext in ("jpg", "png"):
        inp = inputs[ext]
        names = [n for n in table if not (ext == "png" and n == PILLOW_420)]
        cell = {n: {"times": [], "cpu": [], "rss": 0, "size": 0, "check": "ok"} for n in names}
        for rep in range(reps + 1):
            order = names[rep % len(names):] + names[:rep % len(names)]
            for n in order:
                out = os.path.join(work, "out-%s.%s" % (names.index(n), ext))
                secs, cpu, rss, status = run_timed(table[n](ext, inp, out), err, memory=rep == 0)
                c = cell[n]
                if status != 0:
                    with open(err, errors="replace") as f:
                        c["check"] = "exit %d: %s" % (status, " ".join(f.read().split())[:120])
                    continue
                if rep == 0:
                    c["rss"], c["size"], c["check"] = rss, os.path.getsize(out), check(binary, out, inp)
                else:
                    c["times"].append(secs)
                    c["cpu"].append(cpu)
        base = statistics.median(cell["labelcmd"]["times"])
        base_cpu = statistics.median(cell["labelcmd"]["cpu"])
        ok &= cell["labelcmd"]["check"] == "ok"
        for i, n in enumerate(names):
            c = cell[n]
            m = statistics.median(c["times"]) if c["times"] else None
            u = statistics.median(c["cpu"]) if c["cpu"] else None
            lines.append("| %s | %s | %s | %s | %s | %.2f MB | %s | %s | %s |" % (
                "%s -> %s" % (ext.upper(), ext.upper()) if i == 0 else "", n, fmt_time(m) if m else "",
                fmt_time(u) if u else "", helpers["fmt_mem"](c["rss"]), c["size"] / 1e6,
                "%.2f" % (m / base) if m else "", "%.2f" % (u / base_cpu) if u else "", c["check"]))
        for what, key, ours in (("wall", "times", base), ("CPU", "cpu", base_cpu)):
            peers = [(statistics.median(cell[n][key]), n) for n in names
                     if n not in ("labelcmd", PILLOW_420) and cell[n][key] and cell[n]["check"] == "ok"]
            if peers:
                best, who = min(peers)
                verdicts.append("| %s: >= 2x faster than the fastest other way, %s time | %.1fx (%s %s vs %s) | %s |"
                                % (ext.upper(), what, best / ours, who, fmt_time(best), fmt_time(ours),
                                   "met" if best >= 2 * ours else "MISSED"))
    lines += ["", "| target | measured | verdict |", "|---|---|---|"] + verdicts
    for m in missing:
        lines.append("note: %s not found: left out" % m)
    return ok, lines


# ---------------------------------------------------------------- W11: the JPEG patch

PATCH_CAPTION = "(c) 2026 Studio North"
PATCH_SIZE, PATCH_INSET = 20, 10

MAKE_PHOTO = r"""
import random, sys
from PIL import Image
w, h, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
rnd = random.Random(11)
# Gradients, soft blobs and fine grain: a photo's mix of flat and busy blocks.
ramp = Image.linear_gradient("L").resize((w, h))
base = Image.merge("RGB", (ramp, ramp.transpose(Image.Transpose.FLIP_LEFT_RIGHT),
                           ramp.transpose(Image.Transpose.ROTATE_180)))
blobs = Image.frombytes("RGB", (w // 48, h // 48), rnd.randbytes(3 * (w // 48) * (h // 48)))
grain = Image.frombytes("RGB", (w, h), rnd.randbytes(3 * w * h))
im = Image.blend(Image.blend(base, blobs.resize((w, h), Image.Resampling.BICUBIC), 0.5), grain, 0.06)
im.save(out, quality=90, subsampling=2, progressive=False, optimize=False)
"""

PILLOW_CAPTION = r"""
import sys
from PIL import Image, ImageDraw, ImageFont
src, out, font_path, size, inset, text = sys.argv[1:7]
size, inset = int(size), int(inset)
im = Image.open(src)
im.load()
font = ImageFont.truetype(font_path, size)
draw = ImageDraw.Draw(im)
at = (im.width - inset, im.height - inset)
draw.rectangle(draw.textbbox(at, text, font=font, anchor="rd"), fill=(0, 0, 0))
draw.text(at, text, font=font, fill=(255, 255, 255), anchor="rd")
im.save(out, quality=90)
"""

BOX_OF_CHANGE = r"""
import sys
from PIL import Image, ImageChops
a, b = Image.open(sys.argv[1]).convert("RGB"), Image.open(sys.argv[2]).convert("RGB")
print(*ImageChops.difference(a, b).getbbox())
"""


def patch_inputs(work, pillow, jpegtran):
    """The photo at quality 90, 4:2:0, baseline, and a copy with a restart
    marker every MCU row; None when Pillow or jpegtran is missing."""
    plain, marked = os.path.join(work, "patch-photo.jpg"), os.path.join(work, "patch-photo-rst.jpg")
    if not os.path.exists(marked):
        subprocess.run([pillow, "-c", MAKE_PHOTO, str(W), str(H), plain], check=True)
        subprocess.run([jpegtran, "-restart", "1", "-copy", "all", "-outfile", marked, plain], check=True)
    return plain, marked


def caption_args(font):
    return ["-font", font, "-size", str(PATCH_SIZE), "-gravity", "southeast", "-x", str(PATCH_INSET),
            "-y", str(PATCH_INSET), "-color", "white", "-background", "black", "-text", PATCH_CAPTION]


def drop_block(binary, work, pillow, jpegtran, src, font):
    """The caption's whole MCUs (16x16 at 4:2:0) cut from our patched output
    as a JPEG of the photo's tables and sampling, and where it goes: what
    jpegtran -drop needs to make the same patch."""
    out = os.path.join(work, "patch-drop-source.jpg")
    subprocess.run([binary, *caption_args(font), "-output", out, src], check=True)
    x0, y0, x1, y1 = map(int, subprocess.run([pillow, "-c", BOX_OF_CHANGE, src, out], check=True,
                                             capture_output=True, text=True).stdout.split())
    x0, y0 = x0 // 16 * 16, y0 // 16 * 16
    x1, y1 = min(W, (x1 + 15) // 16 * 16), min(H, (y1 + 15) // 16 * 16)
    block = os.path.join(work, "patch-caption.jpg")
    subprocess.run([jpegtran, "-crop", "%dx%d+%d+%d" % (x1 - x0, y1 - y0, x0, y0), "-outfile", block, out],
                   check=True)
    return block, x0, y0


def run_patch(binary, work, reps, helpers, pillow, font, baseline=None):
    """W11: a small caption near the bottom of a 4K JPEG, written as a JPEG
    four ways: our patch (no -quality), our full decode-draw-encode
    (-quality 90), jpegtran -drop of the caption's blocks, Pillow drawing and
    saving at quality 90; on the photo as it is and with restart markers.
    With `baseline` (an earlier labelcmd), its patch is timed beside.
    Returns (ok, report lines)."""
    fmt_time, fmt_mem = helpers["fmt_time"], helpers["fmt_mem"]
    jpegtran = shutil.which("jpegtran")
    # DejaVu Sans for every tool that draws, when fontconfig knows it.
    fc = shutil.which("fc-match")
    dejavu = fc and subprocess.run([fc, "-f", "%{file}", "DejaVu Sans"], capture_output=True, text=True).stdout
    dejavu = dejavu if dejavu and "DejaVuSans" in os.path.basename(dejavu) else None
    missing = [what for what, have in (("Pillow", pillow), ("jpegtran (libjpeg-turbo-progs)", jpegtran),
                                       ("DejaVu Sans (fonts-dejavu-core)", font)) if not have]
    if missing:
        return True, ["", "W11 skipped: needs " + ", ".join(missing)]
    sources = dict(zip(("plain", "restarts"), patch_inputs(work, pillow, jpegtran)))
    font = dejavu or font
    err = os.path.join(work, "err.txt")
    jobs = {}
    for kind, src in sources.items():
        block, x, y = drop_block(binary, work, pillow, jpegtran, src, font)
        jobs[(kind, "patch")] = lambda o, s=src: [binary, *caption_args(font), "-output", o, s]
        jobs[(kind, "full")] = lambda o, s=src: [binary, *caption_args(font), "-quality", "90", "-output", o, s]
        jobs[(kind, "jpegtran")] = lambda o, s=src, b=block, x=x, y=y: [
            jpegtran, "-drop", "+%d+%d" % (x, y), b, "-outfile", o, s]
        if baseline:
            jobs[(kind, "baseline")] = lambda o, s=src: [baseline, *caption_args(font), "-output", o, s]
        jobs[(kind, "Pillow")] = lambda o, s=src: [pillow, "-c", PILLOW_CAPTION, s, o, font, str(PATCH_SIZE),
                                                   str(PATCH_INSET), PATCH_CAPTION]
    names = list(jobs)
    cell = {n: {"cpu": [], "wall": [], "rss": 0, "rss_runs": [], "size": 0, "check": "ok"} for n in names}
    load = os.getloadavg()[0]
    # Peak memory varies by a few hundred KB run to run (huge pages, the
    # allocator): its median over the untimed runs before the timed ones.
    memory_runs = 3
    for rep in range(memory_runs + reps):
        order = names[rep % len(names):] + names[:rep % len(names)]
        for n in order:
            out = os.path.join(work, "patch-out-%d.jpg" % names.index(n))
            wall, cpu, rss, status = run_timed(jobs[n](out), err, memory=rep < memory_runs)
            c = cell[n]
            if status != 0:
                with open(err, errors="replace") as f:
                    c["check"] = "exit %d: %s" % (status, " ".join(f.read().split())[:120])
            elif rep < memory_runs:
                c["rss_runs"].append(rss)
                c["rss"], c["size"] = statistics.median(c["rss_runs"]), os.path.getsize(out)
                if rep == 0:
                    c["check"] = check(binary, out, sources[n[0]])
            else:
                c["cpu"].append(cpu)
                c["wall"].append(wall)
    med = {n: statistics.median(cell[n]["cpu"]) if cell[n]["cpu"] else None for n in names}
    label = {"patch": "labelcmd patch", "full": "labelcmd -quality 90", "jpegtran": "jpegtran -drop",
             "Pillow": "Pillow, quality 90", "baseline": "baseline's patch"}
    lines = ["", "W11 JPEG patch: 3840x2160 photo (quality 90, 4:2:0), a boxed caption at size 20 bottom "
             "right; median CPU (user + system) of %d runs, median peak memory of %d runs before them; load "
             "average %.1f before, %.1f after" % (reps, memory_runs, load, os.getloadavg()[0]), "",
             "| source | tool | median CPU | median wall | peak RSS | output | CPU / patch's | check |",
             "|---|---|---:|---:|---:|---:|---:|---|"]
    ok = True
    for kind in sources:
        base = med[(kind, "patch")]
        for tool in label:
            if (kind, tool) not in cell:
                continue
            n, c = (kind, tool), cell[(kind, tool)]
            ok &= tool not in ("patch", "full") or c["check"] == "ok"
            lines.append("| %s | %s | %s | %s | %s | %.2f MB | %s | %s |" % (
                kind if tool == "patch" else "", label[tool], fmt_time(med[n]) if med[n] else "",
                fmt_time(statistics.median(c["wall"])) if c["wall"] else "", fmt_mem(c["rss"]), c["size"] / 1e6,
                "%.2f" % (med[n] / base) if med[n] and base else "", c["check"]))
    targets = []

    def target(text, kind, other, need, faster=True):
        a, b = med[(kind, "patch")], med[(kind, other)]
        if a and b:
            ratio = b / a if faster else a / b
            targets.append("| %s | %.2fx (%s vs %s) | %s |" % (text, ratio, fmt_time(a), fmt_time(b),
                                                                "met" if ratio >= need else "MISSED"))

    target("patch >= 1.5x faster than our full path", "plain", "full", 1.5)
    target("patch within 1.2x of jpegtran -drop (shown: jpegtran's CPU / patch's, need >= 0.83)",
           "plain", "jpegtran", 1 / 1.2)
    target("patch >= 2x faster than Pillow", "plain", "Pillow", 2)
    target("with restart markers, patch >= 5x faster than our full path", "restarts", "full", 5)
    for kind in sources:
        a, b = cell[(kind, "patch")]["rss"], cell[(kind, "full")]["rss"]
        targets.append("| %s: patch's peak memory <= the full path's | %s vs %s | %s |"
                       % (kind, fmt_mem(a), fmt_mem(b), "met" if a <= b else "MISSED"))
    return ok, lines + ["", "| target | measured | verdict |", "|---|---|---|"] + targets
