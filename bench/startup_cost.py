#!/usr/bin/env python3
"""Where labelcmd's start-up goes: CPU time a run (user + system, averaged over
many runs) of /bin/true, of an empty C program, of the same empty program
linked against labelcmd's codec libraries, against its text libraries and
against all of them, and of labelcmd itself on a 64x48 PPM and for --version.
An empty program that only loads the libraries costs nearly what labelcmd
used to: the time goes to loading them, not to anything they or we
initialise. So the codecs and outline fonts are modules loaded on first use:
a PPM run now costs about what the empty program does, and the rows for a PNG
and an outline font show what loading each module adds.

    python3 bench/startup_cost.py BUILD/labelcmd [RUNS]
"""

import os
import resource
import subprocess
import sys
import tempfile

CODECS = ["spng", "jpeg", "turbojpeg", "webpdemux", "webp"]
TEXT = ["harfbuzz", "fribidi", "fontconfig", "freetype"]


def cpu_ms(argv, runs):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    for _ in range(runs):
        subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=False)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return ((after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)) / runs * 1000


def main():
    binary = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 500
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "empty.c")
        with open(source, "w") as f:
            f.write("int main(void) { return 0; }\n")
        programs = []
        for name, libs in (("empty", []), ("empty + codecs", CODECS), ("empty + text", TEXT),
                           ("empty + both", CODECS + TEXT)):
            out = os.path.join(work, name.replace(" ", "").replace("+", "_"))
            subprocess.run(["cc", "-O2", source, "-o", out, "-Wl,--no-as-needed"] + ["-l" + l for l in libs],
                           check=True)
            programs.append((name, [out]))
        image = os.path.join(work, "small.ppm")
        with open(image, "wb") as f:
            f.write(b"P6\n64 48\n255\n" + bytes(64 * 48 * 3))
        png = os.path.join(work, "small.png")
        subprocess.run([binary, "-output", png, image], check=True)
        programs = [("/bin/true", ["/bin/true"])] + programs + [
            ("labelcmd 64x48 PPM", [binary, image]), ("labelcmd --version", [binary, "--version"]),
            ("labelcmd 64x48 PNG", [binary, png]),
            ("labelcmd outline font", [binary, "-font", "DejaVu Sans", "-text", "hi", image])]
        base = None
        for name, argv in programs:
            ms = cpu_ms(argv, runs)
            base = base or ms
            print("%-20s %6.2f ms  %4.1fx /bin/true" % (name, ms, ms / base))


if __name__ == "__main__":
    main()
