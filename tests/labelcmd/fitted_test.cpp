// Fitted and justified captions through the command. -fit: the label's box
// (wrapped, padded, with its pen, turned) fits the limits at the size chosen
// and not one size larger, in either font and at any angle, the same on every
// run, in pixels or shares of the image; nothing fitting is an error.
// -align justify: a block's broken lines span its widest line, the last line
// of a paragraph and a one-word line stand left.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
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

args with(args a, const args& more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

struct extent {
    long long left = 1LL << 40, top = 1LL << 40, right = -(1LL << 40), bottom = -(1LL << 40);
    bool operator==(const extent&) const = default;
    long long width() const { return right - left + 1; }
    long long height() const { return bottom - top + 1; }
    void add(const extent& e) {
        left = std::min(left, e.left), top = std::min(top, e.top);
        right = std::max(right, e.right), bottom = std::max(bottom, e.bottom);
    }
};

// The boxes -measure prints, with their texts, in a 400 by 300 image.
struct measured_line {
    extent box;
    std::string text;
};

std::vector<measured_line> measure(const args& a) {
    const run_result r = run_labelcmd(with({"-measure", "on"}, a), to_p6(make_image(400, 300, grey)));
    EXPECT_EQ(r.status, 0) << describe(a) << r.err;
    std::vector<measured_line> lines;
    std::size_t at = 0;
    for (std::size_t end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
        measured_line l;
        unsigned long long image, label;
        int used = 0;
        if (std::sscanf(r.out.c_str() + at, "%llu %llu %lld %lld %lld %lld %n", &image, &label, &l.box.left,
                        &l.box.top, &l.box.right, &l.box.bottom, &used) == 6) {
            l.text = r.out.substr(at + used, end - at - used);
            lines.push_back(l);
        }
    }
    return lines;
}

// The boxes of one label, and of the same label at each size from 1 to
// `largest` (a one-pixel "@" label after each one parts them).
std::vector<std::vector<extent>> at_every_size(const args& where, const args& label, int largest) {
    args a = where;
    for (int size = 1; size <= largest; ++size)
        a = with(a, with(with({"-x", "0", "-y", "150", "-size", std::to_string(size)}, label),
                         {"-size", "1", "-text", "@"}));
    std::vector<std::vector<extent>> sizes(1);
    for (const measured_line& l : measure(a)) {
        if (l.text == "@")
            sizes.emplace_back();
        else
            sizes.back().push_back(l.box);
    }
    sizes.pop_back();
    return sizes;
}

std::vector<extent> boxes(const std::vector<measured_line>& lines) {
    std::vector<extent> b;
    for (const measured_line& l : lines)
        b.push_back(l.box);
    return b;
}

extent all_of(const std::vector<extent>& b) {
    extent e;
    for (const extent& x : b)
        e.add(x);
    return e;
}

// The first line of standard error, and the status.
std::pair<int, std::string> failure(const args& a) {
    const run_result r = run_labelcmd(a, to_p6(make_image(40, 30, grey)));
    return {r.status, r.err.substr(0, r.err.find('\n'))};
}

}  // namespace

// Boxes x texts x fonts x angles: the fitted label's boxes are the label's at
// some size (index 0 is size 1), they fit, and at the next size they do not.
static void fits_and_one_size_larger_does_not(const char* font) {
    struct limits {
        int width, height;
    };
    const limits boxes_to_fit[] = {{200, 40}, {120, 90}, {60, 200}};
    const std::vector<args> labels = {
        {"-text", "Title"},
        {"-padding", "4", "-outline", "black", "-weight", "3", "-text", "Padded 42"},
        {"-wrap", "90", "-text", "a caption wrapped into lines"},
        {"-box", "block", "-text", "two\nlines, one box"},
    };
    for (const char* angle : {"0", "30"})
        for (std::size_t k = 0; k < labels.size(); ++k)
            for (const limits& l : boxes_to_fit) {
                // Every other label is anchored in the image's centre.
                const args& label = labels[k];
                const args where = {"-font", font, "-angle", angle, "-gravity", k % 2 ? "center" : "none"};
                const std::string fit = std::to_string(l.width) + "x" + std::to_string(l.height);
                const args fitted = with(with(where, {"-x", "0", "-y", "150", "-fit", fit}), label);
                SCOPED_TRACE(describe(fitted));
                const std::vector<extent> got = boxes(measure(fitted));
                ASSERT_FALSE(got.empty());
                EXPECT_LE(all_of(got).width(), l.width);
                EXPECT_LE(all_of(got).height(), l.height);
                if (k == 2) {
                    EXPECT_EQ(boxes(measure(fitted)), got);  // the same on every run
                }
                // "-box block" is measured around the block, which
                // -measure does not print: its lines only.
                if (label[1] == "block")
                    continue;
                // A line's box is at least its size tall level, and
                // turned by 30 degrees still cos 30 of it: no size
                // past the shortest line's height / 0.86 is its size.
                long long shortest = l.height;
                for (const extent& e : got)
                    shortest = std::min(shortest, e.height());
                const auto sizes = at_every_size(where, label, static_cast<int>(shortest * 117 / 100 + 2));
                const auto same = std::find(sizes.begin(), sizes.end(), got);
                ASSERT_NE(same, sizes.end());
                ASSERT_NE(same + 1, sizes.end());
                const extent larger = all_of(*(same + 1));
                EXPECT_TRUE(larger.width() > l.width || larger.height() > l.height)
                    << "size " << (same - sizes.begin() + 1);
            }
}

TEST(Fit, TheBoxFitsAndOneSizeLargerDoesNotStrokeFont) { fits_and_one_size_larger_does_not("builtin"); }
TEST(Fit, TheBoxFitsAndOneSizeLargerDoesNotOutlineFont) { fits_and_one_size_larger_does_not("DejaVu Sans"); }

// Shares of the image, "none", a text of each frame, and what is refused.
TEST(Fit, UnitsNoneFramesAndErrors) {
    const args label = {"-text", "Shares"};
    EXPECT_EQ(boxes(measure(with({"-units", "percent", "-fit", "50x10"}, label))),
              boxes(measure(with({"-fit", "200x30"}, label))));
    EXPECT_EQ(boxes(measure(with({"-fit", "200x30", "-fit", "none", "-size", "17"}, label))),
              boxes(measure(with({"-size", "17"}, label))));
    EXPECT_EQ(boxes(measure({"-fit", "150x60", "-frametext", "frame %n"})),
              boxes(measure({"-fit", "150x60", "-text", "frame 0"})));
    // The pen moves on by the fitted size's line, not by -size's.
    const auto after = measure({"-fit", "300x100", "-text", "Big", "-fit", "none", "-text", "x"});
    ASSERT_EQ(after.size(), 2u);
    EXPECT_GT(after[1].box.top - after[0].box.top, 100);

    struct row {
        args a;
        const char* error;
    };
    const std::vector<row> rows = {
        {{"-fit", "10", "-text", "x"}, "labelcmd: -fit: '10' is not <width>x<height> or none"},
        {{"-fit", "x10", "-text", "x"}, "labelcmd: -fit: 'x10' is not <width>x<height> or none"},
        {{"-fit", "0x10", "-text", "x"}, "labelcmd: -fit: '0x10' leaves no room: width and height must be above 0"},
        {{"-fit", "ax3", "-text", "x"}, "labelcmd: -fit: 'a' is not a number"},
        {{"-fit", "3x-3", "-text", "x"}, "labelcmd: -fit: '-3' is below 0"},
    };
    for (const row& r : rows)
        EXPECT_EQ(failure(r.a).second, r.error) << describe(r.a);
    // Nothing fits even at size 1: a clear error, no image.
    const auto none = failure({"-padding", "5", "-fit", "8x8", "-text", "x"});
    EXPECT_EQ(none.first, 1);
    EXPECT_EQ(none.second, "labelcmd: -fit: nothing fits 8x8: at size 1 the box is 12x12");
}

namespace {

// The columns of ink (pixels that are not grey) in the rows of each box.
struct columns {
    int left = 1 << 30, right = -1;
};

std::vector<columns> ink_by_line(const test_image& im, const std::vector<extent>& lines) {
    std::vector<columns> ink(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        for (long long y = std::max(0LL, lines[i].top); y <= std::min<long long>(im.height - 1, lines[i].bottom); ++y)
            for (int x = 0; x < im.width; ++x)
                if (!(im.at(x, static_cast<int>(y)) == grey)) {
                    ink[i].left = std::min(ink[i].left, x);
                    ink[i].right = std::max(ink[i].right, x);
                }
    return ink;
}

// Whether two images agree on every pixel in the rows of a box.
bool same_rows(const test_image& a, const test_image& b, const extent& rows) {
    for (long long y = std::max(0LL, rows.top); y <= std::min<long long>(a.height - 1, rows.bottom); ++y)
        for (int x = 0; x < a.width; ++x)
            if (!(a.at(x, static_cast<int>(y)) == b.at(x, static_cast<int>(y))))
                return false;
    return true;
}

test_image drawn(const args& a) {
    const run_result r = run_labelcmd(a, to_p6(make_image(400, 300, grey)));
    EXPECT_EQ(r.status, 0) << describe(a) << r.err;
    return r.status == 0 ? parse_p6(r.out) : test_image{};
}

}  // namespace

// A wrapped paragraph, a one-word line, and a second paragraph: the broken
// lines' ink spans the widest line's within a pixel at either edge, their
// boxes exactly; a paragraph's last line and a line of one word are the
// left-aligned lines' own pixels.
TEST(Justify, BrokenLinesSpanTheWidestLine) {
    const std::string text =
        "Incomprehensibilities Characteristically the quick brown fox jumps over the lazy dog and runs "
        "far into the woods x y\nA second paragraph ends here";
    for (const char* font : {"builtin", "DejaVu Sans"})
        for (const args& where : {args{"-x", "10", "-y", "30"}, args{"-gravity", "east"}}) {
            const args label = with(with({"-font", font, "-size", "13", "-line-spacing", "9", "-wrap", "260"}, where),
                                    {"-text", text});
            SCOPED_TRACE(describe(label));
            const args left = with({"-align", "left"}, label), justified = with({"-align", "justify"}, label);
            const std::vector<measured_line> plain = measure(left), lines = measure(justified);
            ASSERT_EQ(plain.size(), lines.size());
            ASSERT_GE(lines.size(), 5u);
            std::size_t widest = 0;
            for (std::size_t i = 0; i < plain.size(); ++i)
                if (plain[i].box.width() > plain[widest].box.width())
                    widest = i;
            const test_image a = drawn(left), b = drawn(justified);
            const std::vector<columns> ink = ink_by_line(b, boxes(lines));
            for (std::size_t i = 0; i < lines.size(); ++i) {
                SCOPED_TRACE(lines[i].text);
                EXPECT_EQ(lines[i].box.top, plain[i].box.top);
                EXPECT_EQ(lines[i].box.left, plain[widest].box.left);
                const bool paragraph_end = i + 1 == lines.size() || lines[i].text.ends_with("x y");
                const bool one_word = lines[i].text.find(' ') == std::string::npos;
                if (paragraph_end || one_word) {
                    EXPECT_EQ(lines[i].box, plain[i].box);
                    EXPECT_TRUE(same_rows(a, b, lines[i].box));
                    continue;
                }
                EXPECT_EQ(lines[i].box.right, plain[widest].box.right);
                EXPECT_LE(std::abs(ink[i].left - ink[widest].left), 1);
                EXPECT_LE(std::abs(ink[i].right - ink[widest].right), 1);
            }
        }
    EXPECT_EQ(failure({"-align", "full", "-text", "x"}).second,
              "labelcmd: -align: 'full' is none of left, center, right, justify, gravity");
}
