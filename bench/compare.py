#!/usr/bin/env python3
"""Benchmarks of the labelcmd command, all from one driver.

    python3 bench/compare.py [compare]     # labelcmd beside cat and its peers (about 4 minutes)
    python3 bench/compare.py --quick       # the same, 3 timed runs a cell
    python3 bench/compare.py passthrough   # the 8000x6000 pass-through against cat
    python3 bench/compare.py labelfile     # label files of 1 MB and 5 MB: labels per second
    python3 bench/compare.py process       # 1000 labels on the command line, text and boxes
    python3 bench/compare.py formats       # JPEG and PNG in and out, beside converters and peers; W11
    python3 bench/compare.py patch         # W11: a caption patched into a 4K JPEG, beside peers

Every subcommand builds a Release labelcmd into build-bench/ (or takes
--labelcmd PATH) and generates its inputs with one generator (seeded noise over
a gradient, so nothing compresses) in a temporary directory on tmpfs.

compare runs every workload (the list in workloads() below: add an entry there) for
every installed tool -- cat, dd, ImageMagick, GraphicsMagick and Pillow --
alternating the tools run by run, and prints a table of median wall time, peak
resident memory and the ratio of each to labelcmd's, then the targets. Every
output is checked: a valid P6 of the right size, pass-through pixels identical
to the input, drawn images different from it. Exits 1 if a labelcmd output
fails its check.
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from math import cos, pi, sin

import format_workloads
import stream_workloads

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Peers at fixed Debian paths: the first "convert" or "python3" on PATH may be
# something else (a stand-in, or a Python without PIL).
IMAGEMAGICK = os.environ.get("BENCH_IMAGEMAGICK", "/usr/bin/convert-im6.q16")
PILLOW_PYTHON = os.environ.get("BENCH_PILLOW_PYTHON", "/usr/bin/python3")

MiB = 1024 * 1024
NO_LABELS = "labelcmd, no labels"
WHOLE_BUFFER = "dd bs=<file size>"
# Tools that copy the input: references, not peers.
COPIERS = ("cat", WHOLE_BUFFER, NO_LABELS)
# A peer whose untimed run takes longer than this is timed by that run alone.
SLOW = 3.0


# ---------------------------------------------------------------- inputs

def write_image(path, width, height, maxval, seed):
    """Noise over a gradient: red and green ramp across, everything ramps down,
    and seeded noise on top, so the bytes neither repeat nor compress."""
    rnd = random.Random(seed)
    n = 3 * width
    ramp = bytearray(n)
    for x in range(width):
        v = x * 63 // max(width - 1, 1)
        ramp[3 * x] = v
        ramp[3 * x + 1] = 63 - v
        ramp[3 * x + 2] = (2 * v) % 64
    ramp = bytes(ramp)
    shift = [bytes((i + v) & 255 for i in range(256)) for v in range(65)]
    half = bytes(i >> 1 for i in range(256))
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n%d\n" % (width, height, maxval))
        for y in range(height):
            row = ramp.translate(shift[y * 64 // max(height - 1, 1)])
            noise = rnd.randbytes(n).translate(half)
            # 63 + 64 + 127 < 256: adding the rows as big integers never carries.
            hi = (int.from_bytes(row, "big") + int.from_bytes(noise, "big")).to_bytes(n, "big")
            if maxval < 256:
                f.write(hi)
            else:
                both = bytearray(2 * n)
                both[0::2] = hi
                both[1::2] = rnd.randbytes(n)
                f.write(both)


def write_label_file(path, count, length, seed):
    rnd = random.Random(seed)
    letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789     "
    lines = []
    for i in range(count):
        head = "Line %04d " % i
        lines.append(head + "".join(rnd.choice(letters) for _ in range(length - len(head))))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return lines


def write_utf8_label_file(path, count, length, seed):
    """Label lines of 40 characters in the scripts the font covers: accented
    Latin, Greek and Cyrillic words and signs, UTF-8 encoded."""
    rnd = random.Random(seed)
    words = ["Größe", "Straße", "façade", "naïve", "Łódź", "żółć", "Příliš", "žluťoučký",
             "Ελληνικά", "γράμματα", "Русский", "язык", "€12", "±0,5°", "«ça»", "–", "№7"]
    lines = []
    for i in range(count):
        line = "Zeile %04d" % i
        while len(line) < length:
            line += " " + rnd.choice(words)
        lines.append(line[:length])
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def utf8_label_file(work, name, count, length):
    """The UTF-8 label file in the work directory, written once."""
    path = os.path.join(work, name)
    if not os.path.exists(path):
        write_utf8_label_file(path, count, length, seed=count * 37 + length)
    return path


# ---------------------------------------------------------------- checking

def parse_ppm(data):
    """(width, height, maxval, offset of the pixels) of a P6, or raises ValueError."""
    if data[:2] != b"P6":
        raise ValueError("not a P6")
    pos, fields = 2, []
    while len(fields) < 3:
        while pos < len(data) and data[pos] in b" \t\r\n":
            pos += 1
        if pos < len(data) and data[pos:pos + 1] == b"#":
            while pos < len(data) and data[pos] not in b"\r\n":
                pos += 1
            continue
        start = pos
        while pos < len(data) and data[pos:pos + 1].isdigit():
            pos += 1
        if start == pos:
            raise ValueError("bad header")
        fields.append(int(data[start:pos]))
    if pos >= len(data) or data[pos] not in b" \t\r\n":
        raise ValueError("bad header end")
    w, h, m = fields
    pos += 1
    size = w * h * 3 * (2 if m > 255 else 1)
    if len(data) - pos != size:
        raise ValueError("%d pixel bytes, expected %d" % (len(data) - pos, size))
    return w, h, m, pos


def check_output(out_path, case, in_pixels, copies=False):
    """'ok', or what is wrong with the output."""
    with open(out_path, "rb") as f:
        data = f.read()
    try:
        w, h, m, pos = parse_ppm(data)
    except ValueError as e:
        return "FAIL: %s" % e
    if (w, h) != (case.width, case.height):
        return "FAIL: %dx%d" % (w, h)
    if m != case.maxval:
        return "lossy: maxval %d" % m
    same = memoryview(data)[pos:] == in_pixels
    if case.draws and not copies:
        return "FAIL: nothing drawn" if same else "ok"
    return "ok" if same else "FAIL: pixels changed"


# ---------------------------------------------------------------- running

TIME = "/usr/bin/time"


def run_once(argv, out_path, err_path, memory=False):
    """Wall seconds, peak RSS in bytes (with `memory`, else 0) and exit status of
    one run. Timed runs are spawned directly; the memory run goes through
    /usr/bin/time, since a child spawned from this process would count the
    driver's own memory in its peak (the kernel keeps the high-water mark of the
    address space it shares until exec)."""
    for p in (out_path, err_path):
        # Only a file a previous run left: never a device such as /dev/null.
        if os.path.isfile(p) and not os.path.islink(p):
            os.unlink(p)
    mem_path = out_path + ".rss"
    if memory and os.access(TIME, os.X_OK):
        argv = [TIME, "-f", "%M", "-o", mem_path, "--"] + argv
    actions = [
        (os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
        (os.POSIX_SPAWN_OPEN, 1, out_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
        (os.POSIX_SPAWN_OPEN, 2, err_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
    ]
    t0 = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    t1 = time.perf_counter()
    rss = 0
    if memory:
        rss = usage.ru_maxrss * 1024
        if argv[0] == TIME:
            with open(mem_path) as f:
                rss = int(f.read().split()[-1]) * 1024
            os.unlink(mem_path)
    return t1 - t0, rss, os.waitstatus_to_exitcode(status)


PILLOW_SCRIPT = r"""
import sys
from math import cos, pi, sin
from PIL import Image, ImageDraw, ImageFont
src, font_path, size, angle, box, x, y, stroke = sys.argv[1:9]
size, angle, x, y, stroke = int(size), int(angle), float(x), float(y), int(stroke)
texts = sys.argv[9:]
gravity = None
if texts[:1] == ["-gravity"]:
    gravity, texts = texts[1], texts[2:]
if texts[:1] == ["-file"]:
    with open(texts[1], encoding="utf-8") as f:
        texts = [line.rstrip("\n") for line in f]
im = Image.open(src)
im.load()
if texts:
    font = ImageFont.truetype(font_path, size) if font_path else ImageFont.load_default()
    draw = ImageDraw.Draw(im)
    if gravity:
        # One block of lines, its box x and y in from the anchored edges.
        h = "l" if "west" in gravity else "r" if "east" in gravity else "m"
        v = "a" if gravity.startswith("north") else "d" if gravity.startswith("south") else "m"
        px = x if h == "l" else im.width - 1 - x if h == "r" else im.width / 2 + x
        py = y if v == "a" else im.height - 1 - y if v == "d" else im.height / 2 + y
        block, align = "\n".join(texts), {"l": "left", "r": "right", "m": "center"}[h]
        if box == "1":
            draw.rectangle(draw.multiline_textbbox((px, py), block, font=font, anchor=h + v, align=align),
                           fill=(0, 0, 0))
        draw.multiline_text((px, py), block, font=font, fill=(255, 255, 255), anchor=h + v, align=align,
                            stroke_width=stroke, stroke_fill=(0, 0, 0))
        texts = []
    for t in texts:
        pen = (round(x), round(y))
        if angle == 0:
            if box == "1":
                draw.rectangle(draw.textbbox(pen, t, font=font, anchor="ls"), fill=(0, 0, 0))
            draw.text(pen, t, font=font, fill=(255, 255, 255), anchor="ls",
                      stroke_width=stroke, stroke_fill=(0, 0, 0))
        else:
            # Text at an angle: drawn level on a layer of its own, turned, pasted.
            l, tp, r, b = font.getbbox(t, anchor="ls")
            layer = Image.new("RGBA", (r - l, b - tp), (0, 0, 0, 255 if box == "1" else 0))
            ImageDraw.Draw(layer).text((-l, -tp), t, font=font, fill=(255, 255, 255, 255), anchor="ls",
                                       stroke_width=stroke, stroke_fill=(0, 0, 0, 255))
            turned = layer.rotate(angle, expand=True)
            im.paste(turned, (pen[0], pen[1] - turned.size[1]), turned)
        x += sin(angle * pi / 180) * size * 1.75
        y += cos(angle * pi / 180) * size * 1.75
im.save(sys.stdout.buffer, "PPM")
"""


class Case:
    """One workload: an input image and the labels to draw. `label_file` names a
    file in the work directory; `extra` holds labelcmd options the peers have no
    counterpart for (they are given before the labels)."""

    def __init__(self, name, width, height, maxval=255, labels=None, label_file=None,
                 size=12, angle=0, box=False, x=0, y=None, outline=False, antialias=False,
                 extra=None, gravity=None):
        self.name, self.width, self.height, self.maxval = name, width, height, maxval
        self.labels = labels or []
        self.label_file = label_file
        self.extra = list(extra or [])
        self.size, self.angle, self.box, self.x = size, angle, box, x
        # The pen: a black outline, blended edges (the peers blend always).
        self.outline, self.antialias = outline, antialias
        self.y = height // 2 if y is None else y
        # Under a gravity the labels are one block of lines, x and y in from
        # the anchored edges.
        self.gravity = gravity
        self.draws = bool(self.labels or label_file or self.extra)
        # Drawing on a large image is measured against its pass-through.
        self.reference = self.draws and width * height > 1000000
        self.names = []

    def texts(self):
        if self.label_file:
            with open(self.label_file, encoding="utf-8") as f:
                return f.read().split("\n")[:-1]
        return self.labels

    def pens(self):
        """The pen of each label as labelcmd moves it, for the peers."""
        adv = self.size * 1.75
        a = self.angle * pi / 180
        x, y, out = float(self.x), float(self.y), []
        for t in self.texts():
            out.append((round(x), round(y), t))
            x += sin(a) * adv
            y += cos(a) * adv
        return out


def labelcmd_argv(binary, case, inp):
    argv = [binary]
    if case.draws:
        argv += ["-size", str(case.size), "-color", "white"]
        if case.gravity:
            argv += ["-gravity", case.gravity]
        argv += ["-x", str(case.x), "-y", str(case.y)]
        if case.angle:
            argv += ["-angle", str(case.angle)]
        if case.box:
            argv += ["-background", "black"]
        if case.outline:
            argv += ["-outline", "black"]
        if case.antialias:
            argv += ["-antialias", "on"]
        argv += case.extra
        if case.label_file:
            argv += ["-file", case.label_file]
        for t in ["\n".join(case.labels)] if case.gravity else case.labels:
            argv += ["-text", t]
    return argv + [inp]


def mvg(case):
    parts = []
    for x, y, t in case.pens():
        t = t.replace("\\", "\\\\").replace("'", "\\'")
        if case.angle:
            parts.append("push graphic-context translate %d,%d rotate %d text 0,0 '%s' pop graphic-context"
                         % (x, y, -case.angle, t))
        else:
            parts.append("text %d,%d '%s'" % (x, y, t))
    return "\n".join(parts)


def magick_argv(prog, case, inp, font, gm, work):
    argv = list(prog) + [inp]
    if case.draws:
        if font:
            argv += ["-font", font]
        argv += ["-pointsize", str(case.size), "-fill", "white"]
        if case.box:
            argv += ["-box" if gm else "-undercolor", "black"]
        if case.outline:
            argv += ["-stroke", "black", "-strokewidth", str(OUTLINE_WIDTH)]
        if case.gravity:
            block = "\n".join(case.labels)
            argv += ["-gravity", case.gravity]
            if gm:
                argv += ["-draw", "text %d,%d '%s'" % (case.x, case.y, block.replace("'", "\\'"))]
            else:
                argv += ["-annotate", "+%d+%d" % (case.x, case.y), block]
            return argv + ["ppm:-"]
        text = mvg(case)
        if gm and len(text) > 1000:
            # GraphicsMagick caps the length of an option's value; it reads
            # long drawings from a file instead.
            path = os.path.join(work, "labels.mvg")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            text = "@" + path
        argv += ["-draw", text]
    return argv + ["ppm:-"]


# The peers' outline width, near labelcmd's automatic one at size 20 (1 a side).
OUTLINE_WIDTH = 2


def pillow_argv(case, inp, font):
    argv = [PILLOW_PYTHON, "-c", PILLOW_SCRIPT, inp, font or "", str(case.size),
            str(case.angle), "1" if case.box else "0", str(case.x), str(case.y),
            str(OUTLINE_WIDTH if case.outline else 0)]
    if case.draws:
        if case.gravity:
            argv += ["-gravity", case.gravity]
        argv += ["-file", case.label_file] if case.label_file else case.labels
    return argv


def find_font():
    """A scalable font the peers can find, for text at every workload's size."""
    fc = shutil.which("fc-match")
    if fc:
        r = subprocess.run([fc, "-f", "%{file}", "sans"], capture_output=True, text=True)
        if r.returncode == 0 and os.path.isfile(r.stdout):
            return r.stdout
    return None


def build_labelcmd():
    """The one build directory of every benchmark (the microbenchmarks too)."""
    build = os.path.join(REPO, "build-bench")
    gen = ["-G", "Ninja"] if shutil.which("ninja") else []
    subprocess.run(["cmake", "-S", REPO, "-B", build, *gen, "-DCMAKE_BUILD_TYPE=Release",
                    "-DLABELCMD_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--target", "labelcmd"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(build, "labelcmd")


# ---------------------------------------------------------------- report

def fmt_time(s):
    if s < 0.01:
        return "%.1f ms" % (s * 1e3)
    if s < 1:
        return "%.0f ms" % (s * 1e3)
    return "%.2f s" % s


def fmt_mem(b):
    return "%.1f MiB" % (b / MiB) if b < 100 * MiB else "%.0f MiB" % (b / MiB)



# ---------------------------------------------------------------- workloads

def label_file(work, name, count, length):
    """A label file of `count` lines of `length` bytes in the work directory,
    written once however many workloads share it."""
    path = os.path.join(work, name)
    if not os.path.exists(path):
        write_label_file(path, count, length, seed=count * 31 + length)
    return path


def workloads(work):
    """The comparison's workloads in table order: (id for --only, Case). A new
    workload is one more entry; its inputs are generated from the Case."""
    w2 = dict(labels=["Hello, world", "Second line"], size=20, box=True)
    return [
        ("W1", Case("W1 640x480", 640, 480)),
        ("W1", Case("W1 3840x2160", 3840, 2160)),
        ("W1", Case("W1 8000x6000", 8000, 6000)),
        ("W1", Case("W1 3840x2160 16-bit", 3840, 2160, maxval=65535)),
        ("W2", Case("W2 two labels, angle 0", 3840, 2160, **w2)),
        ("W2", Case("W2 two labels, angle 30", 3840, 2160, angle=30, **w2)),
        ("W3", Case("W3 1000-label file", 3840, 2160, size=12, y=20,
                    label_file=label_file(work, "labels.txt", 1000, 40))),
        ("W3", Case("W3 1000-label file, UTF-8", 3840, 2160, size=12, y=20,
                    label_file=utf8_label_file(work, "labels-utf8.txt", 1000, 40))),
        ("W4", Case("W4 size 5000", 3840, 2160, labels=["Hello"], size=5000, x=-1000, y=3000)),
        ("W4", Case("W4 size 5000, -weight auto", 3840, 2160, labels=["Hello"], size=5000, x=-1000,
                    y=3000, extra=["-weight", "auto"])),
        # The pen: an outline and blended edges on the W2 labels.
        ("W2", Case("W2 two labels, angle 0, outline", 3840, 2160, outline=True, **w2)),
        ("W2", Case("W2 two labels, angle 30, outline", 3840, 2160, angle=30, outline=True, **w2)),
        ("W2", Case("W2 two labels, angle 0, anti-aliased", 3840, 2160, antialias=True, **w2)),
        ("W2", Case("W2 two labels, angle 30, anti-aliased", 3840, 2160, angle=30, antialias=True,
                    **w2)),
        ("W5", Case("W5 start-up 64x64", 64, 64, labels=["Hello"])),
        # A caption of three lines in the bottom-right corner, 10 pixels in.
        ("W7", Case("W7 caption in a corner", 3840, 2160, size=20, box=True, gravity="southeast",
                    x=10, y=10, labels=["Harbour office", "open from nine", "to five"])),
    ] + font_workloads(w2)


def font_workloads(w2):
    """The W2 labels in an outline font, DejaVu Sans (the peers' font too),
    level and turned with blended edges; none without the font file."""
    font = stream_workloads.DEJAVU
    if not os.path.exists(font):
        return []
    return [
        ("W2", Case("W2 two labels, angle 0, DejaVu Sans", 3840, 2160, extra=["-font", font], **w2)),
        ("W2", Case("W2 two labels, angle 30, DejaVu Sans, anti-aliased", 3840, 2160, angle=30,
                    antialias=True, extra=["-font", font], **w2)),
    ]


def input_image(work, width, height, maxval=255):
    """The path of the generated image of that shape, and its pixel bytes."""
    path = os.path.join(work, "in-%dx%d-%d.ppm" % (width, height, maxval))
    if not os.path.exists(path):
        write_image(path, width, height, maxval, seed=width * 7 + height + maxval)
    with open(path, "rb") as f:
        data = f.read()
    return path, bytes(memoryview(data)[parse_ppm(data)[3]:])


def work_dir(args):
    shm = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
    return tempfile.mkdtemp(prefix="labelcmd-bench-", dir=shm)


def finish(work, args):
    if args.keep:
        print("inputs and outputs kept in %s" % work, file=sys.stderr)
    else:
        shutil.rmtree(work, ignore_errors=True)


# ---------------------------------------------------------------- compare

def discover_tools(args, binary, font, work):
    """The tools to compare, as argv makers, and notes on the ones missing."""
    tools = {"labelcmd": lambda c, i: labelcmd_argv(binary, c, i),
             NO_LABELS: lambda c, i: [binary, i]}
    notes = []
    # An earlier build beside this one, run by run: a change's cost in one table.
    if args.baseline:
        baseline = os.path.abspath(args.baseline)
        tools["baseline"] = lambda c, i: labelcmd_argv(baseline, c, i)
    if shutil.which("cat"):
        tools["cat"] = lambda c, i: [shutil.which("cat"), i]
    if shutil.which("dd"):
        # The floor for a tool that holds the whole image before writing it:
        # the file read into one buffer and written back.
        tools[WHOLE_BUFFER] = lambda c, i: [shutil.which("dd"), "if=" + i, "bs=%d" % os.path.getsize(i),
                                            "status=none"]
    if os.access(IMAGEMAGICK, os.X_OK):
        tools["ImageMagick"] = lambda c, i: magick_argv([IMAGEMAGICK], c, i, font, False, work)
    else:
        notes.append("ImageMagick skipped: %s not found (apt-get install -y "
                     "--no-install-recommends imagemagick)" % IMAGEMAGICK)
    if shutil.which("gm"):
        tools["GraphicsMagick"] = lambda c, i: magick_argv([shutil.which("gm"), "convert"], c, i,
                                                           font, True, work)
    else:
        notes.append("GraphicsMagick skipped: gm not found (apt-get install -y "
                     "--no-install-recommends graphicsmagick)")
    if os.access(PILLOW_PYTHON, os.X_OK) and subprocess.run(
            [PILLOW_PYTHON, "-c", "import PIL"], capture_output=True).returncode == 0:
        tools["Pillow"] = lambda c, i: pillow_argv(c, i, font)
    else:
        notes.append("Pillow skipped: %s cannot import PIL (apt-get install -y "
                     "--no-install-recommends python3-pil)" % PILLOW_PYTHON)
    if args.tools:
        keep = set(args.tools.split(",")) | {"labelcmd", NO_LABELS, "baseline"}
        tools = {k: v for k, v in tools.items() if k in keep}
    if font is None:
        notes.append("no scalable font found: peers draw with their built-in defaults")
    return tools, notes


def run_case(case, tools, reps, args, work, notes):
    """Times one workload for every tool, the tools taking turns run by run; the
    first round is untimed: it warms caches and measures peak memory."""
    inp, in_pixels = input_image(work, case.width, case.height, case.maxval)
    out, err = os.path.join(work, "out.ppm"), os.path.join(work, "err.txt")
    names = [t for t in tools if t != NO_LABELS]
    if args.quick and case.maxval > 255 and "Pillow" in names:
        # Pillow reads 16-bit PPM as 8-bit, and slowly (tens of seconds).
        names.remove("Pillow")
        notes.append("Pillow skipped on 16-bit input in quick mode")
    if case.reference:
        # The same image passed through, in the same rounds: what the drawing
        # adds is measured against it.
        names.insert(1, NO_LABELS)
    cell = {t: {"times": [], "rss": 0, "check": "ok", "error": None} for t in names}
    warmup = 1
    for rep in range(warmup + reps):
        # A different tool goes first each round, so none always runs right
        # after the same neighbour.
        order = names[rep % len(names):] + names[:rep % len(names)]
        for t in order:
            c = cell[t]
            if c["error"] or c.get("once"):
                continue
            secs, rss, status = run_once(tools[t](case, inp), out, err, memory=rep == 0)
            if status != 0:
                with open(err, errors="replace") as f:
                    c["error"] = "exit %d: %s" % (status, " ".join(f.read().split())[:200])
                continue
            verdict = check_output(out, case, in_pixels, copies=t in COPIERS)
            if verdict != "ok" and c["check"] == "ok":
                c["check"] = verdict
            c["rss"] = max(c["rss"], rss)
            if rep == 0 and secs > SLOW and t not in ("labelcmd",) + COPIERS:
                c["times"].append(secs)
                c["once"] = True
            elif rep >= warmup and not c.get("once"):
                c["times"].append(secs)
    case.names = names
    return cell


def report(cases, results, binary, reps, loads):
    print("labelcmd %s; median of %d timed run%s a cell after one untimed run that measures "
          "peak memory (a run over %.0f s is the only one); load average %.2f before, %.2f after"
          % (os.path.relpath(binary), reps, "s" if reps > 1 else "", SLOW, loads[0], loads[1]))
    print("time and memory ratios are the tool's over labelcmd's (above 1: labelcmd is faster/smaller)")
    print()
    print("| workload | tool | median | peak RSS | time ratio | memory ratio | check |")
    print("|---|---|---:|---:|---:|---:|---|")
    for case in cases:
        base = results[(case.name, "labelcmd")]
        base_t = median_of(results, case.name, "labelcmd")
        for i, t in enumerate(case.names):
            r = results[(case.name, t)]
            label = case.name if i == 0 else ""
            if r["error"]:
                print("| %s | %s | | | | | %s |" % (label, t, r["error"].replace("|", "/")))
                continue
            m = statistics.median(r["times"])
            check = r["check"] + ("; 1 run" if r.get("once") else "")
            tr = "%.2f" % (m / base_t) if base_t else ""
            mr = "%.2f" % (r["rss"] / base["rss"]) if base["rss"] else ""
            print("| %s | %s | %s | %s | %s | %s | %s |"
                  % (label, t, fmt_time(m), fmt_mem(r["rss"]), tr, mr, check))


def median_of(results, case_name, tool):
    r = results.get((case_name, tool))
    return statistics.median(r["times"]) if r and r["times"] else None


def report_targets(cases, results):
    """The targets, from this same run."""
    print()
    print("| target | measured | verdict |")
    print("|---|---|---|")

    def target(text, value, ok):
        print("| %s | %s | %s |" % (text, value, "met" if ok else "MISSED"))

    lc = lambda n: median_of(results, n, "labelcmd")
    big = lc("W1 8000x6000")
    big_cat = median_of(results, "W1 8000x6000", "cat")
    big_dd = median_of(results, "W1 8000x6000", WHOLE_BUFFER)
    if big and big_dd:
        target("W1 8000x6000 <= 0.8x the whole-buffer floor (dd bs=<file size>)",
               "%.2fx (%s vs %s); %.1fx cat (%s)" % (big / big_dd, fmt_time(big), fmt_time(big_dd),
                                                     big / big_cat if big_cat else 0,
                                                     fmt_time(big_cat) if big_cat else "-"),
               big <= 0.8 * big_dd)
    for name, w, h, sample in (("W1 8000x6000", 8000, 6000, 3), ("W1 3840x2160 16-bit", 3840, 2160, 6)):
        if lc(name):
            rss = results[(name, "labelcmd")]["rss"]
            limit = sample * w * h + 24 * MiB
            target("%s peak memory <= %d B/pixel + 24 MiB (%s)" % (name, sample, fmt_mem(limit)),
                   fmt_mem(rss), rss <= limit)
    for case in cases:
        if not case.reference or not lc(case.name):
            continue
        m, ref = lc(case.name), median_of(results, case.name, NO_LABELS)
        if ref:
            target("%s adds <= 25%% to the pass-through" % case.name,
                   "%+.0f%% (%s vs %s)" % ((m / ref - 1) * 100, fmt_time(m), fmt_time(ref)),
                   m <= 1.25 * ref)
        peers = [(median_of(results, case.name, t), t) for t in case.names
                 if t not in ("labelcmd",) + COPIERS]
        peers = [p for p in peers if p[0]]
        if peers:
            best, who = min(peers)
            target("%s >= 6x faster than the fastest peer" % case.name,
                   "%.1fx (%s %s)" % (best / m, who, fmt_time(best)), best >= 6 * m)
    w5, w5_cat = lc("W5 start-up 64x64"), median_of(results, "W5 start-up 64x64", "cat")
    if w5 and w5_cat:
        target("W5 within 1.5x cat", "%.2fx (%s vs %s)" % (w5 / w5_cat, fmt_time(w5),
               fmt_time(w5_cat)), w5 <= 1.5 * w5_cat)
    w1, w16 = lc("W1 3840x2160"), lc("W1 3840x2160 16-bit")
    if w16 and w1:
        target("16-bit <= 2x 8-bit per pixel (3840x2160)", "%.2fx (%s vs %s)"
               % (w16 / w1, fmt_time(w16), fmt_time(w1)), w16 <= 2 * w1)


def cmd_compare(args, binary):
    reps = args.reps or (3 if args.quick else 7)
    font = find_font()
    work = work_dir(args)
    try:
        cases = workloads(work)
        # W6 and W10 (streams of frames), BATCH and W9 (many files) run in stream_workloads.py.
        many = {"W6", "BATCH", "W9", "W10"}
        if args.only:
            wanted = set(args.only.upper().split(","))
            cases = [(w, c) for w, c in cases if w in wanted]
            many &= wanted
        cases = [c for _, c in cases]
        many_report = []
        tools, notes = discover_tools(args, binary, font, work)
        load_before = os.getloadavg()[0]
        results, failed = {}, False
        for case in cases:
            cell = run_case(case, tools, reps, args, work, notes)
            for t in case.names:
                results[(case.name, t)] = cell[t]
            lc = cell["labelcmd"]
            failed |= bool(lc["error"]) or lc["check"] != "ok"
            print(".", end="", file=sys.stderr, flush=True)
        if many:
            helpers = dict(write_image=write_image, parse_ppm=parse_ppm, run_once=run_once,
                           fmt_time=fmt_time, fmt_mem=fmt_mem, MiB=MiB, SLOW=SLOW)
            many_ok, many_report = stream_workloads.run(binary, work, reps, many, helpers)
            failed = failed or not many_ok
        print(file=sys.stderr)
    finally:
        finish(work, args)
    report(cases, results, binary, reps, (load_before, os.getloadavg()[0]))
    report_targets(cases, results)
    if not os.access(TIME, os.X_OK):
        notes.append("%s not found (Debian package time): peak memory includes the "
                     "driver's own" % TIME)
    for n in dict.fromkeys(notes):
        print("\nnote: " + n)
    if font:
        print("\nnote: peers draw text with %s" % os.path.basename(font))
    for line in many_report:
        print(line)
    return 1 if failed else 0


# ---------------------------------------------------------------- one thing each

def timed(argv, out_path, err_path):
    """Wall seconds of one run, its exit status checked."""
    secs, _, status = run_once(argv, out_path, err_path)
    if status != 0:
        with open(err_path, errors="replace") as f:
            sys.exit("%s failed (exit %d): %s" % (argv[0], status, f.read().strip()))
    return secs


def cmd_passthrough(args, binary):
    """labelcmd with no options against cat on an 8000x6000 8-bit P6, to /dev/null
    and to a file: alternating with cat run by run, and back to back (every
    labelcmd run, then every cat run), so warm memory shows beside cold."""
    reps = args.reps or (3 if args.quick else 9)
    work = work_dir(args)
    try:
        img, pixels = input_image(work, 8000, 6000)
        out, err = os.path.join(work, "out.ppm"), os.path.join(work, "err.txt")
        check = Case("pass-through", 8000, 6000)
        timed([binary, img], out, err)
        if check_output(out, check, pixels, copies=True) != "ok":
            sys.exit("the pass-through changed the image")
        cat = shutil.which("cat")
        print("8000x6000 pass-through, median of %d runs after one untimed run" % reps)
        for target in (os.devnull, out):
            where = "/dev/null" if target == os.devnull else "a file"
            timed([binary, img], target, err), timed([cat, img], target, err)
            lc, kt = [], []
            for _ in range(reps):
                lc.append(timed([binary, img], target, err))
                kt.append(timed([cat, img], target, err))
            a, b = statistics.median(lc), statistics.median(kt)
            lc = [timed([binary, img], target, err) for _ in range(reps)]
            kt = [timed([cat, img], target, err) for _ in range(reps)]
            c, d = statistics.median(lc), statistics.median(kt)
            print("to %-9s alternating: labelcmd %s, cat %s, ratio %.2f; back to back: labelcmd %s, "
                  "cat %s, ratio %.2f" % (where, fmt_time(a), fmt_time(b), a / b, fmt_time(c),
                                          fmt_time(d), c / d))
        _, rss, _ = run_once([binary, img], out, err, memory=True)
        print("labelcmd peak RSS %s (the file: %s)" % (fmt_mem(rss), fmt_mem(os.path.getsize(img))))
    finally:
        finish(work, args)
    return 0


def cmd_labelfile(args, binary):
    """Label files of short lines (1 MB and 5 MB) on a 3840x2160 image, beside
    the pass-through of the same image: wall time, and labels per second of the
    drawing alone, so a cost growing with the file shows as a falling rate."""
    reps = args.reps or (3 if args.quick else 5)
    work = work_dir(args)
    try:
        img, _ = input_image(work, 3840, 2160)
        out, err = os.path.join(work, "out.ppm"), os.path.join(work, "err.txt")
        # Labels start near the top, one line apart; most fall below the image
        # and are clipped, the common case for a long file.
        cases = [("pass-through", [], 0)]
        for name, size in (("1 MB", 1 << 20), ("5 MB", 5 << 20)):
            count = size // 25
            path = label_file(work, "lines-%d.txt" % count, count, 24)
            cases.append((name, ["-y", "20", "-background", "black", "-file", path, "-x", "4"], count))
        times = {name: [] for name, _, _ in cases}
        for _, extra, _ in cases:
            timed([binary, *extra, img], out, err)
        for _ in range(reps):
            for name, extra, _ in cases:
                times[name].append(timed([binary, *extra, img], out, err))
        base = statistics.median(times["pass-through"])
        print("%-14s %10s %10s %12s" % ("label file", "median", "labels", "labels/s"))
        for name, _, count in cases:
            m = statistics.median(times[name])
            rate = "%12.0f" % (count / (m - base)) if count and m > base else "%12s" % "-"
            print("%-14s %10s %10d %s" % (name, fmt_time(m), count, rate))
    finally:
        finish(work, args)
    return 0


def cmd_process(args, binary):
    """Whole-process time on a 3840x2160 image: the pass-through beside 1000
    labels of 40 characters at height 12 given on the command line, text alone
    and over boxes."""
    reps = args.reps or (3 if args.quick else 10)
    work = work_dir(args)
    try:
        img, _ = input_image(work, 3840, 2160)
        out, err = os.path.join(work, "out.ppm"), os.path.join(work, "err.txt")
        labels = []
        for i in range(1000):
            labels += ["-x", str(i % 9 * 420), "-y", str(16 + i // 9 % 107 * 20),
                       "-text", "The quick brown fox jumps over 123456789"]
        runs = [("pass-through", [binary, img]), ("text", [binary, *labels, img]),
                ("boxes", [binary, "-background", "black", *labels, img])]
        times = {name: [] for name, _ in runs}
        for _, argv in runs:
            timed(argv, out, err)
        for _ in range(reps):
            for name, argv in runs:
                times[name].append(timed(argv, out, err))
        base = statistics.median(times["pass-through"])
        print("%-14s %10s %10s" % ("1000 labels", "median", "over"))
        for name, _ in runs:
            m = statistics.median(times[name])
            print("%-14s %10s %+9.0f%%" % (name, fmt_time(m), (m / base - 1) * 100))
    finally:
        finish(work, args)
    return 0


def cmd_formats(args, binary):
    """A 3840x2160 JPEG into a JPEG and a PNG into a PNG: labelcmd alone beside
    converter pipelines and peers (format_workloads.py); then W11, the JPEG
    patch (cmd_patch)."""
    reps = args.reps or (3 if args.quick else 7)
    work = work_dir(args)
    try:
        pillow = PILLOW_PYTHON if subprocess.run([PILLOW_PYTHON, "-c", "import PIL"],
                                                 capture_output=True).returncode == 0 else None
        helpers = dict(fmt_time=fmt_time, fmt_mem=fmt_mem)
        ok, lines = format_workloads.run(binary, work, reps, helpers, IMAGEMAGICK, find_font(), pillow)
        patch_ok, patch_lines = format_workloads.run_patch(binary, work, reps, helpers, pillow, find_font())
        ok, lines = ok and patch_ok, lines + patch_lines
    finally:
        finish(work, args)
    print("\n".join(lines))
    return 0 if ok else 1


def cmd_patch(args, binary):
    """W11: a caption near the bottom of a 4K JPEG, patched into it, beside
    our full encode, jpegtran -drop and Pillow (format_workloads.py)."""
    reps = args.reps or (3 if args.quick else 7)
    work = work_dir(args)
    try:
        pillow = PILLOW_PYTHON if subprocess.run([PILLOW_PYTHON, "-c", "import PIL"],
                                                 capture_output=True).returncode == 0 else None
        helpers = dict(fmt_time=fmt_time, fmt_mem=fmt_mem)
        baseline = os.path.abspath(args.baseline) if args.baseline else None
        ok, lines = format_workloads.run_patch(binary, work, reps, helpers, pillow, find_font(), baseline)
    finally:
        finish(work, args)
    print("\n".join(lines))
    return 0 if ok else 1


SUBCOMMANDS = {"compare": cmd_compare, "passthrough": cmd_passthrough, "labelfile": cmd_labelfile,
               "process": cmd_process, "formats": cmd_formats, "patch": cmd_patch}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("what", nargs="?", default="compare", choices=SUBCOMMANDS,
                    help="the benchmark to run (default: compare)")
    ap.add_argument("--quick", action="store_true", help="fewer timed runs")
    ap.add_argument("--reps", type=int, help="timed runs a cell")
    ap.add_argument("--labelcmd", help="use this binary instead of building one")
    ap.add_argument("--baseline", help="compare, patch: an earlier labelcmd binary, timed beside this one")
    ap.add_argument("--only", help="compare: comma-separated workloads, e.g. W1,W5")
    ap.add_argument("--tools", help="compare: comma-separated tools, e.g. labelcmd,cat")
    ap.add_argument("--keep", action="store_true", help="keep the generated inputs and outputs")
    args = ap.parse_args()
    binary = os.path.abspath(args.labelcmd) if args.labelcmd else build_labelcmd()
    return SUBCOMMANDS[args.what](args, binary)


if __name__ == "__main__":
    sys.exit(main())
