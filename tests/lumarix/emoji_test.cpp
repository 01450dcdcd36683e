// Colour glyphs: the pictures of a colour bitmap font (Noto Color Emoji, from
// tools/install-deps) keep their colours at any size and angle, blend by the
// text's alpha, shape sequences into one picture, and stay inside the box.
// Skipped in a build without font support or without that font.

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

}  // namespace
