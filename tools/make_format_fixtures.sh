#!/bin/sh
# Regenerates tests/fixtures/formats: a small source image written as PNG,
# JPEG and WebP files of every kind the reader must handle, each with the
# pixels ImageMagick reads from it (NAME.ppm, from `convert NAME ppm:-`), which
# the tests compare our reading with. The tests need none of these tools.
# usage: tools/make_format_fixtures.sh   (CONVERT and PYTHON override the tools)
set -e
cd "$(dirname "$0")/../tests/fixtures/formats"
CONVERT=${CONVERT:-convert-im6.q16}   # ImageMagick 6, not any other "convert"
rm -f ./*
PYTHON=${PYTHON:-/usr/bin/python3}    # a Python with Pillow

# The source: 40 x 30, smooth ramps, flat patches and a hard-edged bar, so
# that every filter, palette and subsampling path has something to do; a
# 16-bit twin whose low bytes differ from the high ones.
"$PYTHON" - <<'PY'
from PIL import Image
w, h = 40, 30
def px(x, y):
    if 10 <= x < 14:
        return (250, 20, 30)
    if y >= 24:
        return (20, 200, 40) if x < 20 else (255, 255, 255)
    return (x * 255 // (w - 1), y * 255 // (h - 1), (x * y) % 256)
data = bytes(v for y in range(h) for x in range(w) for v in px(x, y))
with open("src.ppm", "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (w, h) + data)
wide = bytearray()
for i, v in enumerate(data):
    wide += bytes([v, (v * 7 + i) & 255])
with open("src16.ppm", "wb") as f:
    f.write(b"P6\n%d %d\n65535\n" % (w, h) + bytes(wide))
# Alpha that varies, over colours that stay.
rgba = Image.frombytes("RGB", (w, h), data).convert("RGBA")
rgba.putalpha(Image.frombytes("L", (w, h), bytes((x * 6 + y) % 256 for y in range(h) for x in range(w))))
rgba.save("png-alpha.png")
rgba.save("webp-alpha.webp", lossless=True, exact=True)
# Two frames of an animation; the first is what is read.
frames = [Image.frombytes("RGB", (w, h), data), Image.new("RGB", (w, h), (9, 9, 9))]
frames[0].save("webp-animated.webp", save_all=True, append_images=frames[1:], lossless=True, duration=100)
PY

$CONVERT src.ppm png24:png-rgb8.png
$CONVERT src16.ppm -depth 16 png48:png-rgb16.png
$CONVERT src.ppm -colorspace Gray -depth 8 -define png:color-type=0 png-grey8.png
$CONVERT src16.ppm -colorspace Gray -depth 16 -define png:color-type=0 png-grey16.png
$CONVERT src.ppm -colorspace Gray -threshold 50% -depth 1 -define png:color-type=0 -define png:bit-depth=1 png-grey1.png
$CONVERT src.ppm -colors 16 png8:png-palette.png
$CONVERT src.ppm -interlace PNG png24:png-interlaced.png
$CONVERT src.ppm -quality 85 -sampling-factor 2x2 jpeg-baseline.jpg
$CONVERT src.ppm -quality 90 -sampling-factor 1x1 jpeg-444.jpg
$CONVERT src.ppm -quality 85 -interlace JPEG jpeg-progressive.jpg
$CONVERT src.ppm -colorspace Gray -quality 85 jpeg-grey.jpg
$CONVERT src.ppm -colorspace CMYK -quality 90 jpeg-cmyk.jpg
$CONVERT src.ppm -quality 80 webp-lossy.webp
$CONVERT src.ppm -define webp:lossless=true webp-lossless.webp

for f in *.png *.jpg *.webp; do
    $CONVERT "$f[0]" ppm:- >"$f.ppm"
done

# Hostile files: headers that declare a size far past what their bytes could
# hold (refused before any pixels are allocated), and a PNG with a bad
# checksum. Patched from the files above; expected failures are in the tests.
"$PYTHON" - <<'PY'
import struct, zlib
def patch(src, dst, at, packed):
    data = bytearray(open(src, "rb").read())
    data[at:at + len(packed)] = packed
    return data
# PNG: IHDR's width and height at 16, its checksum after its 13 bytes.
data = patch("png-rgb8.png", "png-huge.png", 16, struct.pack(">II", 100000, 100000))
data[29:33] = struct.pack(">I", zlib.crc32(bytes(data[12:29])))
open("png-huge.png", "wb").write(data)
data = bytearray(open("png-rgb8.png", "rb").read())
data[29] ^= 1
open("png-bad-crc.png", "wb").write(data)
# JPEG: the frame header's height and width after its marker, length and
# precision; 65500 is the most libjpeg takes.
data = bytearray(open("jpeg-baseline.jpg", "rb").read())
sof = data.find(b"\xff\xc0")
data[sof + 5:sof + 9] = struct.pack(">HH", 65500, 65500)
open("jpeg-huge.jpg", "wb").write(data)
# WebP (lossy): 14-bit width and height after the key frame's start code.
data = bytearray(open("webp-lossy.webp", "rb").read())
start = data.find(b"\x9d\x01\x2a")
data[start + 3:start + 7] = struct.pack("<HH", 16383, 16383)
open("webp-huge.webp", "wb").write(data)
PY

# Seed corpora of the decoders' fuzz targets (fuzz/corpus/png, jpeg, webp):
# the files above, each also cut short, and the kinds only fuzzing needs: an
# arithmetic-coded JPEG (jpegtran, Debian's libjpeg-turbo-progs), a bad PNG
# data checksum, a lossless WebP cut inside its bitstream.
JPEGTRAN=${JPEGTRAN:-jpegtran}
"$JPEGTRAN" -arithmetic jpeg-baseline.jpg >jpeg-arithmetic.jpg
"$JPEGTRAN" -arithmetic -progressive jpeg-baseline.jpg >jpeg-arithmetic-progressive.jpg
"$PYTHON" - <<'PY'
import glob, os, zlib, struct
corpus = os.path.join("..", "..", "..", "fuzz", "corpus")
for kind, pattern in (("png", "png-*.png"), ("jpeg", "jpeg-*.jpg"), ("webp", "webp-*.webp")):
    out = os.path.join(corpus, kind)
    os.makedirs(out, exist_ok=True)
    for old in glob.glob(os.path.join(out, "*")):
        os.remove(old)
    for path in sorted(glob.glob(pattern)):
        data = open(path, "rb").read()
        name = os.path.splitext(path)[0]
        open(os.path.join(out, name), "wb").write(data)
        open(os.path.join(out, name + "-cut"), "wb").write(data[:len(data) * 2 // 3])
# A PNG whose image data fails its zlib checksum (the chunk's own is fixed).
data = bytearray(open("png-rgb8.png", "rb").read())
idat = data.find(b"IDAT")
length = struct.unpack(">I", data[idat - 4:idat])[0]
data[idat + 4 + length - 1] ^= 0xff
data[idat + 4 + length:idat + 8 + length] = struct.pack(">I", zlib.crc32(bytes(data[idat:idat + 4 + length])))
open(os.path.join(corpus, "png", "png-bad-adler"), "wb").write(data)
PY
# The arithmetic-coded files are seeds only: ImageMagick's tests need not read them.
rm -f jpeg-arithmetic.jpg jpeg-arithmetic-progressive.jpg
