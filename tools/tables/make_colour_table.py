#!/usr/bin/env python3
"""Writes lumarix/colour/colour_table.inc: the X11 colour names from X11's rgb.txt, and
the CSS colour names that X11 lacks, from the list below.

usage: tools/tables/make_colour_table.py RGB_TXT COPYRIGHT > lumarix/colour/colour_table.inc

RGB_TXT is rgb.txt and COPYRIGHT the copyright file of the Debian package that
ships it (x11-common); rgb.txt carries no notice of its own, so the package's
notice goes at the top of the table. Each name becomes a key the way the parser
looks names up: lower case, no spaces, "grey" spelled "gray". Spellings that
meet in one key must agree on the colour; the keys are sorted for binary search.
Where a CSS name means another colour in X11 (gray, green, maroon, purple), the
X11 meaning stays: scripts written for X11 names keep their colours.
"""
import sys
import textwrap

# The CSS named colours (the grey spellings come with the key rule), as
# red, green, blue from 0 to 255.
CSS_COLOURS = """
aliceblue 240 248 255; antiquewhite 250 235 215; aqua 0 255 255; aquamarine 127 255 212
azure 240 255 255; beige 245 245 220; bisque 255 228 196; black 0 0 0
blanchedalmond 255 235 205; blue 0 0 255; blueviolet 138 43 226; brown 165 42 42
burlywood 222 184 135; cadetblue 95 158 160; chartreuse 127 255 0; chocolate 210 105 30
coral 255 127 80; cornflowerblue 100 149 237; cornsilk 255 248 220; crimson 220 20 60
cyan 0 255 255; darkblue 0 0 139; darkcyan 0 139 139; darkgoldenrod 184 134 11
darkgray 169 169 169; darkgreen 0 100 0; darkkhaki 189 183 107; darkmagenta 139 0 139
darkolivegreen 85 107 47; darkorange 255 140 0; darkorchid 153 50 204; darkred 139 0 0
darksalmon 233 150 122; darkseagreen 143 188 143; darkslateblue 72 61 139
darkslategray 47 79 79; darkturquoise 0 206 209; darkviolet 148 0 211; deeppink 255 20 147
deepskyblue 0 191 255; dimgray 105 105 105; dodgerblue 30 144 255; firebrick 178 34 34
floralwhite 255 250 240; forestgreen 34 139 34; fuchsia 255 0 255; gainsboro 220 220 220
ghostwhite 248 248 255; gold 255 215 0; goldenrod 218 165 32; gray 128 128 128
green 0 128 0; greenyellow 173 255 47; honeydew 240 255 240; hotpink 255 105 180
indianred 205 92 92; indigo 75 0 130; ivory 255 255 240; khaki 240 230 140
lavender 230 230 250; lavenderblush 255 240 245; lawngreen 124 252 0
lemonchiffon 255 250 205; lightblue 173 216 230; lightcoral 240 128 128
lightcyan 224 255 255; lightgoldenrodyellow 250 250 210; lightgray 211 211 211
lightgreen 144 238 144; lightpink 255 182 193; lightsalmon 255 160 122
lightseagreen 32 178 170; lightskyblue 135 206 250; lightslategray 119 136 153
lightsteelblue 176 196 222; lightyellow 255 255 224; lime 0 255 0; limegreen 50 205 50
linen 250 240 230; magenta 255 0 255; maroon 128 0 0; mediumaquamarine 102 205 170
mediumblue 0 0 205; mediumorchid 186 85 211; mediumpurple 147 112 219
mediumseagreen 60 179 113; mediumslateblue 123 104 238; mediumspringgreen 0 250 154
mediumturquoise 72 209 204; mediumvioletred 199 21 133; midnightblue 25 25 112
mintcream 245 255 250; mistyrose 255 228 225; moccasin 255 228 181
navajowhite 255 222 173; navy 0 0 128; oldlace 253 245 230; olive 128 128 0
olivedrab 107 142 35; orange 255 165 0; orangered 255 69 0; orchid 218 112 214
palegoldenrod 238 232 170; palegreen 152 251 152; paleturquoise 175 238 238
palevioletred 219 112 147; papayawhip 255 239 213; peachpuff 255 218 185; peru 205 133 63
pink 255 192 203; plum 221 160 221; powderblue 176 224 230; purple 128 0 128
rebeccapurple 102 51 153; red 255 0 0; rosybrown 188 143 143; royalblue 65 105 225
saddlebrown 139 69 19; salmon 250 128 114; sandybrown 244 164 96; seagreen 46 139 87
seashell 255 245 238; sienna 160 82 45; silver 192 192 192; skyblue 135 206 235
slateblue 106 90 205; slategray 112 128 144; snow 255 250 250; springgreen 0 255 127
steelblue 70 130 180; tan 210 180 140; teal 0 128 128; thistle 216 191 216
tomato 255 99 71; turquoise 64 224 208; violet 238 130 238; wheat 245 222 179
white 255 255 255; whitesmoke 245 245 245; yellow 255 255 0; yellowgreen 154 205 50
"""


def css_colours():
    for entry in CSS_COLOURS.replace("\n", ";").split(";"):
        if entry.strip():
            name, r, g, b = entry.split()
            yield name, (int(r), int(g), int(b))


def key_of(name):
    return name.lower().replace(" ", "").replace("\t", "").replace("grey", "gray")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.split("\n\n")[1])
    rgb_path, copyright_path = sys.argv[1], sys.argv[2]
    colours = {}
    with open(rgb_path, encoding="ascii") as f:
        for line in f:
            if line.startswith("!") or not line.strip():
                continue
            fields = line.split(None, 3)
            r, g, b = (int(v) for v in fields[:3])
            name = fields[3].strip()
            key = key_of(name)
            if key in colours and colours[key] != (r, g, b):
                sys.exit(f"{name}: two colours for the key {key}")
            colours[key] = (r, g, b)
    css_added = []
    for name, rgb in css_colours():
        key = key_of(name)
        if key not in colours:
            colours[key] = rgb
            css_added.append(key)
    with open(copyright_path, encoding="utf-8") as f:
        notice = f.read().rstrip("\n").split("\n")

    out = sys.stdout
    out.write("// X11 colour names and values, generated by tools/tables/make_colour_table.py from\n"
              "// rgb.txt of Debian's x11-common package; do not edit. Keys are lower case,\n"
              "// without spaces, with \"grey\" spelled \"gray\", sorted for binary search.\n"
              "//\n")
    css_note = "The CSS names that X11 lacks come from the tool's own list: " + ", ".join(sorted(css_added)) + "."
    for line in textwrap.wrap(css_note, 76):
        out.write("// " + line + "\n")
    out.write("//\n"
              "// rgb.txt carries no notice of its own; the package's copyright file reads:\n"
              "//\n")
    for line in notice:
        out.write(("// " + line).rstrip() + "\n")
    out.write("\n")
    for key in sorted(colours):
        r, g, b = colours[key]
        out.write(f'{{"{key}", {r}, {g}, {b}}},\n')


main()
