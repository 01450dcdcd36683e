// The pen options of the command: -weight, -outline and -antialias act on the
// labels that follow, abbreviate without taking over older abbreviations, refuse
// bad values, and the background box still holds every drawn pixel.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

using args = std::vector<std::string>;

const pixel grey{30, 60, 90};
const pixel red{255, 0, 0};

struct input_file {
    std::string path;
    explicit input_file(const test_image& image) {
        path = temp_path(".ppm");
        write_file(path, to_p6(image));
    }
    ~input_file() { std::remove(path.c_str()); }
};

std::string output(const args& a, const input_file& in) {
    args all = a;
    all.push_back(in.path);
    const run_result r = run_labelcmd(all);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

std::string describe(const args& a) {
    std::string s;
    for (const std::string& w : a)
        s += w + " ";
    return s;
}

TEST(Style, OptionsActOnTheLabelsThatFollow) {
    input_file in(make_image(220, 120, grey));
    const args label = {"-x", "5", "-y", "80", "-size", "50", "-text", "Hey"};
    auto then = [&](args a) {
        a.insert(a.end(), label.begin(), label.end());
        return a;
    };
    struct row {
        args a, b;
        bool same;
    };
    const std::vector<row> rows = {
        {then({"-weight", "1"}), then({}), true},
        {then({"-weight", "0"}), then({"-weight", "auto"}), true},
        {then({"-weight", "3"}), then({"-weight", "3", "-weight", "3"}), true},
        {then({"-w", "4"}), then({"-weight", "4"}), true},
        {then({"-o", "red"}), then({"-outline", "red"}), true},
        {then({"-anti", "on"}), then({"-antialias", "on"}), true},
        {then({"-an", "20"}), then({"-angle", "20"}), true},  // -an is still -angle
        {then({"-outline", "red", "-outline", "none"}), then({}), true},
        {then({"-antialias", "on", "-antialias", "off"}), then({}), true},
        {then({"-antialias", "ON"}), then({"-antialias", "on"}), true},  // any letter case
        {then({"-antialias", "On", "-antialias", "OFF"}), then({}), true},
        {{"-x", "5", "-y", "80", "-size", "50", "-text", "Hey", "-weight", "9", "-outline", "red",
          "-antialias", "on"},
         then({}), true},
        {then({"-weight", "auto"}), then({}), false},
        {then({"-weight", "7"}), then({}), false},
        {then({"-outline", "red"}), then({}), false},
        {then({"-antialias", "on"}), then({}), false},
    };
    for (const row& r : rows) {
        const bool same = output(r.a, in) == output(r.b, in);
        EXPECT_EQ(same, r.same) << describe(r.a) << (r.same ? "== " : "!= ") << describe(r.b);
    }
}

TEST(Style, WeightOneIsTheOnePixelLineOfBefore) {
    // Labels at sizes where the automatic pen is wider, drawn by default and
    // with -weight 1, against the image the command drew before it had a pen
    // to choose.
    input_file in(make_image(260, 200, {0, 0, 0}));
    const std::string want = read_file(std::string(FIXTURE_DIR) + "/golden_weight1.ppm");
    const args labels = {"-x", "8", "-y", "70", "-size", "60", "-text", "Wg&4",
                         "-x", "20", "-y", "190", "-angle", "30", "-size", "45", "-text", "Sly?",
                         "-angle", "-90", "-x", "205", "-y", "95", "-size", "33", "-text", "@Q"};
    args thin = {"-weight", "1"};
    thin.insert(thin.end(), labels.begin(), labels.end());
    EXPECT_TRUE(output(thin, in) == want);
    EXPECT_TRUE(output(labels, in) == want);
    args automatic = {"-weight", "auto"};
    automatic.insert(automatic.end(), labels.begin(), labels.end());
    EXPECT_FALSE(output(automatic, in) == want);  // the automatic pen is wider here
}

TEST(Style, BadValuesAreUsageErrors) {
    // The image comes on standard input, so that every argument is an option.
    const std::string image = to_p6(make_image(40, 30, grey));
    for (const args& a : std::vector<args>{
             {"-weight", "-1", "-text", "x"}, {"-weight", "thick"}, {"-weight", "Auto"},
             {"-antialias", "yes"},
             {"-antialias", "onn"}, {"-y", "-2", "-outline"}, {"-y", "-2", "-antialias"},
             {"-y", "-2", "-weight"},
             // A value is always taken, also when it looks like an option.
             {"-antialias", "-text", "x"}}) {
        const run_result r = run_labelcmd(a, image);
        EXPECT_EQ(r.status, 1) << describe(a);
        EXPECT_TRUE(r.out.empty()) << describe(a);
        // A line that says what was wrong, then the usage.
        EXPECT_EQ(r.err.rfind("labelcmd: -", 0), 0u) << describe(a) << r.err;
        EXPECT_NE(r.err.find("\nusage: labelcmd"), std::string::npos) << describe(a) << r.err;
    }
    const run_result r = run_labelcmd({"-outline", "no such colour", "-text", "x"}, image);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(r.err.rfind("labelcmd: ", 0), 0u) << r.err;
}

TEST(Style, BoxHoldsEveryDrawnPixel) {
    // The label alone, in colours the image lacks, must change only pixels that
    // the box, drawn in red with red text over it, turns red. At angle 0 the red
    // must also be a whole rectangle: nothing of the text sticks out of the box.
    input_file in(make_image(300, 260, grey));
    struct row {
        const char* angle;
        const char* size;
        args pen;
    };
    const std::vector<row> rows = {
        {"0", "60", {"-weight", "auto"}},
        {"0", "60", {"-weight", "auto", "-outline", "yellow"}},
        {"0", "45", {"-weight", "6", "-outline", "yellow", "-antialias", "on"}},
        {"0", "30", {"-weight", "1", "-outline", "yellow"}},
        {"0", "14", {"-antialias", "on"}},
        {"30", "50", {"-weight", "auto", "-outline", "yellow", "-antialias", "on"}},
        {"30", "50", {"-outline", "yellow"}},
        {"90", "40", {"-weight", "9"}},
        {"-135", "70", {"-weight", "auto", "-outline", "yellow"}},
    };
    for (const row& r : rows) {
        const args place = {"-x", "150", "-y", "130", "-angle", r.angle, "-size", r.size};
        args plain = place, boxed = place;
        plain.insert(plain.end(), r.pen.begin(), r.pen.end());
        plain.insert(plain.end(), {"-color", "blue", "-text", "Wj,(|"});
        for (const std::string& w : r.pen)
            boxed.push_back(w == "yellow" ? "red" : w);
        boxed.insert(boxed.end(), {"-background", "red", "-color", "red", "-text", "Wj,(|"});
        SCOPED_TRACE(describe(plain));
        const test_image drawn = parse_p6(output(plain, in));
        const test_image box = parse_p6(output(boxed, in));
        int changed = 0, reds = 0, x0 = 300, x1 = -1, y0 = 260, y1 = -1;
        for (int y = 0; y < 260; ++y)
            for (int x = 0; x < 300; ++x) {
                if (box.at(x, y) == red) {
                    ++reds;
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y);
                }
                if (!(drawn.at(x, y) == grey)) {
                    ++changed;
                    ASSERT_TRUE(box.at(x, y) == red) << "drawn outside the box at (" << x << ", " << y << ")";
                }
            }
        EXPECT_GT(changed, 0);
        if (std::string(r.angle) == "0") {
            EXPECT_EQ(reds, (x1 - x0 + 1) * (y1 - y0 + 1));
        }
    }
}

TEST(Style, SixteenBitImagesBlendAtSixteenBits) {
    input_file in(make_image(160, 80, {257 * 4, 257 * 100, 65535}, 65535));
    const test_image out = parse_p6(output({"-x", "4", "-y", "60", "-size", "40", "-color", "black",
                                            "-outline", "white", "-antialias", "on", "-text", "Ox"},
                                           in));
    ASSERT_EQ(out.maxval, 65535u);
    // The image holds only values an 8-bit image widens to; blends at 16 bits
    // give others.
    std::map<bool, int> fine;
    for (const pixel& p : out.px)
        ++fine[p.r % 257 != 0 || p.g % 257 != 0];
    EXPECT_GT(fine[true], 0);
}

}  // namespace
