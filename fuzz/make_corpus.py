"""Writes the seed corpora under fuzz/corpus/: a few valid images of every format
for the reader, colour specs at a few maxvals, command lines with images and
label files, and drawing scripts. Run from anywhere; rerun after changing it."""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("latin-1"))


def pam(w, h, depth, maxval, tupltype, raster):
    return (f"P7\nWIDTH {w}\nHEIGHT {h}\nDEPTH {depth}\nMAXVAL {maxval}\n"
            f"TUPLTYPE {tupltype}\nENDHDR\n").encode() + raster


images = {
    "p1.pbm": b"P1\n# plain bitmap\n3 2\n0 1 0\n1 0 1\n",
    "p1_packed.pbm": b"P1 5 1 01101",
    "p2.pgm": b"P2\n2 2\n15\n0 5\n10 15\n",
    "p3.ppm": b"P3\n2 1\n255\n255 0 0 0 255 7\n",
    "p3_16.ppm": b"P3 1 1 65535 65535 1 32768\n",
    "p4.pbm": b"P4\n10 2\n" + bytes([0xA5, 0xC0, 0xFF, 0x40]),
    "p5.pgm": b"P5\n3 2\n255\n" + bytes([0, 128, 255, 1, 2, 3]),
    "p5_16.pgm": b"P5 2 1 65535\n" + struct.pack(">HH", 0, 65535),
    "p6.ppm": b"P6\n2 2\n255\n" + bytes(range(12)),
    "p6_1000.ppm": b"P6\n# wide samples\n1 2\n1000\n" + struct.pack(">6H", 0, 500, 1000, 1, 2, 3),
    "p6_two_images.ppm": b"P6 1 1 255\n" + bytes(3) + b"P6 1 1 255\n" + bytes([9, 9, 9]),
    "stream_same_size.ppm": (b"P6\n2 1\n255\n" + bytes(range(6)) + b"\n P3 2 1 7 1 2 3 4 5 6\n"
                             + pam(2, 1, 1, 255, "GRAYSCALE", bytes([8, 9])) + b"P5 2 1 255\n\x01"),
    "p7_rgb.pam": pam(2, 1, 3, 255, "RGB", bytes([1, 2, 3, 4, 5, 6])),
    "p7_gray.pam": pam(2, 2, 1, 65535, "GRAYSCALE", struct.pack(">4H", 0, 1, 2, 65535)),
    "p7_bw.pam": pam(3, 1, 1, 1, "BLACKANDWHITE", bytes([0, 1, 0])),
    "p7_graya.pam": pam(1, 2, 2, 255, "GRAYSCALE_ALPHA", bytes([10, 255, 20, 0])),
    "p7_rgba.pam": pam(1, 1, 4, 255, "RGB_ALPHA", bytes([1, 2, 3, 4])),
    # Other formats' first bytes, which the reader names.
    "png_start.png": b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR",
    "webp_start.webp": b"RIFF\x24\0\0\0WEBPVP8 ",
}
for name, data in images.items():
    put("read", name, data)

specs = [(255, "red"), (255, "#f0a"), (65535, "#123456789abc"), (1000, "rgb:ff/80/0"),
         (15, "rgbi:1/0.5/0"), (255, "rgb(10, 20, 30)"), (255, "light goldenrod yellow"),
         (1, "DarkSlateGray"), (7, "#ffff0000abcd"), (65535, "rgb:f/ff/fff"),
         (255, "rgb(100% 50% 0%)"), (1000, "hsl(210deg, 40%, 60%)"), (255, "rebeccapurple"),
         (255, "None"), (255, "black@0.5"), (1000, "#f80@33.3333%"), (65535, "rgb(1 2 3)@.0000000005")]
for i, (maxval, spec) in enumerate(specs):
    put("colour", f"spec{i}", struct.pack(">H", maxval) + spec.encode())


def command(args, image, labels=b""):
    return "\n".join(args).encode() + b"\n@@\n" + image + b"\n@@\n" + labels


put("command", "plain", command([], images["p6.ppm"]))
put("command", "text", command(["-size", "20", "-text", "Hello"], images["p3.ppm"]))
put("command", "file", command(["-background", "red", "-color", "white", "-angle", "30",
                                "-file", "@L"], images["p5.pgm"], b"one\r\ntwo\t\n\n\xe9t\xe9\x00x\n\x93q\x94 \x96 \x80\x81\n"))
put("command", "extremes", command(["-x", "-2147483648", "-y", "2147483647", "-size", "2147483647",
                                    "-angle", "-2147483648", "-background", "black", "-text", "XY"],
                                   images["p4.pbm"]))
put("command", "abbrev", command(["-s", "5", "-b", "transparent", "--col", "#00f", "-te", "a b"],
                                 images["p7_rgb.pam"]))
put("command", "utf8_file", command(["-size", "9", "-background", "blue", "-file", "@L", "-text", "Жёлтый\t€"],
                                    images["p6.ppm"], "Größe Łódź\nΕλληνικά\n".encode() + b"\xc3(\xe2\x82\n"))
put("command", "usage", command(["-u", "x"], images["p6.ppm"]))
put("command", "bad_colour", command(["-color", "nosuchcolour", "-text", "x"], images["p6.ppm"]))
put("command", "typo", command(["-sise", "5", "-text", "x"], images["p6.ppm"]))
put("command", "css_colours", command(["-background", "hsl(200 50% 40%)", "-color", "rgb(90% 90% 10%)",
                                       "-text", "a", "-background", "NONE", "-text", "b"], images["p6.ppm"]))
# Streams: several images of mixed formats, per-image text, a label file kept
# for every image, a bad later image.
put("command", "stream", command(["-images", "all", "-rate", "29.97", "-background", "blue",
                                  "-frametext", "%n %t %%"],
                                 images["p6.ppm"] + b"\n" + images["p2.pgm"] + images["p7_rgba.pam"]
                                 + images["p4.pbm"] + b" \n"))
put("command", "stream_file", command(["-i", "all", "-file", "@L", "-fr", "%n"],
                                      images["p3_16.ppm"] + images["p5.pgm"], b"one\ntwo\n"))
put("command", "stream_bad", command(["-images", "all", "-text", "x"],
                                     images["p6.ppm"] + images["p6.ppm"][:-2]))
put("command", "bad_template", command(["-images", "all", "-frametext", "%q"], images["p6.ppm"]))


def coord_small(v):
    return bytes([0, v & 0xFF])


def coord_any(v):
    return bytes([2]) + struct.pack(">i", v)


def coord_end(high, back):
    return bytes([1 | (4 if high else 0), back])


put("draw", "line", bytes([8, 8, 0x80]) + coord_small(0) + coord_small(0) + coord_small(7) + coord_small(5))
put("draw", "long_line", bytes([16, 4, 0]) + coord_end(False, 0) + coord_small(2) + coord_end(True, 0) + coord_small(3))
put("draw", "fill", bytes([12, 12, 1, 4]) + coord_small(1) + coord_small(1) + coord_small(10) + coord_small(2)
    + coord_small(9) + coord_small(11) + coord_small(-3 & 0xFF) + coord_small(6))
put("draw", "huge_fill", bytes([5, 9, 0x81, 3]) + coord_end(False, 3) + coord_end(True, 0) + coord_end(True, 1)
    + coord_any(1 << 30) + coord_any(-7) + coord_end(False, 0))
put("draw", "text", bytes([24, 16, 2]) + coord_small(1) + coord_small(14) + coord_small(12)
    + coord_small(0) + b"Hg{/}\0")
put("draw", "text_turned", bytes([24, 24, 0x82]) + coord_small(12) + coord_small(12) + coord_any(40)
    + coord_any(-135) + b"M W\xff\x01\0")
put("draw", "text_box", bytes([20, 20, 3, 2, 15]) + coord_small(10) + b"jQ|_@\0")
put("draw", "text_utf8", bytes([24, 16, 2]) + coord_small(1) + coord_small(14) + coord_small(12)
    + coord_small(0) + "Größe Łódź Ελλάς Жёлтый €\t±".encode() + b"\0")
put("draw", "text_box_malformed", bytes([24, 20, 3, 2, 15]) + coord_small(10)
    + b"\xc3\xa9\xc3(\xe2\x82\xed\xa0\x80\xf4\x90\x80\x80\xc0\xaf\x80\t\xf0\x9f\x98\0")
put("draw", "text_huge", bytes([3, 3, 2]) + coord_end(True, 0) + coord_end(False, 0) + coord_end(True, 0)
    + coord_end(False, 0) + b"AAAAAAAA\0")

# Pens: thick, outlined and blended text, and a styled box at an angle.
put("command", "pen", command(["-size", "40", "-weight", "5", "-outline", "black", "-antialias", "on",
                               "-background", "red", "-angle", "30", "-text", "Pen", "-w", "0",
                               "-o", "none", "-anti", "off", "-text", "x", "-weight", "auto", "-text", "y"],
                              images["p6_1000.ppm"]))
# Captions: see-through colours, padding, wrapping and the wall clock.
put("command", "caption", command(["-background", "black@0.5", "-color", "white@80%", "-outline", "red@0.25",
                                   "-padding", "6", "-wrap", "40", "-text", "a half transparent caption"],
                                  images["p6_1000.ppm"]))
put("command", "clock", command(["-images", "all", "-start", "2024-02-28T23:59:59.5+01:00", "-rate", "0.5",
                                 "-frametext", "%{%Y-%m-%d %H:%M:%S} %n", "-start", "2024-10-27T02:30:00",
                                 "-frametext", "%{%c"], images["p6.ppm"] + images["p6.ppm"]))
put("draw", "text_styled", bytes([24, 20, 0xC2]) + coord_small(2) + coord_small(16) + coord_any(30)
    + coord_any(20) + b"Aj\0" + bytes([6, 2, 1]))
put("draw", "text_styled_box", bytes([24, 24, 0x43, 4, 18]) + coord_small(14) + b"Wq\0"
    + bytes([0, 0xff, 1]) + coord_any(-60))

# Placement: anchored blocks of lines, sizes as shares of the image, measuring.
put("command", "gravity", command(["-gravity", "SouthEast", "-x", "3", "-angle", "30", "-background", "red",
                                   "-text", "two\x1flines", "-gravity", "centre", "-file", "@L",
                                   "-gravity", "none", "-text", "pen"], images["p6.ppm"], b"a\n\nlonger\n"))
put("command", "units", command(["-units", "percent", "-x", "2.5", "-y", "-0.5%", "-size", "50",
                                 "-gravity", "north", "-y", "12.25", "-text", "x", "-units", "pixels",
                                 "-x", "4", "-text", "y"], images["p3.ppm"]))
put("command", "measure", command(["-measure", "on", "-images", "all", "-gravity", "south", "-text", "a\x1fb",
                                   "-file", "@L"], images["p6.ppm"] + images["p6.ppm"], b"x\ny"))
put("draw", "text_anchor", bytes([20, 16, 0x23, 2, 12]) + coord_small(8) + b"Ag\0" + bytes([9, 1, 2])
    + coord_any(30))

# Compact images against rows of pixel: an odd first byte runs drawing calls
# on both forms (random scripts, at every maxval the harness picks from);
# an even one reads the rest as a stream of images with both readers.
import random as _random
_rng = _random.Random(18)
for i in range(12):
    put("compact", f"draw{i}", bytes([1, i % 6]) + bytes(_rng.randrange(256) for _ in range(200)))
for name in ["p1.pbm", "p3_16.ppm", "p4.pbm", "p5_16.pgm", "p6.ppm", "p6_1000.ppm", "stream_same_size.ppm",
             "p7_rgba.pam", "p7_graya.pam"]:
    put("compact", "read_" + name, b"\0" + images[name])
put("compact", "read_stream_sizes", b"\0" + images["p6.ppm"] + images["p3.ppm"] + images["p6.ppm"]
    + images["p6_1000.ppm"] + images["p6.ppm"][:-1])
# Fonts: small subsets of installed fonts (fontTools makes them; without it
# these seeds are left as they are), whole and cut short, behind the harness's
# canvas, size, angle, pen and text bytes.
def font_case(cols, rows, size, angle, weight, outline, antialias, text, x, y, font):
    return bytes([cols, rows, size & 0xFF, angle, 1, weight, outline & 0xFF, antialias, text,
                  x & 0xFF, y & 0xFF]) + font


def subset(path, text):
    import io
    from fontTools import subset as ftsubset
    from fontTools.ttLib import TTFont
    options = ftsubset.Options()
    options.layout_features = ["*"]
    font = TTFont(path)
    s = ftsubset.Subsetter(options)
    s.populate(text=text)
    s.subset(font)
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


try:
    FONTS = "/usr/share/fonts/truetype"
    latin = subset(f"{FONTS}/dejavu/DejaVuSans.ttf", "Hamburg AVfi xy")
    arabic = subset(f"{FONTS}/noto/NotoSansArabic-Regular.ttf", "مرحبا بالعالم 12")
    deva = subset(f"{FONTS}/noto/NotoSansDevanagari-Regular.ttf", "नमस्ते")
    put("font", "latin", font_case(40, 30, 20, 0, 1, 0, 0, 0, 1, 25, latin))
    put("font", "latin_turned_pen", font_case(40, 40, 16, 40, 4, -1, 1, 0, 5, 30, latin))
    put("font", "latin_cut", font_case(30, 30, 20, 0, 1, 0, 1, 0, 1, 25, latin[:len(latin) // 2]))
    put("font", "arabic", font_case(40, 30, 14, 0, 1, 0, 1, 1, 1, 20, arabic))
    put("font", "arabic_negative", font_case(40, 30, -14, 200, 1, 2, 0, 1, 30, 5, arabic))
    put("font", "devanagari", font_case(40, 30, 18, 10, 1, 0, 1, 3, 1, 25, deva))
    put("font", "fallback", font_case(30, 20, 12, 0, 1, 0, 0, 4, 1, 15, latin))
except ImportError:
    print("fontTools is missing: font seeds not written")


# Hostile colour fonts: a CBDT/CBLC subset of the installed colour emoji font
# cut short and with its strike's sizes and an image's length made absurd; an
# sbix font whose strike and picture claim sizes no font has; the COLR test
# font with a glyph's layers counted past the end of its table.
def colour_seeds():
    import io
    import struct as st
    import zlib
    from fontTools.fontBuilder import FontBuilder
    from fontTools.pens.ttGlyphPen import TTGlyphPen
    from fontTools.ttLib import newTable
    from fontTools.ttLib.tables import sbixGlyph, sbixStrike

    def table_at(data, tag):
        count = st.unpack(">H", data[4:6])[0]
        for i in range(count):
            rec = data[12 + 16 * i:28 + 16 * i]
            if rec[:4] == tag:
                return st.unpack(">II", rec[8:16])
        raise KeyError(tag)

    def patched(data, at, fmt, *values):
        b = bytearray(data)
        st.pack_into(fmt, b, at, *values)
        return bytes(b)

    # Text 7 is the harness's emoji line; the bits above say how emoji are drawn.
    cbdt = subset("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", "\U0001F600")
    put("font", "cbdt", font_case(40, 40, 20, 0, 1, 0, 1, 7, 2, 30, cbdt))
    put("font", "cbdt_cut", font_case(40, 40, 20, 30, 1, 2, 1, 0x27, 2, 30, cbdt[:len(cbdt) * 2 // 3]))
    cblc, _ = table_at(cbdt, b"CBLC")
    # The first BitmapSize record: ppemX and ppemY at 44 and 45.
    put("font", "cbdt_ppem", font_case(40, 40, 30, 0, 1, -1, 0, 7, 2, 30, patched(cbdt, cblc + 8 + 44, ">BB", 255, 1)))
    # The first glyph's picture: format 17's metrics (5 bytes), then its length.
    cbdt_at, _ = table_at(cbdt, b"CBDT")
    sub_at = cblc + 8 + st.unpack(">I", cbdt[cblc + 8:cblc + 12])[0]
    image_offset = st.unpack(">I", cbdt[sub_at + 8 + 4:sub_at + 8 + 8])[0] if len(cbdt) > sub_at + 16 else 0
    put("font", "cbdt_length", font_case(40, 40, 20, 0, 1, 0, 1, 7, 2, 30,
                                         patched(cbdt, cbdt_at + 4 + image_offset + 5, ">I", 0x7FFFFFF0)))

    def png(w, h, claimed=None):
        raw = b"".join(b"\0" + bytes([255, 200, 0, 255]) * w for _ in range(h))
        cw, ch = claimed or (w, h)
        def chunk(tag, body):
            return st.pack(">I", len(body)) + tag + body + st.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", st.pack(">IIBBBBB", cw, ch, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))

    def sbix_font(ppem, picture):
        fb = FontBuilder(1000, isTTF=True)
        fb.setupGlyphOrder([".notdef", "face"])
        fb.setupCharacterMap({0x1F600: "face"})
        fb.setupGlyf({".notdef": TTGlyphPen(None).glyph(), "face": TTGlyphPen(None).glyph()})
        fb.setupHorizontalMetrics({".notdef": (500, 0), "face": (1000, 0)})
        fb.setupHorizontalHeader(ascent=850, descent=-150)
        fb.setupNameTable({"familyName": "Seed", "styleName": "Regular"})
        fb.setupOS2()
        fb.setupPost()
        table = newTable("sbix")
        strike = sbixStrike.Strike(ppem=ppem, resolution=72)
        strike.glyphs["face"] = sbixGlyph.Glyph(glyphName="face", graphicType="png ", imageData=picture,
                                                originOffsetX=-30000, originOffsetY=30000)
        table.strikes[ppem] = strike
        fb.font["sbix"] = table
        out = io.BytesIO()
        fb.save(out)
        return out.getvalue()

    put("font", "sbix", font_case(40, 40, 20, 0, 1, 0, 1, 7, 2, 30, sbix_font(20, png(4, 4))))
    put("font", "sbix_absurd", font_case(40, 40, 25, 60, 1, 3, 1, 0x27, 2, 30,
                                         sbix_font(65535, png(4, 4, (0x7FFFFFFF, 3)))))
    colr = open(os.path.join(HERE, "..", "tests", "fixtures", "colr_face.ttf"), "rb").read()
    colr_at, _ = table_at(colr, b"COLR")
    base_at = colr_at + st.unpack(">I", colr[colr_at + 4:colr_at + 8])[0]
    put("font", "colr", font_case(40, 40, 20, 0, 1, 0, 1, 7, 2, 30, colr))
    # Its one base glyph record: glyph, first layer, layer count.
    put("font", "colr_layers", font_case(40, 40, 20, 30, 1, 2, 1, 0x17, 2, 30,
                                         patched(colr, base_at + 2, ">HH", 1, 0xFFFF)))
    put("font", "colr_first_layer", font_case(40, 40, 20, 0, 1, 0, 0, 7, 2, 30,
                                              patched(colr, base_at + 2, ">H", 0xFFF0)))


try:
    colour_seeds()
except ImportError:
    print("fontTools is missing: colour font seeds not written")
# Hostile metadata beside a valid image: a profile's segments out of order,
# missing, repeated or miscounted; extended XMP with offsets past its length
# or a length past any cap; EXIF that is no TIFF structure or whose offsets
# loop; a segment running past the end; a compressed profile that inflates
# past the cap; a raw IPTC profile that lies about its length; a bad checksum.
import zlib as _zlib


def _jpeg_with(segments):
    base = open(os.path.join(HERE, "corpus", "jpeg", "jpeg-baseline"), "rb").read()
    return base[:2] + b"".join(b"\xff" + bytes([m]) + struct.pack(">H", len(p) + 2) + p
                               for m, p in segments) + base[2:]


def _icc(seq, count, body=b"profile"):
    return 0xE2, b"ICC_PROFILE\0" + bytes([seq, count]) + body


def _xmp_ext(guid, whole, offset, body):
    return 0xE1, b"http://ns.adobe.com/xmp/extension/\0" + guid + struct.pack(">II", whole, offset) + body


_looping_tiff = b"MM\0*\0\0\0\x08\0\x01\x87\x69\0\x04\0\0\0\x01\0\0\0\x08\0\0\0\0"
_guid = b"0123456789ABCDEF0123456789ABCDEF"
for name, segments in {
    "meta-icc-order": [_icc(2, 2, b"second"), _icc(1, 2, b"first")],
    "meta-icc-missing": [_icc(1, 3)],
    "meta-icc-repeated": [_icc(1, 2), _icc(1, 2)],
    "meta-icc-count": [_icc(1, 2), _icc(2, 3)],
    "meta-icc-zero": [_icc(0, 0)],
    "meta-xmp-ext-offset": [_xmp_ext(_guid, 10, 8, b"abcdef")],
    "meta-xmp-ext-huge": [_xmp_ext(_guid, 0xFFFFFFFF, 0, b"abc")],
    "meta-xmp-ext-short": [(0xE1, b"http://ns.adobe.com/xmp/extension/\0" + b"12")],
    "meta-exif-not-tiff": [(0xE1, b"Exif\0\0XXXXXXXX")],
    "meta-exif-loop": [(0xE1, b"Exif\0\0" + _looping_tiff)],
    "meta-iptc": [(0xED, b"Photoshop 3.0\0" + b"8BIM\x04\x04\0\0\0\0\0\x05\x1c\x02\x19\0\x01x")],
}.items():
    put("jpeg", name, _jpeg_with(segments))
put("jpeg", "meta-segment-past-end", open(os.path.join(HERE, "corpus", "jpeg", "jpeg-baseline"), "rb").read()[:2]
    + b"\xff\xe2\xff\xf0ICC_PROFILE\0\x01\x01")


def _png_with(chunks, crc_ok=True):
    base = open(os.path.join(HERE, "corpus", "png", "png-rgb8"), "rb").read()
    out = b""
    for kind, body in chunks:
        crc = _zlib.crc32(kind + body) ^ (0 if crc_ok else 1)
        out += struct.pack(">I", len(body)) + kind + body + struct.pack(">I", crc)
    return base[:33] + out + base[33:]


_bomb = _zlib.compress(bytes(17 << 20), 9)
for name, chunks, ok in [
    ("meta-iccp-bomb", [(b"iCCP", b"bomb\0\0" + _bomb)], True),
    ("meta-iccp-no-name", [(b"iCCP", b"\0\0" + _zlib.compress(b"profile"))], True),
    ("meta-exif-bad-crc", [(b"eXIf", _looping_tiff)], False),
    ("meta-exif-loop", [(b"eXIf", _looping_tiff)], True),
    ("meta-raw-iptc-lies", [(b"tEXt", b"Raw profile type iptc\0\nIPTC profile\n     900\n3842494d\n")], True),
    ("meta-itxt-xmp-cut", [(b"iTXt", b"XML:com.adobe.xmp\0\x01\0")], True),
]:
    put("png", name, _png_with(chunks, ok))



# EXIF blocks: a camera's fields in both byte orders, and the hostile shapes
# the reader must refuse (a value past the end, a count whose size wraps, the
# Exif pointer back at IFD0 or into the header, a directory longer than the
# block, rationals of 0/0, a string without its NUL).
def tiff(big, ifd0, exif=(), gps=()):
    e = ">" if big else "<"
    out = bytearray((b"MM" if big else b"II") + struct.pack(e + "HI", 42, 8))
    ifd0 = list(ifd0) + [(0x8769, 4, 1, bytes(4))] * bool(exif) + [(0x8825, 4, 1, bytes(4))] * bool(gps)
    pointers = []

    def directory(entries):
        start = len(out)
        out.extend(struct.pack(e + "H", len(entries)) + bytes(12 * len(entries) + 4))
        for i, (tag, typ, count, data) in enumerate(entries):
            at = start + 2 + 12 * i
            out[at:at + 8] = struct.pack(e + "HHI", tag, typ, count)
            if tag in (0x8769, 0x8825):
                pointers.append(at + 8)
            if len(data) <= 4:
                out[at + 8:at + 8 + len(data)] = data
            else:
                struct.pack_into(e + "I", out, at + 8, len(out))
                out.extend(data)

    directory(ifd0)
    for entries in (exif, gps):
        if entries:
            struct.pack_into(e + "I", out, pointers.pop(0), len(out))
            directory(entries)
    return bytes(out)


def exif_camera(big):
    e = ">" if big else "<"
    text = lambda tag, s: (tag, 2, len(s), s)
    rat = lambda tag, *v, typ=5: (tag, typ, len(v) // 2, struct.pack(e + ("I" if typ == 5 else "i") * len(v), *v))
    short = lambda tag, v: (tag, 3, 1, struct.pack(e + "H", v))
    return tiff(big, [text(0x010F, b"Canon   \0"), text(0x0110, b"EOS R6\0"), short(0x0112, 6),
                      text(0x010E, b"no NUL at the end"), text(0x8298, b"(c) 2023\0editor\0")],
                [rat(0x829A, 1, 250), rat(0x829D, 28, 10), short(0x8827, 400), text(0x9003, b"2023:07:14 18:32:05\0"),
                 text(0x9011, b"+02:00\0"), text(0x9291, b"25\0"), rat(0x920A, 0, 0), rat(0x9204, -2, 3, typ=10),
                 text(0xA434, b"RF24-105mm\0")],
                [text(0x0001, b"N\0"), rat(0x0002, 48, 1, 51, 1, 301, 10), text(0x0003, b"W\0"),
                 rat(0x0004, 2294, 1000, 0, 0, 0, 1), (0x0005, 1, 1, b"\1"), rat(0x0006, 125, 10)])


little, big = exif_camera(False), exif_camera(True)
put("exif", "camera_little", little)
put("exif", "camera_big", big)
put("exif", "value_past_end", little[:18] + b"\xf0" + little[19:])
put("exif", "count_wraps", big[:14] + b"\x20\0\0\1" + big[18:])
for name, target in (("loop_to_ifd0", 8), ("into_header", 4)):
    loop = bytearray(little)
    struct.pack_into("<I", loop, 8 + 2 + 12 * 5 + 8, target)
    put("exif", name, bytes(loop))
put("exif", "directory_too_long", little[:8] + b"\xff\xff" + little[10:])
put("exif", "cut_in_gps", big[:len(big) - 20])
