// ppmd_text and ppmd_text_box, plain and styled: the ink stays inside the
// measured box for every pen, the font's metrics hold at every size, odd input
// draws safely, and two small golden images catch changes in the rendering. Set LUMARIX_UPDATE_GOLDEN=1 to write
// the golden images anew from the current rendering.

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <cstdlib>
#include <random>
#include <sstream>

#include "draw_ref.h"
#include "ppmd.h"
#include "testutil.h"

namespace {

struct box {
    int left, top, right, bottom;
    bool operator==(const box&) const = default;
};

std::ostream& operator<<(std::ostream& o, const box& b) {
    return o << "{" << b.left << ", " << b.top << ", " << b.right << ", " << b.bottom << "}";
}

box measure(int height, int angle, const std::string& text) {
    box b;
    ppmd_text_box(height, angle, text.c_str(), &b.left, &b.top, &b.right, &b.bottom);
    return b;
}

box measure(int height, int angle, const std::string& text, const ppmd_text_style& style) {
    box b;
    ppmd_text_box_styled(height, angle, text.c_str(), &style, &b.left, &b.top, &b.right, &b.bottom);
    return b;
}

point_set ink_of(int cols, int rows, int x, int y, int height, int angle, const std::string& text) {
    canvas c(cols, rows);
    ppmd_text(c.px, cols, rows, 255, x, y, height, angle, text.c_str(), nullptr, &ink);
    return c.marked();
}

ppmd_text_style with_weight(int weight, int outline = 0, int antialias = 0) {
    ppmd_text_style s = ppmd_text_style_default();
    s.weight = weight;
    s.outline = outline;
    s.outline_colour = {200, 0, 0};
    s.antialias = antialias;
    return s;
}

const ppmd_text_style hairline = with_weight(1);
const ppmd_text_style automatic_pen = with_weight(PPMD_WEIGHT_AUTO);

point_set ink_of(int cols, int rows, int x, int y, int height, int angle, const std::string& text,
                 const ppmd_text_style& style) {
    canvas c(cols, rows);
    ppmd_text_styled(c.px, cols, rows, 255, x, y, height, angle, text.c_str(), &style, nullptr, &ink);
    return c.marked();
}

std::string quoted(const std::string& text) {
    std::ostringstream s;
    s << '"';
    for (unsigned char ch : text) {
        if (ch >= 32 && ch < 127)
            s << ch;
        else
            s << "\\x" << std::hex << int(ch) << std::dec;
    }
    s << '"';
    return s.str();
}

std::string random_text(std::mt19937& rng) {
    std::uniform_int_distribution<int> length(0, 12), printable(32, 126), any(1, 255), pick(0, 9);
    std::string s(length(rng), ' ');
    for (char& ch : s)
        ch = static_cast<char>(pick(rng) == 0 ? any(rng) : printable(rng));
    return s;
}

TEST(Text, InkStaysInsideTheMeasuredBox) {
    // Random texts, sizes and origins, partly off the image; at angle 0 the box
    // is the one the command uses, at other angles the turned box's upright hull.
    constexpr int W = 160, H = 120;
    std::mt19937 rng(31);
    std::uniform_int_distribution<int> size(-40, 200), xs(-150, W + 50), ys(-60, H + 60),
        angles(-720, 720);
    for (int n = 0; n < 2500; ++n) {
        const std::string text = random_text(rng);
        const int height = size(rng), x = xs(rng), y = ys(rng);
        const int angle = n % 2 ? 0 : angles(rng);
        const box b = measure(height, angle, text);
        ASSERT_LE(b.left, b.right);
        ASSERT_LE(b.top, b.bottom);
        for (const auto& [px, py] : ink_of(W, H, x, y, height, angle, text)) {
            ASSERT_TRUE(px >= x + b.left && px <= x + b.right && py >= y + b.top && py <= y + b.bottom)
                << quoted(text) << " height " << height << " angle " << angle << " at (" << x << ", "
                << y << "): ink (" << px << ", " << py << ") outside " << b;
        }
    }
}

TEST(Text, StyledInkStaysInsideTheMeasuredBox) {
    // Every pen: automatic and given weights, outlines, blended edges, at any
    // angle; what changed on the black canvas (outline and blended edge pixels
    // included) must lie in the box measured with the same style.
    constexpr int W = 150, H = 110;
    std::mt19937 rng(41);
    std::uniform_int_distribution<int> size(-120, 260), xs(-120, W + 40), ys(-60, H + 80),
        angles(-400, 400), weight(PPMD_WEIGHT_AUTO, 14), outline(-1, 5), coin(0, 1);
    for (int n = 0; n < 700; ++n) {
        const std::string text = random_text(rng);
        const int height = size(rng), x = xs(rng), y = ys(rng);
        const int angle = n % 3 ? angles(rng) : 0;
        const ppmd_text_style style = with_weight(weight(rng), outline(rng), coin(rng));
        const box b = measure(height, angle, text, style);
        for (const auto& [px, py] : ink_of(W, H, x, y, height, angle, text, style)) {
            ASSERT_TRUE(px >= x + b.left && px <= x + b.right && py >= y + b.top && py <= y + b.bottom)
                << quoted(text) << " height " << height << " angle " << angle << " weight "
                << style.weight << " outline " << style.outline << " antialias " << style.antialias
                << " at (" << x << ", " << y << "): ink (" << px << ", " << py << ") outside " << b;
        }
    }
}

TEST(Text, WeightFollowsTheHeight) {
    // The automatic pen: round(|height| * 1.42 / 22), at least 1. Its reach, half
    // the weight rounded down, widens the box on every side; an automatic outline
    // of max(1, (weight + 1) / 2) adds its width.
    struct row {
        int height, weight;
    };
    for (const row& r : {row{1, 1}, row{12, 1}, row{23, 1}, row{24, 2}, row{39, 3}, row{100, 6},
                         row{-100, 6}, row{400, 26}, row{5000, 323}}) {
        SCOPED_TRACE(r.height);
        const box thin = measure(r.height, 0, "Hi", hairline);
        const box automatic = measure(r.height, 0, "Hi", automatic_pen);
        const int k = r.weight / 2;
        EXPECT_EQ(automatic, (box{thin.left - k, thin.top - k, thin.right + k, thin.bottom + k}));
        EXPECT_EQ(measure(r.height, 0, "Hi", with_weight(r.weight)), automatic);
        const int o = std::max(1, (r.weight + 1) / 2);
        const int ko = (r.weight + 2 * o) / 2;
        EXPECT_EQ(measure(r.height, 0, "Hi", with_weight(PPMD_WEIGHT_AUTO, -1)),
                  (box{thin.left - ko, thin.top - ko, thin.right + ko, thin.bottom + ko}));
    }
    // An upright stem of the automatic pen (6 at height 100) holds the centres
    // within 3 pixels of its axis: 7 columns. Blended, it carries 6 columns of ink.
    std::map<long long, int> across;
    for (const auto& [px, py] : ink_of(300, 300, 10, 200, 100, 0, "l", automatic_pen))
        ++across[py];
    EXPECT_EQ(across[150], 7);
    canvas c(300, 300);
    const ppmd_text_style blended = with_weight(PPMD_WEIGHT_AUTO, 0, 1);
    ppmd_text_styled(c.px, 300, 300, 255, 10, 200, 100, 0, "l", &blended, nullptr, &ink);
    long long sum = 0;
    for (int x = 0; x < 300; ++x)
        sum += c.px[150][x].r;
    EXPECT_EQ(sum, 6 * 255 + 1);  // two half-covered edge pixels, each rounded up

}

TEST(Text, DefaultPenIsTheHairline) {
    // The default style, a zeroed one and weight 1 all draw and measure the
    // one-pixel line at every size; the automatic pen agrees with it only while
    // it stays one pixel wide.
    std::mt19937 rng(43);
    std::uniform_int_distribution<int> size(-400, 400), angles(0, 359);
    const ppmd_text_style zeroed{};
    for (int n = 0; n < 100; ++n) {
        const std::string text = random_text(rng);
        const int height = size(rng), angle = angles(rng);
        EXPECT_EQ(ink_of(90, 70, 20, 50, height, angle, text),
                  ink_of(90, 70, 20, 50, height, angle, text, hairline))
            << quoted(text) << " " << height;
        EXPECT_EQ(measure(height, angle, text), measure(height, angle, text, hairline));
        EXPECT_EQ(measure(height, angle, text), measure(height, angle, text, zeroed));
        if (height > -24 && height < 24) {
            EXPECT_EQ(measure(height, angle, text), measure(height, angle, text, automatic_pen));
        }
    }
    EXPECT_EQ(ppmd_text_style_default().weight, 1);
}

TEST(Text, BoxIsTheAdvancesAcrossAndTheFontDown) {
    // At size 21 a font unit is a pixel: the space advances 16, the H 22; the
    // font reaches 25 above the baseline and 7 below.
    EXPECT_EQ(measure(21, 0, " "), (box{0, -25, 16, 7}));
    EXPECT_EQ(measure(21, 0, "H"), (box{0, -25, 22, 7}));
    EXPECT_EQ(measure(21, 0, " H  "), (box{0, -25, 22 + 3 * 16, 7}));
    for (const char* text : {"x", "Tg|{}_", "\x80", ".", "  "}) {
        EXPECT_EQ(measure(12, 0, text).top, -14) << text;
        EXPECT_EQ(measure(12, 0, text).bottom, 4) << text;
    }
    EXPECT_EQ(measure(12, 0, "").right, 0);
    EXPECT_EQ(measure(12, 0, ""), (box{0, 0, 0, 0}));
    EXPECT_EQ(measure(0, 0, "Hello"), (box{0, 0, 0, 0}));
    EXPECT_EQ(measure(-21, 0, "H"), (box{-22, -7, 0, 25}));
    EXPECT_EQ(measure(21, 90, "H"), (box{-25, -22, 7, 0}));
    EXPECT_EQ(measure(21, 360 + 90, "H"), measure(21, 90, "H"));
    const box huge = measure(2000000000, 0, "HH", hairline);
    EXPECT_EQ(huge, (box{0, INT_MIN, INT_MAX, 666666667}));
}

TEST(Text, CapitalIsTheHeightInPixels) {
    // With the one-pixel pen the stems run exactly from the baseline to the cap
    // line; a wider pen reaches half its weight further each way.
    for (int height : {5, 12, 21, 50, 113}) {
        const point_set p = ink_of(300, 300, 10, 200, height, 0, "H", hairline);
        ASSERT_FALSE(p.empty());
        long long top = LLONG_MAX, bottom = LLONG_MIN;
        for (const auto& pt : p) {
            top = std::min(top, pt.second);
            bottom = std::max(bottom, pt.second);
        }
        EXPECT_EQ(top, 200 - height);
        EXPECT_EQ(bottom, 200);
    }
}

TEST(Text, NothingDrawnForEmptyTextOrZeroHeight) {
    EXPECT_TRUE(ink_of(50, 50, 10, 30, 12, 0, "").empty());
    EXPECT_TRUE(ink_of(50, 50, 10, 30, 0, 30, "Hello").empty());
}

TEST(Text, NegativeHeightTurnsTheTextHalfRound) {
    for (int angle : {0, 90, -90}) {
        EXPECT_EQ(ink_of(200, 200, 100, 100, -17, angle, "Tug 4?"),
                  ink_of(200, 200, 100, 100, 17, angle + 180, "Tug 4?"));
        EXPECT_EQ(measure(-17, angle, "Tug 4?"), measure(17, angle + 180, "Tug 4?"));
    }
    EXPECT_EQ(ink_of(200, 200, 100, 100, 15, 33 + 360, "Ab"), ink_of(200, 200, 100, 100, 15, 33, "Ab"));
}

TEST(Text, ControlCharactersDrawAnOpenBox) {
    const point_set mark = ink_of(60, 40, 5, 30, 21, 0, "\x81");
    ASSERT_FALSE(mark.empty());
    EXPECT_EQ(mark.count({15, 20}), 0u);  // open: its middle is empty
    for (const char* other : {"\x01", "\x1f", "\x7f", "\x9d", "\xc2\x80", "\xc2\x9f"}) {
        EXPECT_EQ(ink_of(60, 40, 5, 30, 21, 0, other), mark) << quoted(other);
        EXPECT_EQ(measure(21, 0, std::string("a") + other + "b"), measure(21, 0, "a\x81" "b"));
        EXPECT_EQ(ink_of(90, 40, 5, 30, 21, 0, std::string("a") + other + "b"),
                  ink_of(90, 40, 5, 30, 21, 0, "a\x81" "b"));
    }
}

TEST(Text, StrokesGoThroughTheProcedure) {
    std::mt19937 rng(37);
    std::uniform_int_distribution<int> size(-30, 90), xs(-100, 150), angles(0, 359);
    for (int n = 0; n < 200; ++n) {
        const std::string text = random_text(rng);
        const int height = size(rng), x = xs(rng), y = xs(rng), angle = angles(rng);
        canvas c(100, 80);
        recorded r;
        ppmd_text(c.px, 100, 80, 255, x, y, height, angle, text.c_str(), record_point, &r);
        EXPECT_EQ(r.outside, 0);
        EXPECT_EQ(point_set(r.points.begin(), r.points.end()), ink_of(100, 80, x, y, height, angle, text))
            << quoted(text);
        EXPECT_TRUE(c.marked().empty());
    }
}

TEST(Text, ExtremeSizesAnglesAndOrigins) {
    // Nothing may overflow or land outside the image, whatever the numbers.
    const int heights[] = {INT_MIN, -2000000000, -1, 1, 2000000000, INT_MAX};
    const int angles[] = {INT_MIN, -30, 0, 45, 90, 137, INT_MAX};
    const int origins[] = {INT_MIN, -1000000000, 0, 17, 1000000000, INT_MAX};
    for (int height : heights)
        for (int angle : angles)
            for (int x : origins)
                for (int y : origins) {
                    recorded r;
                    ppmd_text(nullptr, 64, 48, 255, x, y, height, angle, "Wide \x80 text!", record_point, &r);
                    ASSERT_EQ(r.outside, 0) << height << " " << angle << " " << x << " " << y;
                    const box b = measure(height, angle, "Wide \x80 text!");
                    ASSERT_TRUE(b.left <= b.right && b.top <= b.bottom) << b;
                }

    // A capital two billion pixels high: its left stem, placed on column 0,
    // crosses the whole image.
    recorded r;
    ppmd_text_styled(nullptr, 64, 48, 255, -380952381, 1000000000, 2000000000, 0, "H", &hairline,
                     record_point, &r);
    EXPECT_EQ(r.points.size(), 48u);
    for (const auto& [x, y] : r.points)
        EXPECT_EQ(x, 0);
}

// A rendering compared with the golden image in the fixtures, or written there.
void check_golden(const std::string& name, int cols, int rows, int x, int y, int angle) {
    const box b = measure(12, angle, "Label 42, gy?");
    ASSERT_TRUE(x + b.left >= 0 && x + b.right < cols && y + b.top >= 0 && y + b.bottom < rows)
        << "the whole text should be in the picture: " << b;
    canvas c(cols, rows);
    ppmd_text(c.px, cols, rows, 255, x, y, 12, angle, "Label 42, gy?", nullptr, &ink);
    test_image got = make_image(cols, rows, {0, 0, 0});
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < cols; ++col)
            got.at(col, row) = c.px[row][col];
    const std::string path = std::string(FIXTURE_DIR) + "/" + name;
    if (std::getenv("LUMARIX_UPDATE_GOLDEN") != nullptr) {
        write_file(path, to_p6(got));
        return;
    }
    const test_image want = parse_p6(read_file(path));
    if (!(got == want)) {
        const std::string actual = temp_path(".ppm");
        write_file(actual, to_p6(got));
        ADD_FAILURE() << name << " differs; this rendering is in " << actual;
    }
}

TEST(Text, GoldenImages) {
    check_golden("golden_text_0.ppm", 134, 24, 3, 17, 0);
    check_golden("golden_text_30.ppm", 120, 82, 9, 76, 30);
}

}  // namespace
