// Outline fonts through the library and the command: a capital is -size
// pixels tall in any font, the box holds every drawn pixel at any angle and
// with any pen, a clipped drawing is the unclipped one cropped, the box's
// height follows the font and not the letters, and fonts that cannot be had
// fail with their name (threads sharing a font: threads_test). Skipped in a
// build without font support.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "ppmd.h"
#include "testutil.h"

namespace {

const char* const dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct canvas {
    int cols, rows;
    pixel** px;
    canvas(int c, int r) : cols(c), rows(r), px(ppm_allocarray(c, r)) {
        for (int y = 0; y < r; ++y)
            std::fill(px[y], px[y] + c, pixel{0, 0, 0});
    }
    ~canvas() { pm_freearray(px, rows); }
    canvas(const canvas&) = delete;
    canvas& operator=(const canvas&) = delete;
    bool inked(int x, int y) const { return px[y][x].r || px[y][x].g || px[y][x].b; }
};

struct font_holder {
    ppmd_font* font = nullptr;
    explicit font_holder(const char* spec) {
        pm_status status;
        EXPECT_EQ(ppmd_font_try_open(spec, &font, &status), 0) << status.message;
    }
    ~font_holder() { ppmd_font_close(font); }
};

class FontTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ppmd_font_support())
            GTEST_SKIP() << "this build has no font support";
    }
};

const pixel white{255, 255, 255};
const pixel red{255, 0, 0};

ppmd_text_style style_with(const ppmd_font* font) {
    ppmd_text_style st = ppmd_text_style_default();
    st.font = font;
    return st;
}

// The rows that hold ink.
int ink_height(const canvas& c) {
    int top = INT_MAX, bottom = -1;
    for (int y = 0; y < c.rows; ++y)
        for (int x = 0; x < c.cols; ++x)
            if (c.inked(x, y)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return bottom < 0 ? 0 : bottom - top + 1;
}

// A capital H is -size pixels tall, within a pixel, whatever the font: from a
// file, by family name, and one whose cap height comes from its H alone.
TEST_F(FontTest, CapitalIsTheSizeInEveryFont) {
    for (const char* spec : {dejavu, "DejaVu Serif", "Noto Sans", "FreeSerif", "Droid Sans Fallback"}) {
        font_holder f(spec);
        for (int size : {10, 24, 100}) {
            for (int antialias : {0, 1}) {
                SCOPED_TRACE(std::string(spec) + " at " + std::to_string(size) + (antialias ? " blended" : ""));
                canvas c(300, 200);
                ppmd_text_style st = style_with(f.font);
                st.antialias = antialias;
                ppmd_text_styled(c.px, c.cols, c.rows, 255, 20, 150, size, 0, "H", &st, nullptr, &white);
                EXPECT_NEAR(ink_height(c), size, 1);
            }
        }
    }
}

// Every drawn pixel lies in the box, for scripts, fallbacks, angles and pens;
// and the box's top and bottom come from the font, not from the letters. Small
// sizes are where a glyph's quarter-pixel phase, the emboldening and the stroke
// font's rounding (the box a control character draws, last) reach furthest
// past the outlines.
TEST_F(FontTest, BoxHoldsTheInk) {
    font_holder f("DejaVu Sans");
    const char* texts[] = {"Hamburgefonts Qjy", "مرحبا بالعالم", "नमस्ते", "Mixed 中文 עברית",
                           "tab\there", "\x01 ctl", "ctl \x01"};
    struct pen {
        int weight, outline, antialias;
    } pens[] = {{1, 0, 0}, {4, 0, 1}, {3, -1, 1}};
    for (const char* text : texts)
        for (int angle : {0, 30, 137, 270})
            for (int size : {5, 13, -25})
                for (const pen& p : pens) {
                    SCOPED_TRACE(std::string(text) + " angle " + std::to_string(angle) + " size " +
                                 std::to_string(size) + " weight " + std::to_string(p.weight));
                    ppmd_text_style st = style_with(f.font);
                    st.weight = p.weight;
                    st.outline = p.outline;
                    st.outline_colour = red;
                    st.antialias = p.antialias;
                    canvas c(600, 600);
                    const int x = 300, y = 300;
                    ppmd_text_styled(c.px, c.cols, c.rows, 255, x, y, size, angle, text, &st, nullptr, &white);
                    int l, t, r, b;
                    ppmd_text_box_styled(size, angle, text, &st, &l, &t, &r, &b);
                    int outside = 0;
                    for (int yy = 0; yy < c.rows; ++yy)
                        for (int xx = 0; xx < c.cols; ++xx)
                            if (c.inked(xx, yy) && (xx < x + l || xx > x + r || yy < y + t || yy > y + b))
                                ++outside;
                    EXPECT_EQ(outside, 0) << "box " << l << " " << t << " " << r << " " << b;
                }
    int l1, t1, r1, b1, l2, t2, r2, b2;
    const ppmd_text_style st = style_with(f.font);
    ppmd_text_box_styled(30, 0, "ace", &st, &l1, &t1, &r1, &b1);
    ppmd_text_box_styled(30, 0, "HÅgjy|", &st, &l2, &t2, &r2, &b2);
    EXPECT_EQ(t1, t2);
    EXPECT_EQ(b1, b2);
    EXPECT_LT(t1, -30);  // above the capitals: the ascender
    EXPECT_GT(b1, 5);    // below the baseline: the descender
}

// Text with neither ink nor advance, and text drawn at height 0, still has a
// box: the origin's pixel at least, as in the stroke font.
TEST_F(FontTest, BoxIsNeverEmpty) {
    font_holder f("DejaVu Sans");
    const ppmd_text_style st = style_with(f.font);
    for (const char* text : {"\u200b", " ", "H"})
        for (int size : {0, 1, 20})
            for (int angle : {0, 90, 180, 270}) {
                int l, t, r, b;
                ppmd_text_box_styled(size, angle, text, &st, &l, &t, &r, &b);
                EXPECT_TRUE(l <= 0 && 0 <= r && t <= b)
                    << "size " << size << " angle " << angle << ": " << l << " " << t << " " << r << " " << b;
            }
}

// The stroke font stands in for what no font has, its points rounded to whole
// pixels from wherever the outline glyphs before it end: at small sizes and
// any angle that rounding reaches past its ink, where no advance or ascender
// leaves room, and the box still holds every pixel drawn.
struct box_check {
    int x, y, left, top, right, bottom;
    int outside = 0;
};

void check_point(pixel**, int, int, pixval, int x, int y, const void* data) {
    auto& b = *const_cast<box_check*>(static_cast<const box_check*>(data));
    b.outside += x < b.x + b.left || x > b.x + b.right || y < b.y + b.top || y > b.y + b.bottom;
}

TEST_F(FontTest, BoxHoldsTheStrokeFontsStandIns) {
    font_holder f("DejaVu Sans");
    const ppmd_text_style st = style_with(f.font);
    canvas c(100, 100);
    for (const std::string text : {"\x01", "ctl \x01", "i\x01"})
        for (int size = 1; size <= 6; ++size)
            for (int angle = 0; angle < 360; angle += 3) {
                box_check b{50, 50, 0, 0, 0, 0};
                ppmd_text_box_styled(size, angle, text.c_str(), &st, &b.left, &b.top, &b.right, &b.bottom);
                ppmd_text_styled(c.px, c.cols, c.rows, 255, b.x, b.y, size, angle, text.c_str(), &st, check_point,
                                 &b);
                EXPECT_EQ(b.outside, 0) << "size " << size << " angle " << angle << " text of "
                                        << text.size() << " bytes";
            }
}

// Drawn partly off the image, text is what a larger image gets, cropped: for
// cached glyphs and for large ones drawn in clipped pieces.
TEST_F(FontTest, ClippedIsTheUnclippedCropped) {
    font_holder f(dejavu);
    struct row {
        int size, angle, antialias;
        const char* text;
    } rows[] = {{40, 0, 0, "Clip me AVA"}, {40, 33, 1, "Clip me AVA"}, {700, 10, 1, "Wg"}, {900, 200, 0, "Ok"}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.size) + " " + std::to_string(r.angle));
        ppmd_text_style st = style_with(f.font);
        st.antialias = r.antialias;
        const int margin = 1500;
        canvas big(300 + 2 * margin, 200 + 2 * margin), small(300, 200);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x)
                small.px[y][x] = big.px[y + margin][x + margin] = pixel{10, 20, 30};
        ppmd_text_styled(big.px, big.cols, big.rows, 255, margin - 60, margin + 120, r.size, r.angle, r.text, &st,
                         nullptr, &white);
        ppmd_text_styled(small.px, small.cols, small.rows, 255, -60, 120, r.size, r.angle, r.text, &st, nullptr,
                         &white);
        int differ = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x)
                differ += !(small.px[y][x] == big.px[y + margin][x + margin]);
        EXPECT_EQ(differ, 0);
    }
}

// A drawing procedure gets each pixel at least half covered, once.
void count_point(pixel** pixels, int, int, pixval, int x, int y, const void* data) {
    const_cast<std::vector<int>*>(static_cast<const std::vector<int>*>(data))->push_back(y * 1000 + x);
    pixels[y][x] = white;
}

TEST_F(FontTest, ProcedureGetsThePixelsSetOnce) {
    font_holder f(dejavu);
    const ppmd_text_style st = style_with(f.font);
    canvas direct(400, 100), through(400, 100);
    ppmd_text_styled(direct.px, 400, 100, 255, 5, 70, 40, 0, "fiffle ﬁ", &st, nullptr, &white);
    std::vector<int> points;
    ppmd_text_styled(through.px, 400, 100, 255, 5, 70, 40, 0, "fiffle ﬁ", &st, count_point, &points);
    std::vector<int> sorted = points;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    int differ = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 400; ++x)
            differ += !(direct.px[y][x] == through.px[y][x]);
    EXPECT_EQ(differ, 0);
    EXPECT_GT(points.size(), 100u);
}

// Format characters (isolates, joiners, marks of direction) draw nothing, even
// where no font has them; a control character draws the stroke font's box.
TEST_F(FontTest, InvisibleCharactersDrawNothing) {
    font_holder f("Noto Sans");
    const ppmd_text_style st = style_with(f.font);
    const auto draw = [&](const char* text) {
        canvas c(200, 60);
        ppmd_text_styled(c.px, 200, 60, 255, 5, 40, 20, 0, text, &st, nullptr, &white);
        std::vector<bool> ink;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 200; ++x)
                ink.push_back(c.inked(x, y));
        return ink;
    };
    const std::vector<bool> plain = draw("abc");
    EXPECT_EQ(draw("a\u2066b\u2069\u200bc"), plain);
    EXPECT_EQ(draw("a\u200db\ufe0fc"), plain);
    EXPECT_NE(draw("a\x01" "bc"), plain);
}

// A line breaker's measure: each beginning of a text, cut at every byte, has
// the columns it has measured alone. Kerning and ligatures across the cut,
// scripts that join or reorder, a text that starts with digits before its
// first letter, fallback faces, tabs, stray bytes and a character cut in two,
// in the stroke font and outline fonts, with the pens that widen the box.
TEST_F(FontTest, BeginningsMeasureAsTheyDoAlone) {
    font_holder dejavu_sans("DejaVu Sans"), free_serif("FreeSerif"), noto("Noto Sans");
    const ppmd_font* fonts[] = {nullptr, dejavu_sans.font, free_serif.font, noto.font};
    const char* texts[] = {"AV To Wa, Ty. LT office ffi fl", "12 34 abc", "مرحبا بالعالم abc", "abc مرحبا",
                           "नमस्ते दुनिया", "Mixed 中文 and Ελληνικά", "tab\there \x01 ctl", "caf\xC3\xA9 \xE2\x82 x\xC3",
                           "a\u0301\u0302 b\u0323\u0301c"};
    struct pen {
        int weight, outline, antialias;
    } pens[] = {{1, 0, 0}, {3, -1, 1}};
    for (const ppmd_font* font : fonts)
        for (const char* text : texts)
            for (int size : {0, 9, 31, -17})
                for (const pen& p : pens) {
                    SCOPED_TRACE(std::string(text) + " size " + std::to_string(size) + " weight " +
                                 std::to_string(p.weight) + (font ? "" : " stroke font"));
                    ppmd_text_style st = style_with(font);
                    st.weight = p.weight;
                    st.outline = p.outline;
                    st.antialias = p.antialias;
                    const std::string s(text);
                    std::vector<size_t> ends;
                    for (size_t e = 0; e <= s.size(); ++e)
                        ends.push_back(e);
                    std::vector<int> left(ends.size(), -7), right(ends.size(), -7);
                    ppmd_text_prefix_columns(size, text, ends.data(), ends.size(), &st, left.data(), right.data());
                    for (size_t e = 0; e <= s.size(); ++e) {
                        int l, t, r, b;
                        ppmd_text_box_styled(size, 0, s.substr(0, e).c_str(), &st, &l, &t, &r, &b);
                        EXPECT_EQ(left[e], l) << "cut at " << e;
                        EXPECT_EQ(right[e], r) << "cut at " << e;
                    }
                }
    // Ends out of order, or past the text, are refused.
    const size_t backwards[] = {3, 2}, past[] = {1, 9};
    int l[2], r[2];
    pm_status status;
    EXPECT_EQ(ppmd_try_text_prefix_columns(12, "abcd", backwards, 2, nullptr, l, r, &status), -1);
    EXPECT_EQ(ppmd_try_text_prefix_columns(12, "abcd", past, 2, nullptr, l, r, &status), -1);
    EXPECT_EQ(l[1], 0);
    EXPECT_EQ(r[1], 0);
}

// A base letter keeps 32 combining marks, the rest are dropped before shaping:
// more draw and measure as 32 do, however many follow.
TEST_F(FontTest, MarksPastThirtyTwoAreDropped) {
    font_holder f(dejavu);
    const ppmd_text_style st = style_with(f.font);
    const auto marked = [](int marks) {
        std::string s = "a";
        for (int i = 0; i < marks; ++i)
            s += "\u0301";
        return s + " b";
    };
    const auto drawn = [&](const std::string& text) {
        canvas c(120, 900);
        ppmd_text_styled(c.px, c.cols, c.rows, 255, 10, 880, 12, 0, text.c_str(), &st, nullptr, &white);
        std::vector<bool> ink;
        for (int y = 0; y < c.rows; ++y)
            for (int x = 0; x < c.cols; ++x)
                ink.push_back(c.inked(x, y));
        int l, t, r, b;
        ppmd_text_box_styled(12, 0, text.c_str(), &st, &l, &t, &r, &b);
        return std::make_pair(ink, std::vector<int>{l, t, r, b});
    };
    const auto capped = drawn(marked(32));
    EXPECT_NE(drawn(marked(31)), capped);  // the 32nd mark still shows
    EXPECT_EQ(drawn(marked(33)), capped);
    EXPECT_EQ(drawn(marked(20000)), capped);
}

// The command's boxes hold the ink of outline fonts at any angle: for random
// fonts, sizes, angles, pens and blocks of lines, every pixel the text changes
// lies in the background box (the same run with see-through text and halo
// shows the boxes alone).
TEST_F(FontTest, CommandBoxesHoldTheInk) {
    const std::string in = temp_path(".ppm");
    write_file(in, to_p6(make_image(240, 240, pixel{0, 0, 0})));
    const char* fonts[] = {dejavu, "FreeSerif", "Noto Sans", "DejaVu Serif"};
    const char* texts[] = {"Hamburgefonts", "Wavy jig\nQuartz", "il1|\nAVA\nfjord", "नमस्ते x", "Ťŷþ ǅ"};
    std::srand(33);
    for (int n = 0; n < 14; ++n) {
        const std::string font = fonts[std::rand() % std::size(fonts)];
        const std::string text = texts[std::rand() % std::size(texts)];
        const std::string size = std::to_string(7 + std::rand() % 26), angle = std::to_string(std::rand() % 360);
        const std::string weight = n % 4 == 0 ? "auto" : std::to_string(1 + std::rand() % 3);
        const std::string antialias = n % 3 == 0 ? "on" : "off";
        std::vector<std::string> args = {"-font", font, "-size", size, "-angle", angle, "-weight", weight,
                                         "-antialias", antialias, "-background", "blue", "-x", "120", "-y", "120"};
        const bool halo = n % 5 == 0;
        SCOPED_TRACE(font + " size " + size + " angle " + angle + " weight " + weight + " antialias " + antialias +
                     (halo ? " outline" : "") + " '" + text + "'");
        std::vector<std::string> drawn = args, boxes = args;
        drawn.insert(drawn.end(), {"-outline", halo ? "red" : "none", "-color", "white", "-text", text, in});
        boxes.insert(boxes.end(), {"-outline", halo ? "red@0" : "none", "-color", "white@0", "-text", text, in});
        const run_result a = run_labelcmd(drawn), b = run_labelcmd(boxes);
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        const test_image with = parse_p6(a.out), without = parse_p6(b.out);
        int outside = 0;
        for (std::size_t i = 0; i < with.px.size(); ++i)
            if (!(with.px[i] == without.px[i]) && !(without.px[i] == pixel{0, 0, 255}))
                ++outside;
        EXPECT_EQ(outside, 0);
    }
    std::remove(in.c_str());
}

// What cannot be opened fails with the name and the reason; "builtin" is the
// stroke font, which is no font object.
TEST_F(FontTest, FontsThatCannotBeHadFailWithTheirName) {
    const std::string not_font = temp_path(".ttf");
    write_file(not_font, "P6\n1 1\n255\nabc");
    const std::string truncated = temp_path(".ttf");
    write_file(truncated, read_file(dejavu).substr(0, 3000));
    struct row {
        std::string spec, message;
    } rows[] = {
        {"No Such Family Xq", "No Such Family Xq: no installed font has that name"},
        {"/nonexistent/font.ttf", "/nonexistent/font.ttf: No such file or directory"},
        {"/usr/share", "/usr/share: not a regular file"},
        {"Missing-Font.ttf", "Missing-Font.ttf: No such file or directory"},
        {not_font, not_font + ": not a font file FreeType can read"},
        {truncated, truncated + ": not a font file FreeType can read"},
        {std::string(dejavu) + ":7", std::string(dejavu) + ":7: no face 7: the file holds 1, numbered from 0"},
        {std::string(dejavu) + ":99999999999999999999",
         std::string(dejavu) + ":99999999999999999999: no face so high: faces are numbered from 0 to at most 65535"},
        {"", "an empty font name"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.spec);
        ppmd_font* font = reinterpret_cast<ppmd_font*>(1);
        pm_status status;
        EXPECT_EQ(ppmd_font_try_open(r.spec.c_str(), &font, &status), -1);
        EXPECT_EQ(font, nullptr);
        EXPECT_EQ(std::string(status.message), r.message);
    }
    ppmd_font* font = reinterpret_cast<ppmd_font*>(1);
    EXPECT_EQ(ppmd_font_try_open("builtin", &font, nullptr), 0);
    EXPECT_EQ(font, nullptr);
    const std::string bytes = read_file(dejavu);
    EXPECT_EQ(ppmd_font_try_open_memory(bytes.data(), bytes.size(), 0, &font, nullptr), 0);
    EXPECT_NE(font, nullptr);
    ppmd_font_close(font);
    std::remove(not_font.c_str());
    std::remove(truncated.c_str());
}

// The command: -font after the other keywords, an unusable font ends the run
// before any image is written, builtin is the default, and a font draws.
TEST_F(FontTest, CommandTakesAFont) {
    const std::string in = temp_path(".ppm");
    write_file(in, to_p6(make_image(120, 60, pixel{0, 0, 0})));
    const run_result bad = run_labelcmd({"-text", "x", "-font", "No Such Family Xq", "-text", "y", in});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "labelcmd: -font: No Such Family Xq: no installed font has that name\n");
    const run_result plain = run_labelcmd({"-text", "Hi", in});
    const run_result builtin = run_labelcmd({"-font", "builtin", "-text", "Hi", in});
    const run_result outline = run_labelcmd({"-fo", dejavu, "-text", "Hi", in});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(builtin.out, plain.out);
    EXPECT_EQ(outline.status, 0) << outline.err;
    EXPECT_NE(outline.out, plain.out);
    // "-f" and "-fi" stay "-file".
    const run_result file = run_labelcmd({"-f", "/nonexistent", in});
    EXPECT_NE(file.err.find("/nonexistent"), std::string::npos);
    std::remove(in.c_str());
}

}  // namespace
