"""Workloads of many images for bench/compare.py, each self-contained:

W6     60 frames of 1920x1080 in one PPM stream, one boxed label with the frame
       number on every frame: labelcmd -images all against cat, ffmpeg's
       drawtext, ImageMagick and GraphicsMagick on the same stream; labelcmd's
       peak memory at 60 and at 240 frames (the stream fed four times through
       a pipe).
BATCH  500 files of 640x480, each given a caption, through xargs -P 2 (25
       files a process): labelcmd once per file against ImageMagick's mogrify
       and GraphicsMagick's gm mogrify; and labelcmd -batch on two threads,
       one process for the whole list.

W9     500 photos of 1800x1200 JPEG, a see-through caption bottom right:
       labelcmd -batch on two threads (one process for the list) against
       ImageMagick's mogrify (two processes through xargs -P 2) and GNU
       parallel running one labelcmd a file on two jobs; and the start-up of a
       64x48 PPM pass-through against /bin/true (hyperfine when installed).

W10    a 10-second 1080p25 H.264 clip with sound, a timestamp burnt in: ffmpeg
       decoding to YUV4MPEG2 | labelcmd | ffmpeg encoding (x264, veryfast),
       against ffmpeg's drawtext doing the same in one process and two ffmpeg
       processes with nothing between them; total CPU time of each job, and
       PSNR against the source away from the label beside an encode of the
       untouched frames.

run() takes the driver's helpers (so that timing, memory and formatting are
the driver's own) and returns whether every labelcmd output passed its check,
and the report: a table and the targets.
"""

import os
import shutil
import statistics
import subprocess
import time

FRAMES = 60
FRAME_W, FRAME_H = 1920, 1080
BATCH_FILES, BATCH_W, BATCH_H = 500, 640, 480
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
FFMPEG = shutil.which("ffmpeg")
GM = shutil.which("gm")
MOGRIFY = "/usr/bin/mogrify-im6.q16"
CAPTION = "Camera 1"
W9_FILES = int(os.environ.get("BENCH_W9_FILES", "500"))
W9_W, W9_H = 1800, 1200
W9_CAPTION = "(c) 2026 Studio North"
PARALLEL = shutil.which("parallel")
HYPERFINE = shutil.which("hyperfine")


def frame_sizes(data):
    """(width, height) of each P6 frame of a stream, reading the headers only."""
    sizes, pos = [], 0
    while pos < len(data):
        if data[pos:pos + 2] != b"P6":
            raise ValueError("no P6 at byte %d" % pos)
        fields, p = [], pos + 2
        while len(fields) < 3:
            while data[p:p + 1] in (b" ", b"\t", b"\r", b"\n"):
                p += 1
            start = p
            while data[p:p + 1].isdigit():
                p += 1
            if start == p:
                raise ValueError("bad header at byte %d" % pos)
            fields.append(int(data[start:p]))
        w, h, m = fields
        p += 1
        pos = p + w * h * 3 * (2 if m > 255 else 1)
        if pos > len(data):
            raise ValueError("frame cut short")
        sizes.append((w, h))
    return sizes


def check_stream(out_path, in_path, copies):
    with open(out_path, "rb") as f:
        data = f.read()
    try:
        sizes = frame_sizes(data)
    except ValueError as e:
        return "FAIL: %s" % e
    if sizes != [(FRAME_W, FRAME_H)] * FRAMES:
        return "FAIL: %d frames" % len(sizes)
    with open(in_path, "rb") as f:
        same = f.read() == data
    if copies:
        return "ok" if same else "FAIL: pixels changed"
    return "FAIL: nothing drawn" if same else "ok"


def check_batch(out_dir, in_dir, parse_one):
    names = sorted(os.listdir(in_dir))
    if sorted(os.listdir(out_dir)) != names:
        return "FAIL: %d of %d files" % (len(os.listdir(out_dir)), len(names))
    for n in names[:: max(1, len(names) // 10)]:
        with open(os.path.join(out_dir, n), "rb") as f:
            out = f.read()
        with open(os.path.join(in_dir, n), "rb") as f:
            inp = f.read()
        try:
            w, h, _, _ = parse_one(out)
        except ValueError as e:
            return "FAIL: %s: %s" % (n, e)
        if (w, h) != (BATCH_W, BATCH_H) or out == inp:
            return "FAIL: %s" % n
    return "ok"


def stream_tools(binary, inp):
    text = "Camera 1 frame"
    tools = {
        "labelcmd": [binary, "-images", "all", "-size", "40", "-x", "20", "-y", "60", "-color", "white",
                     "-background", "black", "-frametext", text + " %n", inp],
        "cat": [shutil.which("cat"), inp],
    }
    if os.path.exists(DEJAVU):
        # ffmpeg's fontsize is the em; DejaVu Sans's capital is 1493/2048 of it.
        tools["labelcmd DejaVu Sans"] = [
            binary, "-images", "all", "-font", DEJAVU, "-size", "29", "-antialias", "on", "-x", "20", "-y",
            "60", "-color", "white", "-background", "black", "-frametext", text + " %n", inp]
    notes = []
    if FFMPEG and os.path.exists(DEJAVU):
        tools["ffmpeg drawtext"] = [
            FFMPEG, "-v", "error", "-f", "image2pipe", "-c:v", "ppm", "-i", inp, "-vf",
            "drawtext=fontfile=%s:text='%s %%{frame_num}':x=20:y=20:fontsize=40:fontcolor=white:"
            "box=1:boxcolor=black" % (DEJAVU, text), "-f", "image2pipe", "-c:v", "ppm", "-"]
    else:
        notes.append("ffmpeg skipped: needs ffmpeg and fonts-dejavu-core (apt-get install -y "
                     "--no-install-recommends ffmpeg fonts-dejavu-core)")
    font = ["-font", DEJAVU] if os.path.exists(DEJAVU) else []
    if os.access("/usr/bin/convert-im6.q16", os.X_OK):
        tools["ImageMagick"] = ["/usr/bin/convert-im6.q16", inp, *font, "-pointsize", "40", "-fill",
                                "white", "-undercolor", "black", "-annotate", "+20+60",
                                text + " %[scene]", "ppm:-"]
    if GM:
        # gm's -draw has no frame number: the same caption on every frame.
        tools["GraphicsMagick"] = [GM, "convert", inp, *font, "-pointsize", "40", "-fill", "white",
                                   "-box", "black", "-draw", "text 20,60 '%s'" % text, "ppm:-"]
        notes.append("GraphicsMagick draws the caption without a frame number (its -draw has none)")
    return tools, notes


def batch_tools(binary, in_dir, out_dir):
    """Each tool's command: xargs -P 2 over the file names, 25 a process, from
    the input directory (gm mogrify puts a name's whole path under its output
    directory)."""
    files = "cd %s && ls | xargs -P 2 -n 25 " % in_dir
    font = "-font %s " % DEJAVU if os.path.exists(DEJAVU) else ""
    tools = {
        "labelcmd": files + "sh -c 'for f; do %s -size 20 -x 10 -y 30 -background black -text \"%s\" "
                            "\"$f\" > %s/\"${f##*/}\" || exit 1; done' sh" % (binary, CAPTION, out_dir),
        # One process for the whole list, on two threads.
        "labelcmd -batch": "cd %s && ls | %s -batch - -jobs 2 -output %s/%%{name}.ppm -size 20 -x 10 -y 30 "
                           "-background black -text \"%s\"" % (in_dir, binary, out_dir, CAPTION),
    }
    if os.access(MOGRIFY, os.X_OK):
        tools["ImageMagick mogrify"] = files + "%s -path %s %s-pointsize 20 -fill white -undercolor black " \
                                               "-annotate +10+30 '%s'" % (MOGRIFY, out_dir, font, CAPTION)
    if GM:
        tools["GraphicsMagick mogrify"] = files + "%s mogrify -output-directory %s %s-pointsize 20 -fill " \
                                                  "white -box black -draw \"text 10,30 '%s'\"" % (
                                                      GM, out_dir, font, CAPTION)
    return tools


def check_photos(out_dir, count):
    names = os.listdir(out_dir)
    if len(names) != count:
        return "FAIL: %d of %d files" % (len(names), count)
    for n in names[:: max(1, len(names) // 10)]:
        with open(os.path.join(out_dir, n), "rb") as f:
            head = f.read(3)
        if head != b"\xff\xd8\xff":
            return "FAIL: %s is not a JPEG" % n
    return "ok"


def photo_tools(binary, in_dir, out_dir):
    """The same caption three ways, each using both cores: see-through black
    under white text, 24 pixels high, 8 from the bottom right corner."""
    caption = ["-gravity", "southeast", "-x", "8", "-y", "8", "-size", "24", "-color", "white",
               "-background", "black@0.5", "-padding", "6", "-text", W9_CAPTION]
    quoted = " ".join("'%s'" % a for a in caption)
    tools = {"labelcmd -batch": "cd %s && ls | %s -batch - -jobs 2 -output '%s/%%{name}.jpg' %s"
                                % (in_dir, binary, out_dir, quoted)}
    if PARALLEL:
        tools["GNU parallel, labelcmd a file"] = (
            "cd %s && ls | %s --will-cite -q -j 2 %s %s -output %s/{/} {}" % (in_dir, PARALLEL, binary, quoted,
                                                                           out_dir))
    if os.access(MOGRIFY, os.X_OK):
        font = "-font %s " % DEJAVU if os.path.exists(DEJAVU) else ""
        tools["ImageMagick mogrify"] = (
            "cd %s && ls | xargs -P 2 -n %d %s -path %s %s-gravity southeast -pointsize 24 -fill white "
            "-undercolor '#00000080' -annotate +14+14 '%s'" % (in_dir, (W9_FILES + 1) // 2, MOGRIFY, out_dir,
                                                              font, W9_CAPTION))
    return tools


def startup_figure(binary, work):
    """Mean wall time of a 64x48 PPM pass-through and of /bin/true."""
    small = os.path.join(work, "small.ppm")
    with open(small, "wb") as f:
        f.write(b"P6 64 48 255\n" + bytes(64 * 48 * 3))
    if HYPERFINE:
        out = os.path.join(work, "hyperfine.json")
        subprocess.run([HYPERFINE, "-N", "-w", "20", "-r", "300", "--export-json", out, "--",
                        "/bin/true", "%s %s" % (binary, small)], capture_output=True, check=True)
        import json
        with open(out) as f:
            res = json.load(f)["results"]
        return res[1]["mean"], res[0]["mean"], "hyperfine"
    times = {}
    for argv in (["/bin/true"], [binary, small]):
        runs = []
        for _ in range(200):
            t0 = time.perf_counter()
            subprocess.run(argv, stdout=subprocess.DEVNULL, check=True)
            runs.append(time.perf_counter() - t0)
        times[argv[0]] = statistics.mean(runs)
    return times[binary], times["/bin/true"], "subprocess"


def cpu_seconds(cmd):
    """User plus system CPU of a shell command and everything it started."""
    import resource
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    r = subprocess.run(["/bin/sh", "-c", cmd], capture_output=True, text=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if r.returncode != 0:
        raise RuntimeError("%s: %s" % (cmd, r.stderr.strip()[:300]))
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def psnr_below(out, source):
    """PSNR of `out` against `source` over the lower half of the frame, where
    no label is."""
    r = subprocess.run([FFMPEG, "-v", "info", "-i", out, "-i", source, "-lavfi",
                        "[0:v]crop=iw:ih/2:0:ih/2[a];[1:v]crop=iw:ih/2:0:ih/2[b];[a][b]psnr", "-f", "null", "-"],
                       capture_output=True, text=True)
    for line in r.stderr.splitlines():
        if "PSNR" in line and "average:" in line:
            return float(line.split("average:")[1].split()[0])
    return None


def video_job(binary, work, reps):
    """Rows and targets of W10, or a note when ffmpeg cannot run it."""
    clip = os.path.join(work, "clip.mp4")
    subprocess.run([FFMPEG, "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=10",
                    "-f", "lavfi", "-i", "sine=frequency=440:duration=10", "-c:v", "libx264", "-preset", "veryfast",
                    "-pix_fmt", "yuv420p", "-c:a", "aac", clip], check=True)
    enc = "-c:v libx264 -preset veryfast -pix_fmt yuv420p"
    out = {t: os.path.join(work, "w10-%s.mp4" % t) for t in ("labelcmd", "drawtext", "plain", "pipe")}
    y4m_in = "%s -v error -i %s -pix_fmt yuv420p -f yuv4mpegpipe -" % (FFMPEG, clip)
    jobs = {
        "labelcmd": "%s | %s -images all -x 20 -y 60 -size 40 -color white -background black -frametext '%%t' | "
                    "%s -v error -y -i %s -f yuv4mpegpipe -i - -map 1:v -map 0:a -c:a copy %s %s"
                    % (y4m_in, binary, FFMPEG, clip, enc, out["labelcmd"]),
        "drawtext": "%s -v error -y -i %s -vf \"drawtext=fontfile=%s:text='%%{pts\\:hms}':x=20:y=20:fontsize=40:"
                    "fontcolor=white:box=1:boxcolor=black\" -c:a copy %s %s"
                    % (FFMPEG, clip, DEJAVU, enc, out["drawtext"]),
        "pipe": "%s | %s -v error -y -i %s -f yuv4mpegpipe -i - -map 1:v -map 0:a -c:a copy %s %s"
                % (y4m_in, FFMPEG, clip, enc, out["pipe"]),
        "plain": "%s -v error -y -i %s -c:a copy %s %s" % (FFMPEG, clip, enc, out["plain"]),
    }
    # The jobs take turns, run after run; each one's median.
    runs = {t: [] for t in jobs}
    for _ in range(reps):
        for t, cmd in jobs.items():
            runs[t].append(cpu_seconds(cmd))
    cpu = {t: statistics.median(r) for t, r in runs.items()}
    psnr = {t: psnr_below(out[t], clip) for t in jobs}
    rows = ["| W10 10 s 1080p25 H.264 | %s | %.2f s CPU | PSNR below the label %s dB |"
            % (t, cpu[t], "%.2f" % psnr[t] if psnr[t] else "?") for t in ("labelcmd", "drawtext", "pipe", "plain")]
    return rows, cpu, psnr


def run(binary, work, reps, wanted, h):
    """h: the driver's helpers (write_image, parse_ppm, run_once, fmt_time,
    fmt_mem, MiB, SLOW). Returns (every labelcmd output passed, report lines)."""
    ok = True
    rows, targets, notes = [], [], []

    def time_tools(tools, run_one, check):
        cell = {t: {"times": [], "rss": 0, "check": "ok", "error": None} for t in tools}
        names = list(tools)
        for rep in range(1 + reps):
            order = names[rep % len(names):] + names[:rep % len(names)]
            for t in order:
                c = cell[t]
                if c["error"] or c.get("once"):
                    continue
                secs, rss, status, err = run_one(tools[t], rep == 0)
                if status != 0:
                    c["error"] = "exit %d: %s" % (status, " ".join(err.split())[:200])
                    continue
                verdict = check(t)
                if verdict != "ok" and c["check"] == "ok":
                    c["check"] = verdict
                c["rss"] = max(c["rss"], rss)
                if rep == 0 and secs > h["SLOW"] and not t.startswith("labelcmd") and t != "cat":
                    c["times"].append(secs)
                    c["once"] = True
                elif rep >= 1 and not c.get("once"):
                    c["times"].append(secs)
        return cell

    def median(cell, t):
        return statistics.median(cell[t]["times"]) if t in cell and cell[t]["times"] else None

    def add_rows(name, cell, base_tool="labelcmd"):
        base = median(cell, base_tool)
        for i, (t, c) in enumerate(cell.items()):
            if c["error"]:
                rows.append("| %s | %s | | | | %s |" % (name if i == 0 else "", t, c["error"].replace("|", "/")))
                continue
            m = statistics.median(c["times"])
            rows.append("| %s | %s | %s | %s | %s | %s |" % (
                name if i == 0 else "", t, h["fmt_time"](m), h["fmt_mem"](c["rss"]) if c["rss"] else "",
                "%.2f" % (m / base) if base else "", c["check"] + ("; 1 run" if c.get("once") else "")))

    def into_empty(out_dir, err):
        """A runner of shell commands that write into `out_dir`, emptied first."""
        def run_cmd(cmd, memory):
            shutil.rmtree(out_dir, ignore_errors=True)
            os.makedirs(out_dir)
            # run_once removes its output path first: never hand it a shared file.
            secs, _, status = h["run_once"](["/bin/sh", "-c", cmd], out_dir + ".out", err)
            with open(err, errors="replace") as f:
                return secs, 0, status, f.read()
        return run_cmd

    def target(text, value, met):
        targets.append("| %s | %s | %s |" % (text, value, "met" if met else "MISSED"))

    if "W6" in wanted:
        frame = os.path.join(work, "frame.ppm")
        inp = os.path.join(work, "stream.ppm")
        # Four different frames, each written 15 times: nothing compresses, and
        # generating 60 noise frames would take longer than the workload.
        parts = []
        for k in range(4):
            h["write_image"](frame, FRAME_W, FRAME_H, 255, seed=600 + k)
            with open(frame, "rb") as f:
                parts.append(f.read())
        os.unlink(frame)
        with open(inp, "wb") as f:
            for i in range(FRAMES):
                f.write(parts[i % 4])
        del parts
        tools, more = stream_tools(binary, inp)
        notes += more
        out, err = os.path.join(work, "out.ppm"), os.path.join(work, "err.txt")

        def run_stream(argv, memory):
            secs, rss, status = h["run_once"](argv, out, err, memory=memory)
            with open(err, errors="replace") as f:
                return secs, rss, status, f.read()

        cell = time_tools(tools, run_stream, lambda t: check_stream(out, inp, t == "cat"))
        if cell["labelcmd"]["error"] or cell["labelcmd"]["check"] != "ok":
            ok = False
        add_rows("W6 %d frames %dx%d" % (FRAMES, FRAME_W, FRAME_H), cell)
        lc = median(cell, "labelcmd")
        ff, im = median(cell, "ffmpeg drawtext"), median(cell, "ImageMagick")
        if lc and ff:
            target("W6 frame rate >= 3x ffmpeg's", "%.2fx (%.0f vs %.0f frames/s)"
                   % (ff / lc, FRAMES / lc, FRAMES / ff), ff >= 3 * lc)
        font = median(cell, "labelcmd DejaVu Sans")
        if font and ff:
            target("W6 with DejaVu Sans >= 2x ffmpeg's frame rate", "%.2fx (%.0f vs %.0f frames/s)"
                   % (ff / font, FRAMES / font, FRAMES / ff), ff >= 2 * font)
        if lc and im:
            target("W6 frame rate >= 8x ImageMagick's", "%.1fx (%.0f vs %.1f frames/s)"
                   % (im / lc, FRAMES / lc, FRAMES / im), im >= 8 * lc)
        # Peak memory at 60 and at 240 frames: the stream four times through a pipe.
        rss = {}
        for copies in (1, 4):
            r = subprocess.run(
                ["/usr/bin/time", "-f", "%M", "-o", os.path.join(work, "rss"), "sh", "-c",
                 'for i in $(seq %d); do cat "$0"; done | "$@" > /dev/null' % copies, inp,
                 *tools["labelcmd"][:-1]], capture_output=True, text=True)
            with open(os.path.join(work, "rss")) as f:
                rss[copies] = int(f.read().split()[-1]) * 1024
            if r.returncode != 0:
                ok = False
                notes.append("labelcmd failed on %d frames: %s" % (copies * FRAMES, r.stderr.strip()))
        grow = rss[4] / rss[1] - 1
        target("W6 peak memory flat: 240 vs 60 frames within 5%", "%+.1f%% (%s vs %s)"
               % (grow * 100, h["fmt_mem"](rss[4]), h["fmt_mem"](rss[1])), abs(grow) <= 0.05)
        limit = 3 * FRAME_W * FRAME_H + 24 * h["MiB"]
        target("W6 peak memory <= 3 B/pixel + 24 MiB (%s)" % h["fmt_mem"](limit),
               h["fmt_mem"](max(rss.values())), max(rss.values()) <= limit)
        os.unlink(inp)

    if "BATCH" in wanted:
        in_dir, out_dir = os.path.join(work, "batch-in"), os.path.join(work, "batch-out")
        os.makedirs(in_dir)
        first = os.path.join(in_dir, "img0000.ppm")
        h["write_image"](first, BATCH_W, BATCH_H, 255, seed=500)
        distinct = [first]
        for k in range(1, 8):
            p = os.path.join(in_dir, "img%04d.ppm" % k)
            h["write_image"](p, BATCH_W, BATCH_H, 255, seed=500 + k)
            distinct.append(p)
        for k in range(8, BATCH_FILES):
            shutil.copyfile(distinct[k % 8], os.path.join(in_dir, "img%04d.ppm" % k))
        err = os.path.join(work, "err.txt")

        cell = time_tools(batch_tools(binary, in_dir, out_dir), into_empty(out_dir, err),
                          lambda t: check_batch(out_dir, in_dir, h["parse_ppm"]))
        if cell["labelcmd"]["error"] or cell["labelcmd"]["check"] != "ok":
            ok = False
        add_rows("BATCH %d files %dx%d, xargs -P 2" % (BATCH_FILES, BATCH_W, BATCH_H), cell)
        lc = median(cell, "labelcmd")
        if lc:
            one = median(cell, "labelcmd -batch")
            if one:
                target("BATCH: -batch at least 1.3x one labelcmd a file", "%.1fx (%s vs %s)"
                       % (lc / one, h["fmt_time"](one), h["fmt_time"](lc)), lc >= 1.3 * one)
            peers = [(median(cell, t), t) for t in cell if not t.startswith("labelcmd") and median(cell, t)]
            if peers:
                best, who = min(peers)
                target("BATCH faster than the fastest mogrify", "%.1fx (%s %s vs %s, %.0f files/s)"
                       % (best / lc, who, h["fmt_time"](best), h["fmt_time"](lc), BATCH_FILES / lc),
                       best > lc)
        shutil.rmtree(in_dir, ignore_errors=True)
        shutil.rmtree(out_dir, ignore_errors=True)

    if "W9" in wanted:
        in_dir, out_dir = os.path.join(work, "photos-in"), os.path.join(work, "photos-out")
        os.makedirs(in_dir)
        ppm, err = os.path.join(work, "photo.ppm"), os.path.join(work, "err.txt")
        distinct = []
        for k in range(min(8, W9_FILES)):
            h["write_image"](ppm, W9_W, W9_H, 255, seed=900 + k)
            p = os.path.join(in_dir, "photo%04d.jpg" % k)
            subprocess.run([binary, "-output", p, ppm], check=True)
            distinct.append(p)
        os.unlink(ppm)
        for k in range(8, W9_FILES):
            shutil.copyfile(distinct[k % 8], os.path.join(in_dir, "photo%04d.jpg" % k))

        cell = time_tools(photo_tools(binary, in_dir, out_dir), into_empty(out_dir, err),
                          lambda t: check_photos(out_dir, W9_FILES))
        if cell["labelcmd -batch"]["error"] or cell["labelcmd -batch"]["check"] != "ok":
            ok = False
        add_rows("W9 %d JPEGs %dx%d" % (W9_FILES, W9_W, W9_H), cell, "labelcmd -batch")
        one = median(cell, "labelcmd -batch")
        im, par = median(cell, "ImageMagick mogrify"), median(cell, "GNU parallel, labelcmd a file")
        if one and im:
            target("W9 -batch >= 4x faster than mogrify", "%.1fx (%s vs %s)"
                   % (im / one, h["fmt_time"](one), h["fmt_time"](im)), im >= 4 * one)
        if one and par:
            target("W9 -batch >= 1.3x faster than GNU parallel, a process a file", "%.2fx (%s vs %s)"
                   % (par / one, h["fmt_time"](one), h["fmt_time"](par)), par >= 1.3 * one)
        if not PARALLEL:
            notes.append("GNU parallel skipped (apt-get install -y --no-install-recommends parallel)")
        if not os.access(MOGRIFY, os.X_OK):
            notes.append("mogrify skipped (apt-get install -y --no-install-recommends imagemagick)")
        lc, true, how = startup_figure(binary, work)
        target("W9 start-up: 64x48 pass-through <= 1.5x /bin/true (%s)" % how, "%.2fx (%.2f ms vs %.2f ms)"
               % (lc / true, lc * 1000, true * 1000), lc <= 1.5 * true)
        shutil.rmtree(in_dir, ignore_errors=True)
        shutil.rmtree(out_dir, ignore_errors=True)

    if "W10" in wanted:
        if FFMPEG is None or not os.path.exists(DEJAVU):
            notes.append("W10 skipped: needs ffmpeg (with libx264) and fonts-dejavu-core")
        else:
            try:
                more, cpu, psnr = video_job(binary, work, max(1, min(reps, 3)))
                rows += more
                target("W10 total CPU <= 1.10x drawtext's", "%.2fx (%.2f s vs %.2f s; two ffmpeg alone %.2fx)"
                       % (cpu["labelcmd"] / cpu["drawtext"], cpu["labelcmd"], cpu["drawtext"],
                          cpu["pipe"] / cpu["drawtext"]), cpu["labelcmd"] <= 1.10 * cpu["drawtext"])
                if psnr["labelcmd"] and psnr["plain"]:
                    # The encoder's rate control moves a few hundredths either way.
                    target("W10 PSNR below the label as an encode of the untouched frames (0.1 dB)",
                           "%.2f dB vs %.2f dB" % (psnr["labelcmd"], psnr["plain"]),
                           abs(psnr["labelcmd"] - psnr["plain"]) <= 0.1)
            except (RuntimeError, subprocess.CalledProcessError) as e:
                ok = False
                notes.append("W10 failed: %s" % e)

    report = []
    if rows:
        report += ["", "| many images | tool | median | peak RSS | time ratio | check |",
                   "|---|---|---:|---:|---:|---|"] + rows
        report += ["", "| target | measured | verdict |", "|---|---|---|"] + targets
        for n in dict.fromkeys(notes):
            report += ["", "note: " + n]
    return ok, report
