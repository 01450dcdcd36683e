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
