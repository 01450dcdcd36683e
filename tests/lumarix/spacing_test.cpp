// Letter spacing (ppmd_text_style's letter_spacing) in the stroke font and
// outline fonts: a line of n characters (clusters, with an outline font)
// grows by exactly the spacing times n - 1, marks move with their base, the
// box holds every drawn pixel at any angle and with any pen, and the
// beginnings a line breaker measures match the beginnings alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ppmd.h"
#include "testutil.h"

namespace {

const pixel white{255, 255, 255};
const pixel red{255, 0, 0};

struct font_holder {
    ppmd_font* font = nullptr;
    explicit font_holder(const char* spec) {
        pm_status status;
        EXPECT_EQ(ppmd_try_font_open(spec, &font, &status), 0) << status.message;
    }
    ~font_holder() { ppmd_font_close(font); }
    font_holder(const font_holder&) = delete;
    font_holder& operator=(const font_holder&) = delete;
};

struct box {
    int l, t, r, b;
    int width() const { return r - l + 1; }
};

box measured(int size, int angle, const char* text, const ppmd_text_style& st) {
    box b{};
    ppmd_text_box_styled(size, angle, text, &st, &b.l, &b.t, &b.r, &b.b);
    return b;
}

ppmd_text_style spaced(const ppmd_font* font, int spacing) {
    ppmd_text_style st = ppmd_text_style_default();
    st.font = font;
    st.letter_spacing = spacing;
    return st;
}

// The stroke font (null) and outline fonts, where the build has them.
struct fonts {
    font_holder dejavu{"DejaVu Sans"}, serif{"FreeSerif"};
    std::vector<const ppmd_font*> all;
    fonts() {
        all.push_back(nullptr);
        if (ppmd_font_support()) {
            all.push_back(dejavu.font);
            all.push_back(serif.font);
        }
    }
};

}  // namespace

// Spacing goes between characters: the box grows by the spacing once per
// character after the first, and by nothing for one character; a cluster of
// a base and its marks counts once. Sizes, pens and both directions of text.
TEST(LetterSpacing, AddsTheSpacingOncePerCharacterAfterTheFirst) {
    if (!ppmd_font_support())
        GTEST_SKIP() << "this build has no font support";
    fonts f;
    struct row {
        const char* text;
        int characters;
    } rows[] = {{"Hamburgefonts", 13}, {"Title Card 2024", 15}, {"W", 1}, {"AV To", 5}, {"Привет", 6},
                {"e\xCC\x81t\xC3\xA9", 3}};
    for (const ppmd_font* font : f.all)
        for (const row& w : rows)
            for (int size : {9, 24, 61})
                for (int weight : {1, 4})
                    for (int spacing : {1, 3, 12, -1}) {
                        // The stroke font has no marks: each is a box of its own.
                        if (font == nullptr && std::string(w.text).find('\xCC') != std::string::npos)
                            continue;
                        SCOPED_TRACE(std::string(w.text) + " size " + std::to_string(size) + " spacing " +
                                     std::to_string(spacing) + (font ? "" : " stroke font"));
                        ppmd_text_style plain = spaced(font, 0), st = spaced(font, spacing);
                        plain.weight = st.weight = weight;
                        const box a = measured(size, 0, w.text, plain), b = measured(size, 0, w.text, st);
                        EXPECT_EQ(b.width() - a.width(), spacing * (w.characters - 1));
                        EXPECT_EQ(b.l, a.l);
                        EXPECT_EQ(b.t, a.t);
                        EXPECT_EQ(b.b, a.b);
                    }
}

// Spaced text is each character of the unspaced text moved along the
// baseline: level, the ink of the last character moves by exactly the
// spacing times the characters before it.
TEST(LetterSpacing, EachCharacterMovesByTheSpacingsBeforeIt) {
    fonts f;
    for (const ppmd_font* font : f.all)
        for (int spacing : {2, 9}) {
            SCOPED_TRACE(std::string(font ? "outline" : "stroke") + " spacing " + std::to_string(spacing));
            const ppmd_text_style plain = spaced(font, 0), st = spaced(font, spacing);
            // "ll|" and "ll" differ by the bar alone: its columns, spaced, move by 2 spacings.
            const auto bar_columns = [&](const ppmd_text_style& s) {
                test_image with = make_image(200, 60, pixel{0, 0, 0}), without = make_image(200, 60, pixel{0, 0, 0});
                std::vector<pixel*> rw, ro;
                for (int y = 0; y < 60; ++y) {
                    rw.push_back(&with.at(0, y));
                    ro.push_back(&without.at(0, y));
                }
                ppmd_text_styled(rw.data(), 200, 60, 255, 10, 40, 24, 0, "ll|", &s, nullptr, &white);
                ppmd_text_styled(ro.data(), 200, 60, 255, 10, 40, 24, 0, "ll", &s, nullptr, &white);
                std::vector<int> cols;
                for (int x = 0; x < 200; ++x)
                    for (int y = 0; y < 60; ++y)
                        if (!(with.at(x, y) == without.at(x, y))) {
                            cols.push_back(x);
                            break;
                        }
                return cols;
            };
            std::vector<int> a = bar_columns(plain), b = bar_columns(st);
            ASSERT_FALSE(a.empty());
            for (int& x : a)
                x += 2 * spacing;
            EXPECT_EQ(a, b);
        }
}

// Every drawn pixel lies in the box, with the spacing, at any angle, for
// pens that reach past the strokes and for text of a negative height.
TEST(LetterSpacing, BoxHoldsTheInk) {
    fonts f;
    for (const ppmd_font* font : f.all)
        for (const char* text : {"Spaced Out", "ab\tc", "Wy"})
            for (int angle : {0, 33, 90, 211})
                for (int size : {11, -19})
                    for (int spacing : {5, -2}) {
                        SCOPED_TRACE(std::string(text) + " angle " + std::to_string(angle) + " size " +
                                     std::to_string(size) + " spacing " + std::to_string(spacing));
                        ppmd_text_style st = spaced(font, spacing);
                        st.weight = 3;
                        st.outline = -1;
                        st.outline_colour = red;
                        st.antialias = 1;
                        test_image im = make_image(400, 400, pixel{0, 0, 0});
                        std::vector<pixel*> rows;
                        for (int y = 0; y < 400; ++y)
                            rows.push_back(&im.at(0, y));
                        const int x = 200, y = 200;
                        ppmd_text_styled(rows.data(), 400, 400, 255, x, y, size, angle, text, &st, nullptr, &white);
                        const box b = measured(size, angle, text, st);
                        int outside = 0, inked = 0;
                        for (int yy = 0; yy < 400; ++yy)
                            for (int xx = 0; xx < 400; ++xx)
                                if (!(im.at(xx, yy) == pixel{0, 0, 0})) {
                                    ++inked;
                                    if (xx < x + b.l || xx > x + b.r || yy < y + b.t || yy > y + b.b)
                                        ++outside;
                                }
                        EXPECT_GT(inked, 0);
                        EXPECT_EQ(outside, 0);
                    }
}

// A line breaker's beginnings, spaced, measure as each beginning alone.
TEST(LetterSpacing, BeginningsMeasureAsTheyDoAlone) {
    fonts f;
    const std::string text = "Wrap me at spaces, caf\xC3\xA9 ok";
    std::vector<size_t> ends;
    for (size_t e = 0; e <= text.size(); ++e)
        ends.push_back(e);
    for (const ppmd_font* font : f.all)
        for (int spacing : {4, -1}) {
            SCOPED_TRACE(std::string(font ? "outline" : "stroke") + " spacing " + std::to_string(spacing));
            const ppmd_text_style st = spaced(font, spacing);
            std::vector<int> left(ends.size()), right(ends.size());
            ppmd_text_prefix_columns(17, text.c_str(), ends.data(), ends.size(), &st, left.data(), right.data());
            for (size_t e = 0; e <= text.size(); ++e) {
                const box b = measured(17, 0, text.substr(0, e).c_str(), st);
                EXPECT_EQ(left[e], b.l) << "cut at " << e;
                EXPECT_EQ(right[e], b.r) << "cut at " << e;
            }
        }
}
