// Captions as designers set them, through the command: options at their
// defaults change no pixel, a block's one box is the rectangle around its
// lines' boxes, a border is its width, rounded corners leave the text whole,
// a shadow lies under the text moved by its offset, and bad values are
// refused with the option's name.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

using args = std::vector<std::string>;

const pixel grey{100, 100, 100};

std::string describe(const args& a) {
    std::string s;
    for (const std::string& w : a)
        s += w + " ";
    return s;
}

test_image drawn(const args& a, const std::string& image) {
    const run_result r = run_labelcmd(a, image);
    EXPECT_EQ(r.status, 0) << describe(a) << r.err;
    return r.status == 0 ? parse_p6(r.out) : test_image{};
}

args with(args a, const args& more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

// The first line of standard error.
std::string first_error(const args& a) {
    const run_result r = run_labelcmd(a, to_p6(make_image(20, 20, grey)));
    EXPECT_NE(r.status, 0) << describe(a);
    return r.err.substr(0, r.err.find('\n'));
}

// The upright rectangle of the pixels that are not grey, edges inclusive.
struct extent {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool operator==(const extent&) const = default;
};

extent changed(const test_image& im) {
    extent e;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x)
            if (!(im.at(x, y) == grey)) {
                e.left = std::min(e.left, x), e.right = std::max(e.right, x);
                e.top = std::min(e.top, y), e.bottom = std::max(e.bottom, y);
            }
    return e;
}

}  // namespace

TEST(DesignedBox, OptionsAtTheirDefaultsChangeNothing) {
    const std::string image = to_p6(make_image(200, 140, grey));
    const std::vector<args> labels = {
        {"-background", "navy", "-padding", "3", "-x", "10", "-y", "40", "-text", "one\ntwo lines"},
        {"-background", "black@0.5", "-angle", "25", "-gravity", "south", "-wrap", "60", "-text", "a b c d e f g h"},
        {"-outline", "black", "-weight", "3", "-gravity", "center", "-text", "no box"},
    };
    for (const args& label : labels) {
        const test_image plain = drawn(label, image);
        for (const args& defaults : {args{"-radius", "0"}, args{"-border", "none"}, args{"-box", "line"},
                                     args{"-border", "red", "-border", "none", "-box", "block", "-box", "line"},
                                     args{"-letter-spacing", "0", "-line-spacing", "0"}}) {
            SCOPED_TRACE(describe(defaults) + describe(label));
            EXPECT_TRUE(drawn(with(defaults, label), image) == plain);
        }
    }
}

// Every pixel of the rectangle around the lines' boxes is the block's box
// (or the text over it), and nothing outside it changes: with line feeds at
// the pen, wrapped under a gravity, and a label file under a gravity.
TEST(DesignedBox, ABlocksOneBoxIsTheRectangleAroundItsLinesBoxes) {
    const std::string image = to_p6(make_image(220, 160, grey));
    const std::string lines = temp_path(".txt");
    write_file(lines, "first\nthe second line\n\nx\n");
    const std::vector<args> labels = {
        {"-x", "10", "-y", "30", "-text", "short\na longer line\nmid"},
        {"-gravity", "south", "-wrap", "90", "-text", "words of several widths wrap here"},
        {"-gravity", "northeast", "-padding", "4", "-file", lines},
        {"-gravity", "west", "-angle", "90", "-text", "up\nand up again"},
    };
    for (const args& label : labels)
        for (const char* background : {"navy", "black@0.5"}) {
            SCOPED_TRACE(describe(label) + background);
            const args boxed = {"-background", background, "-color", "white"};
            const test_image each = drawn(with(with(boxed, {"-box", "line"}), label), image);
            const test_image one = drawn(with(with(boxed, {"-box", "block"}), label), image);
            const extent around = changed(each);
            ASSERT_GE(around.right, around.left);
            EXPECT_EQ(changed(one), around);
            for (int y = around.top; y <= around.bottom; ++y)
                for (int x = around.left; x <= around.right; ++x)
                    ASSERT_FALSE(one.at(x, y) == grey) << x << "," << y;
        }
    std::remove(lines.c_str());
}

// A border of width w on the box's middle row and column: w pixels of it at
// each end, inside the box the -border none run draws; a rounded box keeps
// all of the square box's text and loses its corner pixels.
TEST(DesignedBox, BorderWidthAndRoundCorners) {
    const std::string image = to_p6(make_image(200, 100, grey));
    const args label = {"-background", "navy", "-color", "white", "-padding", "9", "-x", "30", "-y", "50",
                        "-text", "Border"};
    const test_image square = drawn(label, image);
    const extent box = changed(square);
    const pixel red{255, 0, 0}, navy{0, 0, 128};
    for (int width : {1, 2, 5}) {
        SCOPED_TRACE(width);
        const args border = {"-border", "rgb(255,0,0)," + std::to_string(width)};
        const test_image framed = drawn(with(border, label), image);
        EXPECT_EQ(changed(framed), box);
        const int mid_y = (box.top + box.bottom) / 2, mid_x = (box.left + box.right) / 2;
        for (int k = 0; k < width + 1; ++k) {
            const pixel want = k < width ? red : navy;
            EXPECT_TRUE(framed.at(box.left + k, mid_y) == want) << k;
            EXPECT_TRUE(framed.at(box.right - k, mid_y) == want) << k;
            EXPECT_TRUE(framed.at(mid_x, box.top + k) == want) << k;
            EXPECT_TRUE(framed.at(mid_x, box.bottom - k) == want) << k;
        }
    }
    // "-border red" is one pixel wide; under -antialias the straight edges stay exact.
    EXPECT_TRUE(drawn(with({"-border", "red"}, label), image) == drawn(with({"-border", "red,1"}, label), image));
    for (const char* antialias : {"off", "on"}) {
        const test_image round = drawn(with({"-radius", "6", "-antialias", antialias}, label), image);
        const test_image sharp = drawn(with({"-antialias", antialias}, label), image);
        EXPECT_EQ(changed(round), box);
        for (const auto& [x, y] : {std::pair{box.left, box.top}, std::pair{box.right, box.top},
                                  std::pair{box.left, box.bottom}, std::pair{box.right, box.bottom}})
            EXPECT_TRUE(round.at(x, y) == grey) << x << "," << y;
        int differ = 0;
        for (std::size_t i = 0; i < round.px.size(); ++i)
            differ += !(round.px[i] == sharp.px[i]);
        EXPECT_GT(differ, 4);
        EXPECT_LT(differ, 4 * 6 * 6);  // the four corners' squares at most
    }
    // A border with no background frames the text alone.
    const test_image frame_only = drawn({"-border", "red,2", "-padding", "9", "-x", "30", "-y", "50", "-text", "B"},
                                        image);
    EXPECT_TRUE(frame_only.at(changed(frame_only).left + 1, 50) == red);
}

// The boxes -measure prints, one a label line: left, top, right, bottom.
std::vector<extent> measured(const args& a, int width = 400, int height = 300) {
    const run_result r = run_labelcmd(with({"-measure", "on"}, a), to_p6(make_image(width, height, grey)));
    EXPECT_EQ(r.status, 0) << describe(a) << r.err;
    std::vector<extent> boxes;
    std::size_t at = 0;
    for (std::size_t end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
        extent e;
        unsigned long long image, label;
        if (std::sscanf(r.out.c_str() + at, "%llu %llu %d %d %d %d", &image, &label, &e.left, &e.top, &e.right,
                        &e.bottom) == 6)
            boxes.push_back(e);
    }
    return boxes;
}

// -letter-spacing widens a label by the spacing once per character after the
// first, in either font, and the box follows wrapped and anchored lines;
// -line-spacing adds to the step between lines, inside a block and to the
// pen's move after a label; both are shares of the image under -units percent.
TEST(Spacing, LettersAndLines) {
    for (const char* font : {"builtin", "DejaVu Sans"})
        for (const char* spacing : {"6", "-1"}) {
            SCOPED_TRACE(std::string(font) + " " + spacing);
            const args label = {"-font", font, "-size", "20", "-x", "10", "-y", "40", "-text", "Spaced"};
            const std::vector<extent> a = measured(label), b = measured(with({"-letter-spacing", spacing}, label));
            ASSERT_EQ(a.size(), 1u);
            ASSERT_EQ(b.size(), 1u);
            EXPECT_EQ(b[0].right - a[0].right, 5 * std::stoi(spacing));
            EXPECT_EQ(b[0].left, a[0].left);
        }
    // Under a gravity the spaced line is anchored whole: its right edge stays at the inset.
    const std::vector<extent> east = measured({"-letter-spacing", "9", "-gravity", "east", "-text", "right"});
    ASSERT_EQ(east.size(), 1u);
    EXPECT_EQ(east[0].right, 399);
    // Wrapping measures the spaced words: 8 columns more per letter break the
    // line where the plain text fits.
    EXPECT_EQ(measured({"-wrap", "150", "-text", "one two three"}).size(), 1u);
    EXPECT_EQ(measured({"-letter-spacing", "8", "-wrap", "150", "-text", "one two three"}).size(), 2u);

    const auto tops = [](const std::vector<extent>& boxes) {
        std::vector<int> t;
        for (const extent& e : boxes)
            t.push_back(e.top);
        return t;
    };
    const args lines = {"-size", "12", "-text", "a\nb", "-text", "c"};
    const std::vector<int> plain = tops(measured(lines)), loose = tops(measured(with({"-line-spacing", "7"}, lines)));
    ASSERT_EQ(plain.size(), 3u);
    ASSERT_EQ(loose.size(), 3u);
    EXPECT_EQ(loose[1] - loose[0], plain[1] - plain[0] + 7);
    EXPECT_EQ(loose[2] - loose[1], plain[2] - plain[1] + 7);
    const std::vector<int> block = tops(measured({"-line-spacing", "-3", "-gravity", "north", "-text", "a\nb\nc"}));
    const std::vector<int> tight = tops(measured({"-gravity", "north", "-text", "a\nb\nc"}));
    ASSERT_EQ(block.size(), 3u);
    EXPECT_EQ(block[2] - block[0], tight[2] - tight[0] - 6);
    // 2% of 400 columns is 8 pixels; 5% of 300 rows is 15.
    EXPECT_EQ(measured({"-units", "percent", "-letter-spacing", "2", "-x", "0", "-y", "20", "-text", "ab"}),
              measured({"-letter-spacing", "8", "-x", "0", "-y", "60", "-text", "ab"}));
    EXPECT_EQ(measured({"-units", "percent", "-line-spacing", "5", "-units", "pixels", "-text", "a\nb"}),
              measured({"-line-spacing", "15", "-text", "a\nb"}));
}

// -align: the lines of a label stand left, centred or right in its widest
// line, at the pen or anchored, and "gravity" is the default.
TEST(Spacing, AlignedLines) {
    const args lines = {"-text", "short\na much longer line\nmid"};
    for (const args& where : {args{"-x", "40", "-y", "50"}, args{"-gravity", "south"}, args{"-gravity", "east"}}) {
        SCOPED_TRACE(describe(where));
        EXPECT_EQ(measured(with(with({"-align", "gravity"}, where), lines)), measured(with(where, lines)));
        const std::vector<extent> left = measured(with(with({"-align", "left"}, where), lines));
        const std::vector<extent> centre = measured(with(with({"-align", "centre"}, where), lines));
        const std::vector<extent> right = measured(with(with({"-align", "right"}, where), lines));
        ASSERT_EQ(left.size(), 3u);
        ASSERT_EQ(centre.size(), 3u);
        ASSERT_EQ(right.size(), 3u);
        for (int i : {0, 2}) {
            EXPECT_EQ(left[i].left, left[1].left);
            EXPECT_EQ(right[i].right, right[1].right);
            EXPECT_LE(std::abs((centre[i].left + centre[i].right) - (centre[1].left + centre[1].right)), 1);
        }
    }
    EXPECT_EQ(first_error({"-align", "middle", "-text", "x"}),
              "labelcmd: -align: 'middle' is none of left, center, right, justify, gravity");
}

TEST(DesignedBox, RefusesBadValues) {
    struct row {
        args a;
        const char* error;
    };
    const std::vector<row> rows = {
        {{"-box", "lines", "-text", "x"}, "labelcmd: -box: 'lines' is neither line nor block"},
        {{"-radius", "-3", "-text", "x"}, "labelcmd: -radius: '-3' is below 0"},
        {{"-border", "red,-1", "-text", "x"}, "labelcmd: -border: '-1' is below 0"},
        {{"-border", "red,two", "-text", "x"}, "labelcmd: -border: 'two' is not a number"},
        {{"-letter-spacing", "wide", "-text", "x"}, "labelcmd: -letter-spacing: 'wide' is not a number"},
        {{"-line-spacing", "x1", "-text", "x"}, "labelcmd: -line-spacing: 'x1' is not a number"},
    };
    for (const row& r : rows)
        EXPECT_EQ(first_error(r.a), r.error) << describe(r.a);
    EXPECT_NE(first_error({"-border", "nocolour,2", "-text", "x"}).find("nocolour"), std::string::npos);
}

// -shadow: "none" and the defaults written out change nothing; the text lies
// over its shadow, which is the text moved by the offset; bad values are
// refused with the option's name.
TEST(Shadow, UnderTheTextMovedByItsOffset) {
    const std::string image = to_p6(make_image(200, 100, grey));
    const args label = {"-x", "20", "-y", "50", "-size", "24", "-weight", "3", "-outline", "navy", "-text", "Shade"};
    const test_image plain = drawn(label, image);
    EXPECT_TRUE(drawn(with({"-shadow", "black", "-shadow", "none"}, label), image) == plain);
    const test_image shaded = drawn(with({"-shadow", "black"}, label), image);
    EXPECT_TRUE(drawn(with({"-shadow", "black,2,2,0"}, label), image) == shaded);
    const pixel red{255, 0, 0};
    for (auto [dx, dy] : {std::pair{2, 2}, std::pair{-4, 3}, std::pair{5, 0}}) {
        SCOPED_TRACE(testing::Message() << dx << "," << dy);
        const test_image shadow_only =
            drawn(with({"-shadow", "red," + std::to_string(dx) + "," + std::to_string(dy), "-color", "grey@0",
                        "-outline", "none", "-weight", "1"},
                       {"-x", "20", "-y", "50", "-size", "24", "-text", "Shade"}),
                  image);
        const test_image text_only = drawn({"-color", "red", "-x", "20", "-y", "50", "-size", "24", "-text", "Shade"},
                                           image);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) {
                const bool source = x - dx >= 0 && x - dx < 200 && y - dy >= 0 && y - dy < 100 &&
                                    text_only.at(x - dx, y - dy) == red;
                ASSERT_EQ(shadow_only.at(x, y) == red, source) << x << "," << y;
            }
    }
    // The text and its halo lie over the shadow.
    for (std::size_t i = 0; i < plain.px.size(); ++i) {
        if (!(plain.px[i] == grey)) {
            ASSERT_TRUE(shaded.px[i] == plain.px[i]) << i;
        }
    }
    EXPECT_EQ(first_error({"-shadow", "black,3", "-text", "x"}),
              "labelcmd: -shadow: 'black,3' gives an x offset without a y offset");
    EXPECT_EQ(first_error({"-shadow", "black,1,1,-2", "-text", "x"}), "labelcmd: -shadow: blur '-2' is below 0");
    EXPECT_EQ(first_error({"-shadow", "black,a,1", "-text", "x"}), "labelcmd: -shadow: 'a,1' is not a number");
}

namespace {

// -emoji through the command: with the built-in font, text draws its box as
// the default does, none draws the text as if the emoji were not there
// (flags, keycaps and ZWJ sequences as one), and a bad value is refused.
TEST(Emoji, CommandModes) {
    const std::string image = to_p6(make_image(220, 60, grey));
    const std::string emoji = "\xF0\x9F\x98\x80\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7" "1\xEF\xB8\x8F\xE2\x83\xA3"
                              "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA7";
    const args base = {"-size", "20", "-x", "5", "-y", "40", "-outline", "black"};
    const test_image plain = drawn(with(base, {"-text", "Ab" + emoji + "c"}), image);
    EXPECT_TRUE(drawn(with(base, {"-emoji", "text", "-text", "Ab" + emoji + "c"}), image) == plain);
    EXPECT_TRUE(drawn(with(base, {"-emoji", "none", "-text", "Ab" + emoji + "c"}), image) ==
                drawn(with(base, {"-text", "Abc"}), image));
    EXPECT_FALSE(drawn(with(base, {"-text", "Abc"}), image) == plain);
    EXPECT_EQ(first_error({"-emoji", "grey", "-text", "x"}), "labelcmd: -emoji: 'grey' is none of colour, text, none");
}

}  // namespace
