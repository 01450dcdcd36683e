// Colour specs: every X11 name in every spelling, the hex, rgb:, rgbi: and
// rgb() forms with their scaling and rounding, and the refusals with their
// suggestions, also for huge and hostile specs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "testutil.h"

namespace {

class ColourTest : public ::testing::Test {
  protected:
    // The name given to pm_init is the prefix that every failure text checked below begins with,
    // as in "labelcmd: unknown colour '...'".
    void SetUp() override { pm_init("labelcmd"); }
};

// Runs ppm_parsecolor on a spec that is expected to be refused and returns the pm_failure it
// throws, so callers can check both its status and its text. If the spec parses, the test is
// marked failed and an empty pm_failure is returned, so the caller's own checks fail as well.
pm_failure colour_failure(const std::string& spec, pixval maxval = 255) {
    // The guard stays alive for the whole call, so a parse failure arrives in the catch below as a
    // pm_failure.
    throwing_failures guard;
    try {
        ppm_parsecolor(spec.c_str(), maxval);
    } catch (const pm_failure& f) {
        return f;
    }
    ADD_FAILURE() << "'" << spec << "' was accepted";
    return {};
}

// The mirror of colour_failure: a refusal marks the test failed and logs its text. The
// value-initialised pixel returned then gives all three channels as 0, so the caller's equality
// check reports the spec as well.
pixel parse(const std::string& spec, pixval maxval) {
    throwing_failures guard;
    try {
        return ppm_parsecolor(spec.c_str(), maxval);
    } catch (const pm_failure& f) {
        ADD_FAILURE() << f.text;
        return {};
    }
}

// Flips the grey/gray spelling of the first of the four forms found, trying them in list order, by
// changing the letter at offset 2 between 'e' and 'a'. For example, "grey50" has "grey" at 0, so
// name[2] 'e' becomes 'a' and the result is "gray50". A name holding none of the four comes back
// unchanged.
std::string swap_grey(std::string name) {
    for (const char* from : {"grey", "Grey", "gray", "Gray"}) {
        const std::size_t at = name.find(from);
        if (at != std::string::npos) {
            name[at + 2] = name[at + 2] == 'e' ? 'a' : 'e';
            break;
        }
    }
    return name;
}

// Every name of rgb.txt, as written, in upper case, without its spaces, with
// grey and gray swapped, gives the colour rgb.txt lists.
TEST_F(ColourTest, KnowsEveryX11NameInEverySpelling) {
    // In the fixture, lines beginning with '!' are comments and blank lines carry nothing, so both
    // are skipped.
    std::istringstream lines(read_file(FIXTURE_DIR "/rgb.txt"));
    int names = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '!')
            continue;
        std::istringstream fields(line);
        pixval r, g, b;
        // std::ws drops the blanks after the third number, so the name starts at its first letter
        // and keeps its inner spaces, as in "dark blue".
        fields >> r >> g >> b >> std::ws;
        std::string name;
        std::getline(fields, name);
        std::string upper = name, squeezed;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (char c : name)
            if (c != ' ')
                squeezed += c;
        // There are five spellings per entry. The last one pads the name with one blank on each
        // side, so the names must be accepted with surrounding blanks.
        for (const std::string& spelling : {name, upper, squeezed, swap_grey(name), " " + name + " "})
            EXPECT_EQ(parse(spelling, 255), (pixel{r, g, b})) << spelling;
        ++names;
    }
    // A bound on the entry count, so that a cut-short fixture cannot pass by having too few names
    // to test.
    EXPECT_GT(names, 700) << "the copy of rgb.txt is incomplete";
}

// Names are given on a 0-255 scale and are rescaled to maxval with rounding to nearest. For
// example, 255 at 65535 stays full, and 127*1000/255 = 498.04 gives 498.
TEST_F(ColourTest, NamesScaleToMaxval) {
    EXPECT_EQ(parse("white", 65535), (pixel{65535, 65535, 65535}));
    EXPECT_EQ(parse("gray50", 1000), (pixel{498, 498, 498}));  // 127 of 255
    EXPECT_EQ(parse("gray50", 1), (pixel{0, 0, 0}));            // 127/255 rounds down
    EXPECT_EQ(parse("gray51", 1), (pixel{1, 1, 1}));            // 130/255 rounds up
}

TEST_F(ColourTest, ReadsNumericForms) {
    struct numeric {
        const char* spec;
        pixval maxval;
        pixel expected;
    };
    // A hex or rgb: channel of n digits is read as a fraction of 16^n-1. So "#123" at 255 gives
    // 1/15*255 = 17 = 0x11. "#123456789" gives 0x123 = 291 of 4095, which is 18.1, so 18. rgbi:
    // values and rgb() percentages are fractions of maxval, with .5 rounding up. For example,
    // 0.5*255 = 127.5 gives 128. rgb() integers are on a 0-255 scale, so 10 at maxval 1000 is
    // 39.2, giving 39.
    const numeric cases[] = {
        {"#fff", 255, {255, 255, 255}},
        {"#fff", 1, {1, 1, 1}},
        {"#123", 255, {0x11, 0x22, 0x33}},
        {"#AbCdEf", 255, {0xab, 0xcd, 0xef}},
        {"#800080", 1000, {502, 0, 502}},           // 128 of 255
        {"#123456789", 255, {18, 69, 120}},          // each of 4095
        {"#ffff00000001", 65535, {65535, 0, 1}},
        {"#ffff00000001", 255, {255, 0, 0}},
        {"rgb:f/ff/fff", 1000, {1000, 1000, 1000}},
        {"rgb:8/80/800", 255, {136, 128, 128}},      // 8/15, 128/255, 2048/4095
        {"rgb:0/1/ffff", 65535, {0, 4369, 65535}},
        {"RGB:1/2/3", 15, {1, 2, 3}},
        {"rgbi:1/0.5/0", 255, {255, 128, 0}},
        {"rgbi:0.25/1e-1/1.0", 100, {25, 10, 100}},
        {"rgb(255, 0, 10)", 255, {255, 0, 10}},
        {"rgb(255,0,10)", 1000, {1000, 0, 39}},
        {"rgb( 1 ,2 , 3 )", 255, {1, 2, 3}},
        {"rgb(255 0 10)", 255, {255, 0, 10}},        // blanks for commas
        {"RGB(\t1  2 3 )", 255, {1, 2, 3}},
        {"rgb(100% 0% 50%)", 255, {255, 0, 128}},    // 127.5 rounds up
        {"rgb(100%, 0%, 50%)", 65535, {65535, 0, 32768}},
        {"rgb(12.5% 0.0% 99.9%)", 1000, {125, 0, 999}},
        {"rgb(50% 50% 50%)", 1, {1, 1, 1}},
    };
    // The maxval goes into the message because several specs appear at more than one maxval.
    for (const numeric& c : cases)
        EXPECT_EQ(parse(c.spec, c.maxval), c.expected) << c.spec << " at maxval " << c.maxval;
}

TEST_F(ColourTest, RefusesWhatItCannotRead) {
    // Among these, two patterns matter. A trailing blank after hsl() is refused although names
    // allow surrounding blanks. Plain ppm_parsecolor also refuses "transparent" and "none"; only
    // ppm_parsecolor_or_none takes them.
    const char* bad[] = {
        "", "#", "#12", "#1234", "#12345678", "#1234567890123", "#ggg", "# fff",
        "rgb:", "rgb:1/2", "rgb:1/2/3/4", "rgb:12345/0/0", "rgb:/1/2", "rgb:1/2/x",
        "rgbi:1.5/0/0", "rgbi:0/0", "rgbi:nan/0/0", "rgbi:0.5x/0/0", "rgbi:/0/0",
        "rgb(256, 0, 0)", "rgb(1, 2)", "rgb(1, 2, 3", "rgb(1, 2, 3)x", "rgb(-1, 2, 3)",
        "rgb(1.5, 2, 3)", "rgb(10%, 2, 3)", "notacolour", "red!", "re-d",
        "rgb(1 2, 3)", "rgb(1,, 2, 3)", "rgb(1 2 3 4)", "rgb(101% 0% 0%)", "rgb(-1% 0% 0%)",
        "rgb(nan% 0% 0%)", "rgb(inf% 0% 0%)", "rgb(%, 0%, 0%)", "rgb(1 2 3", "rgb()",
        "hsl(0, 100, 50%)", "hsl(0 100% 50)", "hsl(x 100% 50%)", "hsl(0 100% 101%)", "hsl(0, 1%)",
        "hsl(inf 100% 50%)", "hsl(0 50% 50%) ", "transparent", "none",
    };
    for (const char* spec : bad) {
        const pm_failure f = colour_failure(spec);
        EXPECT_EQ(f.status, 1) << spec;
        // rfind at position 0 can only match at the very start, so this is a prefix test that
        // still lets a suggestion follow the quoted spec.
        EXPECT_EQ(f.text.rfind(std::string("labelcmd: unknown colour '") + spec + "'", 0), 0u) << f.text;
    }
}

// The CSS names that X11 lacks are known too; where a name means different
// colours in the two, X11's stays.
TEST_F(ColourTest, KnowsTheCssNamesX11Lacks) {
    struct named {
        const char* spec;
        pixel expected;
    };
    const named cases[] = {
        {"crimson", {220, 20, 60}}, {"teal", {0, 128, 128}}, {"RebeccaPurple", {102, 51, 153}},
        {"aqua", {0, 255, 255}},    {"fuchsia", {255, 0, 255}}, {"indigo", {75, 0, 130}},
        {"lime", {0, 255, 0}},      {"olive", {128, 128, 0}},   {"silver", {192, 192, 192}},
        // X11's meaning wins.
        {"gray", {190, 190, 190}},  {"green", {0, 255, 0}},     {"maroon", {176, 48, 96}},
        {"purple", {160, 32, 240}},
    };
    for (const named& c : cases)
        EXPECT_EQ(parse(c.spec, 255), c.expected) << c.spec;
}

// hsl() against the colours it must reach: the hue circle's corners, greys at
// no saturation, and the hue taken round the circle whatever its sign.
TEST_F(ColourTest, ReadsHsl) {
    struct hsl_case {
        const char* spec;
        pixval maxval;
        pixel expected;
    };
    const hsl_case cases[] = {
        {"hsl(0, 100%, 50%)", 255, {255, 0, 0}},       {"hsl(60 100% 50%)", 255, {255, 255, 0}},
        {"hsl(120, 100%, 50%)", 255, {0, 255, 0}},     {"hsl(180deg 100% 50%)", 255, {0, 255, 255}},
        {"hsl(240, 100%, 50%)", 255, {0, 0, 255}},     {"HSL(300, 100%, 50%)", 255, {255, 0, 255}},
        {"hsl(360, 100%, 50%)", 255, {255, 0, 0}},     {"hsl(-120, 100%, 50%)", 255, {0, 0, 255}},
        {"hsl(840 100% 50%)", 255, {0, 255, 0}},       {"hsl(120, 100%, 25%)", 255, {0, 128, 0}},
        {"hsl(77 0% 40%)", 255, {102, 102, 102}},      {"hsl(200, 50%, 100%)", 65535, {65535, 65535, 65535}},
        {"hsl(200, 50%, 0%)", 65535, {0, 0, 0}},       {"hsl(30, 100%, 50%)", 1000, {1000, 500, 0}},
        {"hsl(270.5, 60%, 70%)", 255, {179, 133, 224}},
    };
    for (const hsl_case& c : cases)
        EXPECT_EQ(parse(c.spec, c.maxval), c.expected) << c.spec;
}

// Property: hsl() and rgb() agree with a slow reference written the other way
// round (from the largest and smallest channel back to hue and lightness).
TEST_F(ColourTest, HslAgreesWithTheRgbItDescribes) {
    // The steps of 51, 17 and 85 divide 255 evenly, so each channel reaches both 0 and 255. That
    // gives 6*16*4 = 384 colours.
    for (int r = 0; r <= 255; r += 51)
        for (int g = 0; g <= 255; g += 17)
            for (int b = 0; b <= 255; b += 85) {
                const double R = r / 255.0, G = g / 255.0, B = b / 255.0;
                const double hi = std::max({R, G, B}), lo = std::min({R, G, B}), l = (hi + lo) / 2;
                const double d = hi - lo;
                double h = 0, sat = 0;
                // When d is 0 the colour is a grey, and hue and saturation stay 0, as they do in
                // hsl() with 0% saturation.
                if (d > 0) {
                    // If d > 0 then hi > lo, so |2l-1| = |hi+lo-1| stays below 1 and the divisor
                    // is never zero.
                    sat = d / (1 - std::abs(2 * l - 1));
                    // The sector comes from the largest channel. The +6 before fmod keeps the red
                    // sector non-negative. For example, r=255, g=0, b=85 gives (0-1/3)/1+6 =
                    // 5.667, and times 60 that is 340 degrees.
                    h = hi == R ? std::fmod((G - B) / d + 6, 6) : hi == G ? (B - R) / d + 2 : (R - G) / d + 4;
                    h *= 60;
                }
                char spec[96];
                // Nine decimals carry the reference values nearly exactly. The tolerance of 1
                // below covers only the two sides rounding differently.
                std::snprintf(spec, sizeof spec, "hsl(%.9f %.9f%% %.9f%%)", h, sat * 100, l * 100);
                const pixel got = parse(spec, 255);
                EXPECT_NEAR(got.r, r, 1) << spec;
                EXPECT_NEAR(got.g, g, 1) << spec;
                EXPECT_NEAR(got.b, b, 1) << spec;
            }
}

// Exactly "none" and "transparent" name no colour where one may be absent; a
// colour is stored as ppm_parsecolor gives it, and any other spelling of those
// words is a colour spec that names nothing.
TEST_F(ColourTest, NoneAndTransparentNameNoColour) {
    for (const char* none : {"none", "transparent"}) {
        // The pixel is filled in beforehand so the check can show that a "none" result leaves the
        // output untouched.
        pixel kept{1, 2, 3};
        EXPECT_EQ(ppm_parsecolor_or_none(none, 255, &kept), 0) << none;
        EXPECT_EQ(kept, (pixel{1, 2, 3}));
    }
    for (const char* spec : {"red", "crimson", "#123", "hsl(0 100% 50%)", "rgb(1 2 3)"}) {
        pixel got{};
        EXPECT_EQ(ppm_parsecolor_or_none(spec, 1000, &got), 1) << spec;
        // A colour read by ppm_parsecolor_or_none must equal what ppm_parsecolor gives for the
        // same spec and maxval.
        EXPECT_EQ(got, parse(spec, 1000)) << spec;
    }
    struct miss {
        const char* spec;
        const char* message;
    };
    // Only the exact lower-case words count as none. Other cases, a leading blank and misspellings
    // are refused, with the word suggested, even though colour names themselves ignore case and
    // padding.
    const miss misses[] = {
        {"transparnt", "labelcmd: unknown colour 'transparnt' (did you mean 'transparent'?)\n"},
        {"Tranparent", "labelcmd: unknown colour 'Tranparent' (did you mean 'transparent'?)\n"},
        {"nnoe", "labelcmd: unknown colour 'nnoe' (did you mean 'none'?)\n"},
        {"Transparent", "labelcmd: unknown colour 'Transparent' (did you mean 'transparent'?)\n"},
        {"TRANSPARENT", "labelcmd: unknown colour 'TRANSPARENT' (did you mean 'transparent'?)\n"},
        {" transparent", "labelcmd: unknown colour ' transparent' (did you mean 'transparent'?)\n"},
        {"None", "labelcmd: unknown colour 'None' (did you mean 'none'?)\n"},
        {"gren", "labelcmd: unknown colour 'gren' (did you mean 'green'?)\n"},
    };
    for (const miss& m : misses) {
        // The full text is compared, trailing newline included, so the failure must be caught here
        // rather than through colour_failure.
        throwing_failures guard;
        try {
            pixel unused;
            ppm_parsecolor_or_none(m.spec, 255, &unused);
            ADD_FAILURE() << m.spec << " was accepted";
        } catch (const pm_failure& f) {
            EXPECT_EQ(f.text, m.message);
        }
    }
}

TEST_F(ColourTest, SuggestsACloseName) {
    struct suggestion {
        const char* spec;
        const char* message;
    };
    // When nothing is close, as for "xyzzy", the message ends without a parenthesis. The
    // suggestion is given as the listed name in lower case without spaces, as in "darkblue" for
    // "Drak Blue".
    const suggestion cases[] = {
        {"gren", "labelcmd: unknown colour 'gren' (did you mean 'green'?)\n"},
        {"Drak Blue", "labelcmd: unknown colour 'Drak Blue' (did you mean 'darkblue'?)\n"},
        {"lightgoldenrodyelow", "labelcmd: unknown colour 'lightgoldenrodyelow' (did you mean 'lightgoldenrodyellow'?)\n"},
        {"xyzzy", "labelcmd: unknown colour 'xyzzy'\n"},
        {"crimsn", "labelcmd: unknown colour 'crimsn' (did you mean 'crimson'?)\n"},
        // Only where no colour may stand for none is "transparent" a likely meaning.
        {"transparnt", "labelcmd: unknown colour 'transparnt'\n"},
        {"#ff", "labelcmd: unknown colour '#ff'\n"},
    };
    for (const suggestion& c : cases)
        EXPECT_EQ(colour_failure(c.spec).text, c.message);
}

TEST_F(ColourTest, HostileSpecsFailQuicklyWithAShortMessage) {
    // Ten million bytes, so a parser that copies, echoes or backtracks over the whole spec would
    // show up in time or message size.
    const std::string huge_name(10'000'000, 'a');
    for (const std::string& spec : {huge_name, "#" + huge_name, "rgb:" + huge_name, "rgbi:" + huge_name,
                                    "rgb(" + huge_name, "hsl(" + huge_name + ")",
                                    "rgb(" + std::string(10'000'000, ' ') + "1 2 3 4)",
                                    std::string(1000, ' ') + "redd"}) {
        // The message is capped under 200 bytes. It keeps "...", and the spec's last 8 bytes stay
        // right before the closing quote.
        const pm_failure f = colour_failure(spec);
        EXPECT_EQ(f.status, 1);
        EXPECT_LT(f.text.size(), 200u);
        // Shortened in the middle: the start and the end both show.
        EXPECT_NE(f.text.find("..."), std::string::npos) << f.text;
        EXPECT_NE(f.text.find(spec.substr(spec.size() - 8) + "'"), std::string::npos) << f.text;
    }
    // Bytes that would upset a terminal are shown escaped.
    EXPECT_EQ(colour_failure("re\x1b[2Jd\n").text, "labelcmd: unknown colour 're\\x1b[2Jd\\n'\n");
}

}  // namespace
