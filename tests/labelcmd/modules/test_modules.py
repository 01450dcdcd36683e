#!/usr/bin/env python3
"""The codecs and outline fonts load on first use: the command run from a
folder without its modules still labels PNM in the stroke font, maps no codec
or font library doing so, and fails cleanly, naming what is missing, for a
PNG, a JPEG output and an outline font. Beside its modules, the same runs
load only the module they need.

    test_modules.py BUILD/labelcmd
"""

import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

PPM = b"P6\n8 6\n255\n" + bytes(8 * 6 * 3)


def libraries(argv, stdin):
    """The run's status, standard error and the libraries the loader mapped."""
    env = dict(os.environ, LD_DEBUG="files")
    done = subprocess.run(argv, input=stdin, capture_output=True, env=env)
    lines = done.stderr.decode(errors="replace").splitlines()
    mapped = [l.split("file=")[1].split()[0] for l in lines if "file=" in l and "generating link map" in l]
    # The loader's lines start with the process id.
    errors = "\n".join(l for l in lines if not l.strip().split(":", 1)[0].strip().isdigit())
    return done.returncode, errors, mapped


def main():
    binary = os.path.abspath(sys.argv[1])
    failed = []

    def expect(what, ok):
        if not ok:
            failed.append(what)
            print("FAIL:", what)

    with tempfile.TemporaryDirectory() as work:
        alone = os.path.join(work, "labelcmd")
        shutil.copy(binary, alone)
        Image.new("RGB", (8, 6), (200, 40, 40)).save(os.path.join(work, "in.png"))
        # Without modules: PNM in the stroke font works and maps neither.
        status, errors, mapped = libraries([alone, "-text", "hi"], PPM)
        expect("PNM alone: status %d (%s)" % (status, errors), status == 0)
        expect("PNM alone maps %s" % mapped, not any("lumarix-" in m or "spng" in m or "freetype" in m for m in mapped))
        rows = [
            ([alone, os.path.join(work, "in.png")], None, "PNG support is not installed"),
            ([alone, "-output", os.path.join(work, "out.jpg")], PPM, "JPEG support is not installed"),
            ([alone, "-font", "DejaVu Sans", "-text", "hi"], PPM, "outline font support is not installed"),
        ]
        for argv, stdin, reason in rows:
            done = subprocess.run(argv, input=stdin, capture_output=True)
            message = done.stderr.decode(errors="replace")
            expect("%s: status %d, %r" % (reason, done.returncode, message),
                   done.returncode == 1 and reason in message and not done.stdout)
        expect("a failed JPEG output left a file", not os.path.exists(os.path.join(work, "out.jpg")))

        # Beside its modules: each run maps the one it needs.
        for argv, stdin, want, unwanted in [
            ([binary, os.path.join(work, "in.png")], None, "liblumarix-codecs", "liblumarix-text"),
            ([binary, "-font", "DejaVu Sans", "-text", "hi"], PPM, "liblumarix-text", "liblumarix-codecs"),
            ([binary, "-text", "hi"], PPM, None, "liblumarix-"),
        ]:
            status, errors, mapped = libraries(argv, stdin)
            expect("%s: status %d (%s)" % (argv[1:], status, errors), status == 0)
            expect("%s maps %s" % (argv[1:], mapped),
                   (want is None or any(want in m for m in mapped)) and not any(unwanted in m for m in mapped))
    print("%d failures" % len(failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
