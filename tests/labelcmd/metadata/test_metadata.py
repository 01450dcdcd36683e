#!/usr/bin/python3
"""Metadata kept whole: EXIF, XMP, IPTC and an ICC profile go from each input
container to each output container, read back by exiftool (which also makes
the fixtures), with what -metadata leaves out and what a container cannot hold
as the only differences. Broken metadata is left out with one warning line.

usage: test_metadata.py LABELCMD
Exits 77 (skipped) when exiftool is not installed.
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

LABELCMD = sys.argv[1]
CONTAINERS = ["jpg", "png", "webp"]
# The groups exiftool reports the blocks under.
GROUPS = ("IFD0", "ExifIFD", "GPS", "XMP-", "IPTC", "ICC")


def run(*args, check=True):
    return subprocess.run(list(args), capture_output=True, check=check)


def icc_profile():
    """An ICC profile of over 64 KB (so that JPEG splits it over APP2
    segments): a description and a large private tag."""
    text = b"Test profile kept whole\0"
    desc = b"desc" + bytes(4) + struct.pack(">I", len(text)) + text + bytes(12 + 2 + 1 + 67)
    big = b"zzzz" + bytes(4) + bytes(i * 7 % 251 for i in range(70000))
    tags, table, data = [(b"desc", desc), (b"zzzz", big)], b"", b""
    offset = 128 + 4 + 12 * len(tags)
    for sig, body in tags:
        data += bytes(-(offset + len(data)) % 4)
        table += sig + struct.pack(">II", offset + len(data), len(body))
        data += body
    body = struct.pack(">I", len(tags)) + table + data
    header = (struct.pack(">I", 128 + len(body)) + b"none" + bytes([2, 0x10, 0, 0]) + b"mntrRGB XYZ " +
              bytes(12) + b"acsp" + b"APPL" + bytes(4) + b"nonenone" + bytes(12) +
              struct.pack(">iii", 63190, 65536, 54061) + b"none" + bytes(44))
    return header + body


def tags(*paths):
    """The metadata tags exiftool reads, by group and name, of each file (one
    run of exiftool for all of them: it takes a while to start)."""
    out = run("exiftool", "-j", "-G1", "-a", "-EXIF:all", "-XMP:all", "-IPTC:all", "-ICC_Profile:all",
              "-icc_profile", "-b", *paths).stdout
    found = {os.path.basename(f["SourceFile"]): f for f in json.loads(out)}
    kept = [{k: v for k, v in found[p].items() if k.startswith(GROUPS) or k == "ICC_Profile:ICC_Profile"}
            for p in paths]
    return kept if len(paths) > 1 else kept[0]


def without(found, *groups):
    return {k: v for k, v in found.items() if not k.startswith(groups)}


def main():
    if shutil.which("exiftool") is None:
        print("exiftool is not installed")
        return 77
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        os.chdir(tmp)
        with open("profile.icc", "wb") as f:
            f.write(icc_profile())
        with open("src.ppm", "wb") as f:
            f.write(b"P6\n64 48\n255\n" + bytes((x * 5 + y * 3) % 256 for y in range(48) for x in range(64 * 3)))
        # One fixture a container: EXIF (a date, GPS, the artist, an
        # orientation), XMP, IPTC and the profile.
        long_text = "".join("word%d " % i for i in range(12000))
        for c in CONTAINERS:
            run(LABELCMD, "-output", "in." + c, "src.ppm")
        # A description too long for one XMP segment in the JPEG, so that
        # exiftool moves it to extended XMP.
        common = ["-q", "-q", "-overwrite_original", "-icc_profile<=profile.icc",
                  "-DateTimeOriginal=2024:05:06 07:08:09", "-GPSLatitude=48.5", "-GPSLatitudeRef=N",
                  "-Artist=A Photographer", "-Orientation#=1", "-XMP-dc:Title=A title", "-IPTC:Keywords=kw1"]
        run("exiftool", *common, "-XMP-dc:Description=" + long_text, "in.jpg")
        run("exiftool", *common, "-XMP-dc:Description=short", "in.png", "in.webp")
        # Each input to each output: every tag equal, but for IPTC in WebP,
        # which has no place there, and the note of an extended XMP merged
        # back into one packet outside JPEG.
        inputs = dict(zip(CONTAINERS, tags(*["in." + c for c in CONTAINERS])))
        if "XMP-dc:Description" not in inputs["jpg"] or "IPTC:Keywords" not in inputs["jpg"]:
            failures.append("fixture: the JPEG lacks its extended XMP or its IPTC")
        made = []
        for c_in in CONTAINERS:
            for c_out in CONTAINERS + ["ppm"]:
                out = "out-%s.%s" % (c_in, c_out)
                r = run(LABELCMD, "-text", "hi", "-output", out, "in." + c_in, check=False)
                if r.returncode != 0 or r.stderr:
                    failures.append("%s: status %d, %r" % (out, r.returncode, r.stderr))
                else:
                    made.append((c_in, c_out, out))
        for (c_in, c_out, out), after in zip(made, tags(*[m[2] for m in made])):
            before = inputs[c_in]
            want = before
            if c_out == "ppm":
                want = {}
            elif c_out != "jpg":
                want = without(before, "IPTC") if c_out == "webp" else before
                if c_in == "jpg":
                    want = without(want, "XMP-xmpNote")
            if after != want:
                keys = sorted(set(after) ^ set(want) | {k for k in want if after.get(k) != want[k]})
                failures.append("%s: tags differ: %s" % (out, keys[:6]))
        # -metadata chooses: the profile alone, or nothing.
        kept = []
        for keep in ["icc", "none"]:
            for c in CONTAINERS:
                kept.append((keep, "keep-%s.%s" % (keep, c)))
                run(LABELCMD, "-metadata", keep, "-output", kept[-1][1], "in." + c)
        for (keep, out), found in zip(kept, tags(*[k[1] for k in kept])):
            groups = {k.split(":")[0].split("-")[0] for k in found}
            if groups != ({"ICC", "ICC_Profile"} if keep == "icc" else set()):
                failures.append("%s: kept %s" % (out, sorted(groups)))
        r = run(LABELCMD, "-metadata", "some", "-output", "x.jpg", "in.jpg", check=False)
        if r.returncode == 0 or b"-metadata: 'some' is not all, icc or none" not in r.stderr:
            failures.append("-metadata some: %r" % r.stderr)
        # Broken metadata: a profile's first segment of two, and EXIF that is
        # no TIFF, are left out, named in one line; the rest is kept.
        run(LABELCMD, "-output", "bare.jpg", "src.ppm")
        with open("bare.jpg", "rb") as f:
            bare = f.read()
        icc_part = b"ICC_PROFILE\0\x01\x02" + bytes(100)
        bad_exif = b"Exif\0\0XXXXXXXXXX"
        segments = b"".join(b"\xff" + m + struct.pack(">H", len(p) + 2) + p
                            for m, p in [(b"\xe2", icc_part), (b"\xe1", bad_exif)])
        with open("broken.jpg", "wb") as f:
            f.write(bare[:2] + segments + bare[2:])
        r = run(LABELCMD, "-output", "broken-out.png", "broken.jpg", check=False)
        lines = r.stderr.decode().splitlines()
        if r.returncode != 0 or len(lines) != 1 or "ICC profile" not in lines[0] or "EXIF" not in lines[0]:
            failures.append("broken metadata: status %d, %r" % (r.returncode, lines))
        left = tags("broken-out.png")
        if left:
            failures.append("broken metadata was passed on: %s" % sorted(left))
    for f in failures:
        print("FAIL", f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
