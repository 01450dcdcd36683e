// Colour glyphs: the pictures of a colour bitmap font (Noto Color Emoji, from
// tools/install-deps) keep their colours at any size and angle, blend by the
// text's alpha, shape sequences into one picture, and stay inside the box;
// the style's emoji mode draws them in colour, as text or not at all, with
// either font, and a halo follows a colour glyph's shape. Skipped in a build
// without font support or without that font.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ppmd.h"
#include "testutil.h"

namespace {

const char* const emoji_font = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

struct canvas {
    int cols, rows;
    pixel** px;
    canvas(int c, int r, pixel fill) : cols(c), rows(r), px(ppm_allocarray(c, r)) {
        for (int y = 0; y < r; ++y)
            std::fill(px[y], px[y] + c, fill);
    }
    ~canvas() { pm_freearray(px, rows); }
    canvas(const canvas&) = delete;
    canvas& operator=(const canvas&) = delete;
};

struct font_holder {
    ppmd_font* font = nullptr;
    explicit font_holder(const char* spec) {
        pm_status status;
        EXPECT_EQ(ppmd_font_try_open(spec, &font, &status), 0) << status.message;
    }
    ~font_holder() { ppmd_font_close(font); }
};

class EmojiTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ppmd_font_support())
            GTEST_SKIP() << "this build has no font support";
        if (read_file(emoji_font).empty())
            GTEST_SKIP() << "no colour emoji font installed";
    }
};

const pixel grey{128, 128, 128};
const pixel black{0, 0, 0};
const pixel white{255, 255, 255};

ppmd_text_style style_with(const ppmd_font* font) {
    ppmd_text_style st = ppmd_text_style_default();
    st.font = font;
    return st;
}

const char* const grinning = "\xF0\x9F\x98\x80";                                     // U+1F600
// man ZWJ woman ZWJ girl
const char* const family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
const char* const flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";                         // FR
const char* const thumb_tone = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";                   // thumbs up, medium skin

// The mean colour of the pixels the text changed, and how many.
struct ink_mean {
    double r = 0, g = 0, b = 0;
    long n = 0;
};

ink_mean mean_of_ink(const canvas& c, pixel bg) {
    ink_mean m;
    for (int y = 0; y < c.rows; ++y)
        for (int x = 0; x < c.cols; ++x) {
            const pixel& p = c.px[y][x];
            if (p.r == bg.r && p.g == bg.g && p.b == bg.b)
                continue;
            m.r += p.r;
            m.g += p.g;
            m.b += p.b;
            ++m.n;
        }
    if (m.n) {
        m.r /= m.n;
        m.g /= m.n;
        m.b /= m.n;
    }
    return m;
}

// The grinning face is yellow: its own colours, scaled from the strike and
// turned, at every size and angle, from the emoji font and as a fallback of
// a text font.
TEST_F(EmojiTest, FaceIsYellowAtEverySizeAndAngle) {
    font_holder emoji(emoji_font), text("DejaVu Sans");
    for (const ppmd_font* font : {emoji.font, text.font})
        for (int size : {12, 20, 48, 130, 300})
            for (int angle : {0, 30}) {
                SCOPED_TRACE("size " + std::to_string(size) + " angle " + std::to_string(angle));
                canvas c(3 * size + 40, 3 * size + 40, grey);
                const ppmd_text_style st = style_with(font);
                ppmd_text_styled(c.px, c.cols, c.rows, 255, 20, c.rows - size - 20, size, angle, grinning, &st,
                                 nullptr, &white);
                const ink_mean m = mean_of_ink(c, grey);
                ASSERT_GT(m.n, size * size / 2);
                EXPECT_GT(m.r, 150);
                EXPECT_GT(m.g, 110);
                EXPECT_LT(m.b, 0.6 * std::min(m.r, m.g)) << m.r << " " << m.g << " " << m.b;
            }
}

// A sequence is shaped into one picture: a ZWJ family, a flag and a skin
// tone take one advance, as one face does.
TEST_F(EmojiTest, SequencesAreOneGlyph) {
    font_holder f("DejaVu Sans");
    const ppmd_text_style st = style_with(f.font);
    int l, t, one, b;
    ppmd_text_box_styled(40, 0, grinning, &st, &l, &t, &one, &b);
    for (const char* seq : {family, flag, thumb_tone}) {
        int r;
        ppmd_text_box_styled(40, 0, seq, &st, &l, &t, &r, &b);
        EXPECT_NEAR(r, one, 2) << seq;
    }
    int two;
    ppmd_text_box_styled(40, 0, (std::string(grinning) + grinning).c_str(), &st, &l, &t, &two, &b);
    EXPECT_GT(two, one + one / 2);
}

// The stroke font draws an emoji as any character it lacks, its open box:
// the same pixels as another character it has no glyph for, nothing coloured.
TEST_F(EmojiTest, StrokeFontKeepsItsBox) {
    for (int size : {9, 24})
        for (int antialias : {0, 1}) {
            SCOPED_TRACE("size " + std::to_string(size) + " antialias " + std::to_string(antialias));
            ppmd_text_style st = ppmd_text_style_default();
            st.antialias = antialias;
            canvas with_emoji(300, 80, black), with_other(300, 80, black);
            ppmd_text_styled(with_emoji.px, 300, 80, 255, 5, 50, size, 0, (std::string("Ab") + grinning).c_str(), &st,
                             nullptr, &white);
            ppmd_text_styled(with_other.px, 300, 80, 255, 5, 50, size, 0, "Ab\U0001D11E", &st, nullptr, &white);
            for (int y = 0; y < 80; ++y)
                for (int x = 0; x < 300; ++x) {
                    const pixel& p = with_emoji.px[y][x];
                    const pixel& q = with_other.px[y][x];
                    ASSERT_TRUE(p.r == q.r && p.g == q.g && p.b == q.b && p.r == p.b) << x << " " << y;
                }
        }
}

// Every pixel a colour glyph changes lies inside the measured box, at any
// size and angle, alone or amid text in an outline font, from a cached
// glyph or a large one.
TEST_F(EmojiTest, BoxHoldsEveryPixel) {
    font_holder f("DejaVu Sans");
    const std::string texts[] = {grinning, std::string("Hi ") + family + " " + flag,
                                 std::string(thumb_tone) + "x"};
    for (const ppmd_font* font : {f.font})
        for (const std::string& text : texts)
            for (int angle : {0, 30, 137, 270})
                for (int size : {5, 17, -30, 700})
                    for (int antialias : {0, 1}) {
                        if (size == 700 && angle != 30)
                            continue;  // one large glyph, made for the image's part alone, is enough
                        SCOPED_TRACE(text + " angle " + std::to_string(angle) + " size " + std::to_string(size) +
                                     (font ? "" : " stroke font"));
                        ppmd_text_style st = style_with(font);
                        st.antialias = antialias;
                        canvas c(500, 500, black);
                        const int x = 250, y = 250;
                        ppmd_text_styled(c.px, c.cols, c.rows, 255, x, y, size, angle, text.c_str(), &st, nullptr,
                                         &white);
                        int l, t, r, b;
                        ppmd_text_box_styled(size, angle, text.c_str(), &st, &l, &t, &r, &b);
                        int outside = 0, inked = 0;
                        for (int yy = 0; yy < c.rows; ++yy)
                            for (int xx = 0; xx < c.cols; ++xx)
                                if (c.px[yy][xx].r || c.px[yy][xx].g || c.px[yy][xx].b) {
                                    ++inked;
                                    outside += xx < x + l || xx > x + r || yy < y + t || yy > y + b;
                                }
                        EXPECT_GT(inked, 0);
                        EXPECT_EQ(outside, 0) << "box " << l << " " << t << " " << r << " " << b;
                    }
}

// The emoji of the modes' table: a face, a ZWJ family, a flag, a keycap, and
// a heart asked for as text (selector 15) and as emoji (selector 16).
const char* const keycap = "1\xEF\xB8\x8F\xE2\x83\xA3";
const char* const heart_text = "\xE2\x9D\xA4\xEF\xB8\x8E";
const char* const heart_emoji = "\xE2\x9D\xA4\xEF\xB8\x8F";

struct drawn {
    std::vector<pixel> px;
    int box[4];
};

drawn draw_on(int cols, int rows, pixel bg, int x, int y, int size, int angle, const std::string& text,
              const ppmd_text_style& st, pixel colour = white) {
    canvas c(cols, rows, bg);
    ppmd_text_styled(c.px, cols, rows, 255, x, y, size, angle, text.c_str(), &st, nullptr, &colour);
    drawn d;
    for (int yy = 0; yy < rows; ++yy)
        d.px.insert(d.px.end(), c.px[yy], c.px[yy] + cols);
    ppmd_text_box_styled(size, angle, text.c_str(), &st, &d.box[0], &d.box[1], &d.box[2], &d.box[3]);
    return d;
}

bool same(const pixel& a, const pixel& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// Each mode with each font and each kind of emoji, between letters: colour
// draws the face yellow (with the stroke font too, asked by name); text draws
// every pixel in grey levels of the label's white; none draws exactly the
// letters alone; the stroke font draws its box when not asked for colour.
TEST_F(EmojiTest, ModesTable) {
    font_holder outline("DejaVu Sans");
    const std::string emoji[] = {grinning, family, flag, keycap, heart_text, heart_emoji};
    for (const ppmd_font* font : {outline.font, static_cast<ppmd_font*>(nullptr)})
        for (int mode : {PPMD_EMOJI_AUTO, PPMD_EMOJI_COLOUR, PPMD_EMOJI_TEXT, PPMD_EMOJI_NONE})
            for (const std::string& e : emoji)
                for (int angle : {0, 30}) {
                    SCOPED_TRACE(e + " mode " + std::to_string(mode) + (font ? "" : " stroke font") + " angle " +
                                 std::to_string(angle));
                    ppmd_text_style st = style_with(font);
                    st.emoji = mode;
                    const int size = 30;
                    const drawn d = draw_on(260, 200, black, 20, 150, size, angle, "Ab" + e + "c", st);
                    ppmd_text_style plain = st;
                    plain.emoji = PPMD_EMOJI_AUTO;
                    const drawn letters = draw_on(260, 200, black, 20, 150, size, angle, "Abc", plain);
                    if (mode == PPMD_EMOJI_NONE) {
                        // Left out; a character asked for as text is text, and stays.
                        const drawn kept =
                            e == heart_text ? draw_on(260, 200, black, 20, 150, size, angle, "Ab" + e + "c", plain)
                                            : letters;
                        EXPECT_TRUE(std::equal(d.px.begin(), d.px.end(), kept.px.begin(), same));
                        EXPECT_TRUE(std::equal(d.box, d.box + 4, kept.box));
                        continue;
                    }
                    long coloured = 0;
                    for (const pixel& p : d.px)
                        coloured += !(p.r == p.g && p.g == p.b);
                    const bool colour = mode == PPMD_EMOJI_COLOUR || (mode == PPMD_EMOJI_AUTO && font);
                    if (!colour || e == heart_text) {
                        EXPECT_EQ(coloured, 0);
                    } else if (e != family) {  // the family's figures are grey
                        EXPECT_GT(coloured, size * size / 4);
                    }
                    if (!font && !colour) {
                        // The box, as the stroke font draws for any character it lacks.
                        ppmd_text_style box = plain;
                        const drawn boxed = draw_on(260, 200, black, 20, 150, size, angle, "Ab" + e + "c", box);
                        EXPECT_TRUE(std::equal(d.px.begin(), d.px.end(), boxed.px.begin(), same));
                    }
                    if (colour && e == grinning) {
                        canvas c(260, 200, grey);
                        ppmd_text_styled(c.px, 260, 200, 255, 20, 150, size, angle, grinning, &st, nullptr, &white);
                        const ink_mean m = mean_of_ink(c, grey);
                        EXPECT_GT(m.r, 150);
                        EXPECT_GT(m.g, 110);
                        EXPECT_LT(m.b, 0.6 * std::min(m.r, m.g));
                    }
                }
}

// Left out, an emoji takes no room: the advance and the columns of a text's
// beginnings are those of the text without it.
TEST_F(EmojiTest, NoneTakesNoAdvance) {
    font_holder outline("DejaVu Sans");
    for (const ppmd_font* font : {outline.font, static_cast<ppmd_font*>(nullptr)}) {
        ppmd_text_style st = style_with(font);
        st.emoji = PPMD_EMOJI_NONE;
        const std::string text = std::string("A") + family + "b" + flag + keycap + "c";
        const std::size_t ends[] = {1, 1 + std::string(family).size(), text.size()};
        int left[3], right[3];
        ppmd_text_prefix_columns(40, text.c_str(), ends, 3, &st, left, right);
        const std::size_t plain_ends[] = {1, 1, 3};
        int pl[3], pr[3];
        ppmd_text_prefix_columns(40, "Abc", plain_ends, 3, &st, pl, pr);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(left[i], pl[i]) << i;
            EXPECT_EQ(right[i], pr[i]) << i;
        }
    }
}

// The halo follows a colour glyph's shape: every pixel it sets lies within
// its width (and the blending's pixel) of the glyph's ink, and every pixel
// around the glyph's solid part is covered, so the silhouette is ringed.
TEST_F(EmojiTest, HaloRingsTheColourGlyph) {
    font_holder outline("DejaVu Sans");
    const pixel blue{0, 0, 255};
    for (const ppmd_font* font : {outline.font, static_cast<ppmd_font*>(nullptr)})
        for (int angle : {0, 30})
            for (int width : {2, 5}) {
                SCOPED_TRACE(std::string(font ? "" : "stroke font ") + "angle " + std::to_string(angle) + " width " +
                             std::to_string(width));
                ppmd_text_style st = style_with(font);
                st.emoji = PPMD_EMOJI_COLOUR;
                const int cols = 120, rows = 120;
                // The glyph's alpha, from the glyph alone over black and over white.
                const drawn on_black = draw_on(cols, rows, black, 30, 85, 40, angle, grinning, st);
                const drawn on_white = draw_on(cols, rows, white, 30, 85, 40, angle, grinning, st);
                st.outline = width;
                st.outline_colour = blue;
                const drawn haloed = draw_on(cols, rows, black, 30, 85, 40, angle, grinning, st);
                std::vector<double> alpha(on_black.px.size());
                for (std::size_t i = 0; i < alpha.size(); ++i)
                    alpha[i] = 1 - (on_white.px[i].g - on_black.px[i].g) / 255.0;
                const auto near = [&](int x, int y, double reach, double least) {
                    const int r = static_cast<int>(std::ceil(reach));
                    for (int dy = -r; dy <= r; ++dy)
                        for (int dx = -r; dx <= r; ++dx) {
                            const int xx = x + dx, yy = y + dy;
                            if (xx >= 0 && yy >= 0 && xx < cols && yy < rows && dx * dx + dy * dy <= reach * reach &&
                                alpha[static_cast<std::size_t>(yy * cols + xx)] >= least)
                                return true;
                        }
                    return false;
                };
                long ringed = 0;
                for (int y = 0; y < rows; ++y)
                    for (int x = 0; x < cols; ++x) {
                        const std::size_t i = static_cast<std::size_t>(y * cols + x);
                        const pixel& p = haloed.px[i];
                        if (!same(p, black)) {
                            ASSERT_TRUE(near(x, y, width + 1, 0.01)) << x << " " << y;
                        }
                        if (alpha[i] < 0.5 && near(x, y, width, 0.5)) {
                            ASSERT_GT(p.b, 100) << x << " " << y;
                            ++ringed;
                        }
                    }
                EXPECT_GT(ringed, 4 * 20 * width);
            }
}

// The box holds every pixel drawn with colour glyphs and their halo, in
// colour and as text, with either font, at 0 and 30 degrees.
TEST_F(EmojiTest, BoxHoldsHaloedEmoji) {
    font_holder outline("DejaVu Sans");
    const std::string text = std::string("Hi ") + grinning + family + " " + flag + keycap;
    for (const ppmd_font* font : {outline.font, static_cast<ppmd_font*>(nullptr)})
        for (int mode : {PPMD_EMOJI_COLOUR, PPMD_EMOJI_TEXT})
            for (int angle : {0, 30})
                for (int size : {13, -40})
                    for (int antialias : {0, 1}) {
                        SCOPED_TRACE(std::string(font ? "" : "stroke font ") + "mode " + std::to_string(mode) +
                                     " angle " + std::to_string(angle) + " size " + std::to_string(size));
                        ppmd_text_style st = style_with(font);
                        st.emoji = mode;
                        st.outline = 3;
                        st.outline_colour = grey;
                        st.antialias = antialias;
                        const int x = 200, y = 200;
                        const drawn d = draw_on(400, 400, black, x, y, size, angle, text, st);
                        long outside = 0, inked = 0;
                        for (int yy = 0; yy < 400; ++yy)
                            for (int xx = 0; xx < 400; ++xx)
                                if (!same(d.px[static_cast<std::size_t>(yy * 400 + xx)], black)) {
                                    ++inked;
                                    outside += xx < x + d.box[0] || xx > x + d.box[2] || yy < y + d.box[1] ||
                                               yy > y + d.box[3];
                                }
                        EXPECT_GT(inked, 0);
                        EXPECT_EQ(outside, 0);
                    }
}

}  // namespace

namespace {

// A COLR font's layered glyph (a tiny font made by
// tools/fixtures/make_colr_font.py) is rendered at the size asked for in its
// palette's colours, at any angle, inside its box; a plain glyph of the same
// font stays an outline in the text's colour.
TEST(ColrGlyphs, LayersInTheirColoursAtAnySize) {
    if (!ppmd_font_support())
        GTEST_SKIP() << "this build has no font support";
    font_holder f(FIXTURE_DIR "/colr_face.ttf");
    ASSERT_NE(f.font, nullptr);
    const ppmd_text_style st = style_with(f.font);
    for (int size : {12, 40, 150})
        for (int angle : {0, 30}) {
            SCOPED_TRACE("size " + std::to_string(size) + " angle " + std::to_string(angle));
            const int side = 3 * size + 60, x = 30, y = side - size - 30;
            const drawn face = draw_on(side, side, grey, x, y, size, angle, grinning, st);
            canvas c(side, side, grey);
            ppmd_text_styled(c.px, side, side, 255, x, y, size, angle, grinning, &st, nullptr, &white);
            const ink_mean m = mean_of_ink(c, grey);
            ASSERT_GT(m.n, size * size / 2);
            EXPECT_GT(m.r, 150);
            EXPECT_GT(m.g, 110);
            EXPECT_LT(m.b, 0.5 * std::min(m.r, m.g));
            long outside = 0;
            for (int yy = 0; yy < side; ++yy)
                for (int xx = 0; xx < side; ++xx)
                    if (!same(face.px[static_cast<std::size_t>(yy * side + xx)], grey))
                        outside += xx < x + face.box[0] || xx > x + face.box[2] || yy < y + face.box[1] ||
                                   yy > y + face.box[3];
            EXPECT_EQ(outside, 0);
            const drawn letter = draw_on(side, side, black, x, y, size, angle, "H", st);
            long inked = 0;
            for (const pixel& p : letter.px) {
                ASSERT_TRUE(p.r == p.g && p.g == p.b);
                inked += p.r != 0;
            }
            EXPECT_GT(inked, size);
        }
}

}  // namespace
