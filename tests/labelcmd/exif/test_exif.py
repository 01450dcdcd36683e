#!/usr/bin/python3
"""EXIF fields, file names and sizes in -frametext captions, and -start exif,
on photos whose EXIF exiftool writes: every field in JPEG, PNG and WebP in both
byte orders, values of 0/0, a string without its NUL, a very long string, and
directories patched to point out of the block or back at themselves. Each
field's text is read back through -measure, which prints the labels it draws.

usage: test_exif.py LABELCMD
Exits 77 (skipped) when exiftool is not installed.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

LABELCMD = sys.argv[1]

# Tag, the value exiftool writes, the caption's text.
FIELDS = [
    ("DateTimeOriginal", "2023:07:14 18:32:05", "2023-07-14 18:32:05"),
    ("CreateDate", "2023:07:14 18:32:06", "2023-07-14 18:32:06"),
    ("OffsetTimeOriginal", "+02:00", "+02:00"),
    ("SubSecTimeOriginal", "25", "25"),
    ("Make", "Canon", "Canon"),
    ("Model", "Canon EOS R6", "Canon EOS R6"),
    ("LensModel", "RF24-105mm F4 L IS USM", "RF24-105mm F4 L IS USM"),
    ("ExposureTime", "1/250", "1/250"),
    ("FNumber", "2.8", "f/2.8"),
    ("ISO", "400", "400"),
    ("FocalLength", "35", "35 mm"),
    ("ExposureCompensation", "-2/3", "-0.7 EV"),
    ("Artist", "A. Photographer", "A. Photographer"),
    ("Copyright", "(c) 2023 A. Photographer", "(c) 2023 A. Photographer"),
    ("ImageDescription", "Harbour at dusk, \u00e9t\u00e9", "Harbour at dusk, \u00e9t\u00e9"),
    ("GPSLatitude", "48.858370", "48\u00b051'30.1\"N"),
    ("GPSLongitude", "2.294481", "2\u00b017'40.1\"W"),
    ("GPSAltitude", "35.2", "-35.2 m"),
]
REFS = ["-GPSLatitudeRef=N", "-GPSLongitudeRef=W", "-GPSAltitudeRef#=1", "-Orientation#=6"]


def run(*args, env=None):
    return subprocess.run(list(args), capture_output=True, env=env)


def exiftool(path, *assignments):
    r = run("exiftool", "-q", "-q", "-overwrite_original", *assignments, path)
    if r.returncode != 0:
        raise SystemExit("exiftool failed on %s: %s" % (path, r.stderr.decode()))


def captions(path, *templates, extra=()):
    """The text of each -frametext caption, as -measure prints it."""
    args = [LABELCMD, "-measure", "on", *extra]
    for t in templates:
        args += ["-frametext", t]
    r = run(*args, path)
    if r.returncode != 0:
        return None, r
    return [line.split(" ", 6)[6] for line in r.stdout.decode().splitlines()], r


def exif_block(data):
    """The offset of the TIFF structure in a JPEG and its byte order."""
    at = data.index(b"Exif\0\0") + 6
    return at, ">" if data[at:at + 2] == b"MM" else "<"


def patch_entry(path, tag, value):
    """Sets the 4-byte value field of IFD0's entry `tag` in a JPEG."""
    data = bytearray(open(path, "rb").read())
    base, e = exif_block(data)
    ifd0 = base + struct.unpack_from(e + "I", data, base + 4)[0]
    for i in range(struct.unpack_from(e + "H", data, ifd0)[0]):
        entry = ifd0 + 2 + 12 * i
        if struct.unpack_from(e + "H", data, entry)[0] == tag:
            struct.pack_into(e + "I", data, entry + 8, value(struct.unpack_from(e + "I", data, base + 4)[0]))
            open(path, "wb").write(bytes(data))
            return
    raise SystemExit("%s: no tag %#x in IFD0" % (path, tag))


def main():
    if shutil.which("exiftool") is None:
        print("exiftool is not installed")
        return 77
    failures = []

    def expect(what, got, want):
        if got != want:
            failures.append("%s: %r, expected %r" % (what, got, want))

    with tempfile.TemporaryDirectory() as tmp:
        os.chdir(tmp)
        with open("src.ppm", "wb") as f:
            f.write(b"P6\n64 48\n255\n" + bytes(64 * 48 * 3))
        # Every field, in each byte order, and in each container (the
        # command carries the block from the JPEG exiftool writes).
        assignments = ["-EXIF:%s=%s" % (tag, value) for tag, value, _ in FIELDS] + REFS
        for order in ["II", "MM"]:
            run(LABELCMD, "-output", order + "-all.jpg", "src.ppm")
            exiftool(order + "-all.jpg", "-ExifByteOrder=" + order, *assignments)
            for container in ["png", "webp"]:
                run(LABELCMD, "-output", "%s-all.%s" % (order, container), order + "-all.jpg")
        for container in ["jpg", "png", "webp"]:
            for order in ["II", "MM"]:
                path = "%s-all.%s" % (order, container)
                got, r = captions(path, *["%%{exif:%s}" % tag for tag, _, _ in FIELDS])
                if got is None:
                    failures.append("%s: %r" % (path, r.stderr))
                    continue
                for (tag, _, want), text in zip(FIELDS, got):
                    expect("%s %s" % (path, tag), text, want)

        # Values that mean unknown (0/0), a fallback, a name in any case.
        run(LABELCMD, "-output", "undef.jpg", "src.ppm")
        exiftool("undef.jpg", "-EXIF:ExposureTime=undef", "-EXIF:FNumber=undef", "-EXIF:FocalLength=undef",
                 "-EXIF:Make=Nikon", "-EXIF:Artist=Ann", "-EXIF:ImageDescription=" + "x" * 60000,
                 "-EXIF:DateTimeOriginal=2020:02:29 23:59:59")
        got, _ = captions("undef.jpg", "[%{exif:ExposureTime}]", "%{exif:FNumber|f/?}", "%{exif:focallength|-}",
                          "%{exif:make}", "%{exif:Model|no model}")
        expect("0/0 and fallbacks", got, ["[]", "f/?", "-", "Nikon", "no model"])

        # A string whose NUL is overwritten (Artist "Ann" sits in its entry)
        # and a description of 60,000 bytes, cut to the caption's 4095.
        data = open("undef.jpg", "rb").read()
        open("nonul.jpg", "wb").write(data.replace(b"Ann\0", b"AnnX", 1))
        got, _ = captions("nonul.jpg", "%{exif:Artist}", "%{exif:ImageDescription}")
        expect("string without NUL", got and got[0], "AnnX")
        expect("very long string", got and len(got[1]), 4095)

        # The Exif pointer back at IFD0, and Make's value past the block's
        # end: those fields are absent, the others read.
        shutil.copy("II-all.jpg", "loop.jpg")
        shutil.copy("MM-all.jpg", "offset.jpg")
        patch_entry("loop.jpg", 0x8769, lambda ifd0: ifd0)
        got, _ = captions("loop.jpg", "%{exif:Make}", "[%{exif:ExposureTime}]")
        expect("loop", got, ["Canon", "[]"])
        patch_entry("offset.jpg", 0x010F, lambda ifd0: 0xFFFFFF00)
        got, _ = captions("offset.jpg", "[%{exif:Make}]", "%{exif:ExposureTime}")
        expect("offset past the end", got, ["[]", "1/250"])

        # The file's fields; the size as viewed, turned by orientation 6.
        run(LABELCMD, "-output", "plain.photo.jpg", "src.ppm")
        got, _ = captions("plain.photo.jpg", "%{file}|%{name}|%{width}x%{height}")
        expect("file fields", got, ["plain.photo.jpg|plain.photo|64x48"])
        os.mkdir("dir")
        shutil.copy("MM-all.jpg", "dir/t.jpg")
        got, _ = captions("dir/t.jpg", "%{file}|%{name}|%{width}x%{height}")
        expect("turned file fields", got, ["dir/t.jpg|t|48x64"])
        with open("src.ppm", "rb") as f:
            r = subprocess.run([LABELCMD, "-measure", "on", "-frametext", "[%{file|stdin}] %{width}", "-text", "x"],
                               stdin=f, capture_output=True)
        expect("standard input", r.stdout.decode().splitlines()[0].split(" ", 6)[6], "[stdin] 64")
        # -text stays literal.
        got = run(LABELCMD, "-measure", "on", "-text", "%{exif:Make}", "loop.jpg").stdout.decode()
        expect("-text", got.split(" ", 6)[6].strip(), "%{exif:Make}")

        # -start exif: the photo's time with its offset (in UTC here), or
        # without one in local time; a photo without the tag fails.
        utc = dict(os.environ, TZ="UTC")
        fmt = "%{%Y-%m-%d %H:%M:%S}"
        got = run(LABELCMD, "-measure", "on", "-start", "exif", "-frametext", fmt, "II-all.jpg", env=utc)
        expect("-start exif with an offset", got.stdout.decode().split(" ", 6)[6].strip(), "2023-07-14 16:32:05")
        got = run(LABELCMD, "-measure", "on", "-start", "EXIF", "-rate", "1", "-frametext", fmt, "undef.jpg",
                  env=dict(os.environ, TZ="Europe/Paris"))
        expect("-start exif in local time", got.stdout.decode().split(" ", 6)[6].strip(), "2020-02-29 23:59:59")
        r = run(LABELCMD, "-start", "exif", "-frametext", fmt, "-output", "out.png", "plain.photo.jpg")
        expect("-start exif without the tag", (r.returncode, r.stderr.decode(), os.path.exists("out.png")),
               (1, "labelcmd: -start exif: plain.photo.jpg has no EXIF DateTimeOriginal\n", False))

        # A batch gives each photo its own date and name, as a run of one does.
        with open("list", "w") as f:
            f.write("II-all.jpg\nundef.jpg\n")
        caption = ["-start", "exif", "-frametext", "%{name} " + fmt]
        r = run(LABELCMD, *caption, "-batch", "list", "-output", "b-%{name}.png", env=utc)
        expect("-start exif in a batch", r.returncode, 0)
        for photo in ["II-all", "undef"]:
            run(LABELCMD, *caption, "-output", "one-%s.png" % photo, photo + ".jpg", env=utc)
            same = open("b-%s.png" % photo, "rb").read() == open("one-%s.png" % photo, "rb").read()
            expect("%s in a batch and alone" % photo, same, True)

        # Unknown fields: a usage error naming the nearest field, before
        # anything is written.
        for template, hint in [("%{exif:DateTimeOrignal}", "did you mean '%{exif:DateTimeOriginal}'?"),
                               ("%{exif:Lens}", "did you mean '%{exif:LensMake}'?"),
                               ("%{widht}", "did you mean '%{width}'?"), ("%{date}", "%{exif:NAME}")]:
            r = run(LABELCMD, "-frametext", template, "-output", "never.png", "II-all.jpg")
            if r.returncode == 0 or hint not in r.stderr.decode() or os.path.exists("never.png"):
                failures.append("%s: status %d, %r" % (template, r.returncode, r.stderr.decode()))

    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
