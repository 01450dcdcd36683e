#!/bin/sh
# Regenerates the reader's fixtures in tests/fixtures: small source images of
# our own (P6, the expected pixels), each written again in every format by
# ImageMagick and by Pillow. The tests need neither tool; only this script does.
# With RGB_TXT (X11's rgb.txt, from Debian's x11-common) it also refreshes the
# copy of the colour names that the colour tests check the built-in table with.
# usage: tools/make_fixtures.sh [RGB_TXT]   (CONVERT and PYTHON override the tools)
set -e
rgb_txt=${1:+$(realpath "$1")}
cd "$(dirname "$0")/../tests/fixtures"
if [ -n "$rgb_txt" ]; then
    { echo "! X11 colour names from rgb.txt of Debian's x11-common; the notice is in lumarix/colour_table.inc"
      grep -v '^!' "$rgb_txt"; } >rgb.txt
fi
CONVERT=${CONVERT:-convert-im6.q16}   # ImageMagick 6, not any other "convert"
PYTHON=${PYTHON:-/usr/bin/python3}    # a Python with Pillow

# Sources: 8-bit colour, grey and black-and-white, 16-bit colour and grey. The
# black-and-white one is 10 wide, so PBM rows end in padding bits.
"$PYTHON" - <<'PY'
def p6(name, w, h, maxval, samples):
    wide = maxval > 255
    data = b"".join(v.to_bytes(2, "big") if wide else bytes([v]) for v in samples)
    with open(name, "wb") as f:
        f.write(b"P6\n%d %d\n%d\n" % (w, h, maxval) + data)

colours = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 0, 0),
           (255, 255, 255), (12, 34, 56), (200, 100, 50), (1, 2, 3), (254, 253, 252),
           (128, 128, 128), (77, 0, 200), (9, 99, 199), (250, 5, 125), (60, 60, 61)]
p6("src-colour.ppm", 5, 3, 255, [v for c in colours for v in c])
greys = [0, 255, 1, 254, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187]
p6("src-grey.ppm", 5, 3, 255, [g for g in greys for _ in range(3)])
bits = [(x * 7 + y * 3) % 5 < 2 for y in range(3) for x in range(10)]
p6("src-bw.ppm", 10, 3, 255, [0 if b else 255 for b in bits for _ in range(3)])
wide = [(0, 65535, 258), (1000, 40000, 65534), (1, 2, 3), (65535, 0, 0),
        (513, 1026, 2052), (30000, 300, 3), (7, 70, 700), (65535, 65535, 65535)]
p6("src-colour16.ppm", 4, 2, 65535, [v for c in wide for v in c])
grey16 = [0, 65535, 256, 255, 1, 32768, 12345, 54321]
p6("src-grey16.ppm", 4, 2, 65535, [g for g in grey16 for _ in range(3)])
PY

im() { "$CONVERT" "$@"; }
im src-bw.ppm -compress none pbm:im-p1.pbm
im src-grey.ppm -compress none pgm:im-p2.pgm
im src-colour.ppm -compress none ppm:im-p3.ppm
im src-colour16.ppm -depth 16 -compress none ppm:im-p3-16.ppm
im src-bw.ppm pbm:im-p4.pbm
im src-grey.ppm pgm:im-p5.pgm
im src-grey16.ppm -depth 16 pgm:im-p5-16.pgm
im src-colour.ppm ppm:im-p6.ppm
im src-colour16.ppm -depth 16 ppm:im-p6-16.ppm
im src-colour.ppm -type TrueColor pam:im-rgb.pam
im src-colour16.ppm -type TrueColor -depth 16 pam:im-rgb-16.pam
im src-colour.ppm -alpha set -channel A -fx '(i+j)/8' +channel -type TrueColorAlpha pam:im-rgb-alpha.pam
im src-grey.ppm -type Grayscale pam:im-grey.pam
im src-grey.ppm -alpha set -channel A -fx 'i/5' +channel -type GrayscaleAlpha pam:im-grey-alpha.pam
im src-bw.ppm -colorspace gray -depth 1 pam:im-bw.pam

"$PYTHON" - <<'PY'
from PIL import Image
Image.open("src-bw.ppm").convert("1").save("pil-p4.pbm")
Image.open("src-grey.ppm").convert("L").save("pil-p5.pgm")
Image.open("src-colour.ppm").save("pil-p6.ppm")
grey16 = Image.new("I", (4, 2))
grey16.putdata([0, 65535, 256, 255, 1, 32768, 12345, 54321])
grey16.save("pil-p5-16.pgm")
PY
