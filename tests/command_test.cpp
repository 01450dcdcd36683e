// The command through the built binary: input choice, options, usage errors,
// label placement, the background box and the line advance.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <cstdio>
#include <string>
#include <vector>

#include "ppmd.h"
#include "testutil.h"

namespace {

const pixel grey{30, 60, 90};
const pixel red{255, 0, 0};

// A plain image in a temp file, and its bytes.
struct input_file {
    test_image image;
    std::string bytes;
    std::string path;
    explicit input_file(int width = 200, int height = 120) {
        image = make_image(width, height, grey);
        bytes = to_p6(image);
        path = temp_path(".ppm");
        write_file(path, bytes);
    }
    ~input_file() { std::remove(path.c_str()); }
};

std::vector<std::string> with(std::vector<std::string> args, const std::string& last) {
    args.push_back(last);
    return args;
}

void expect_usage_error(const run_result& r) {
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(r.err.rfind("usage: labelcmd [-x <x>]", 0), 0u) << r.err;
}

TEST(Command, UsageTextIsExact) {
    input_file in;
    const run_result u = run_labelcmd({"-x", "1", "-u", "-y", "2"}, in.bytes);
    EXPECT_EQ(u.err,
              "usage: labelcmd [-x <x>] [-y <y>] [-size <size>] [-angle <degrees>]\n"
              "        [-colo[u]r <colourspec>] [-background transparent|<colourspec>]\n"
              "        [-text \"<text string>\"] [-file <filename>]\n"
              "        [ppmfile]\n");
    EXPECT_EQ(u.status, 1);
    EXPECT_TRUE(u.out.empty());
}

TEST(Command, NoOptionsGivesTheInputBackAsP6) {
    input_file in;
    EXPECT_TRUE(run_labelcmd({}, in.bytes).out == in.bytes);                   // standard input
    EXPECT_TRUE(run_labelcmd({in.path}).out == in.bytes);                      // a file
    EXPECT_TRUE(run_labelcmd({"-"}, in.bytes).out == in.bytes);                // "-" is standard input
    EXPECT_TRUE(run_labelcmd({"-x", "5", "-"}, in.bytes).out == in.bytes);     // "-" as the last name
    // A plain PGM comes back as binary PPM.
    const run_result r = run_labelcmd({}, "P2\n2 1\n255\n0 255\n");
    EXPECT_EQ(r.out, std::string("P6\n2 1\n255\n\0\0\0\xff\xff\xff", 17));
}

// Which argument is the input: the rule that the last argument is a file name
// unless the one before it is an option waiting for a value.
TEST(Command, InputChoice) {
    input_file in;
    const std::string label_at_10 = run_labelcmd({"-x", "10", "-text", "A", in.path}).out;
    ASSERT_FALSE(label_at_10.empty());

    struct row {
        std::vector<std::string> args;
        bool image_on_stdin;
        int status;
        const char* err_start;
    };
    const std::vector<row> rows = {
        {{"-u"}, true, 1, "labelcmd: -u: "},               // a lone argument is a file name
        {{"-x", "10", in.path}, false, 0, ""},             // value, then the file
        {{"-angle", "-30", in.path}, true, 1, "usage: "},  // stdin; the name is left over
        {{"-x", "-5", "-text"}, true, 1, "usage: "},       // "-text" lacks its value
        {{"-text", "-text"}, true, 0, ""},                 // the label reads "-text"
        {{"-", "-x"}, true, 1, "usage: "},                 // a lone "-" ends the options
        {{"-x", "3", "stray", in.path}, false, 1, "usage: "},
        {{in.path + ".missing"}, true, 1, "labelcmd: "},
    };
    for (const row& r : rows) {
        const run_result got = run_labelcmd(r.args, r.image_on_stdin ? in.bytes : "");
        std::string joined;
        for (const auto& a : r.args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        EXPECT_EQ(got.status, r.status);
        EXPECT_EQ(got.err.rfind(r.err_start, 0), 0u) << got.err;
        if (r.status == 0)
            EXPECT_EQ(parse_p6(got.out).width, in.image.width);
        else
            EXPECT_TRUE(got.out.empty());
    }
    // "-text -text" draws the word "-text": something changed.
    EXPECT_NE(run_labelcmd({"-text", "-text"}, in.bytes).out, in.bytes);
}

TEST(Command, UsageErrors) {
    input_file in;
    const std::vector<std::vector<std::string>> cases = {
        {"-nosuch", "1", in.path},   {"-z", "-y", "1"},        {"-x", in.path},
        {"-x", "abc", in.path},      {"-size", "", in.path},   {"-angle", "+", in.path},
        {"--", in.path},             {"-x", "1", "leftover", in.path},
        {"-u", "-x", "1"},           {"-x", "1", "-u", in.path},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.front());
        expect_usage_error(run_labelcmd(args, in.bytes));
    }
}

// Options act left to right; abbreviations and "--" name the same options.
TEST(Command, OptionSpellingsAndOrder) {
    input_file in;
    const std::string reference =
        run_labelcmd({"-size", "20", "-color", "red", "-text", "Hi", in.path}).out;
    ASSERT_NE(reference, in.bytes);
    const std::vector<std::vector<std::string>> same = {
        {"-s", "20", "-c", "red", "-t", "Hi"},
        {"--size", "20", "-colour", "red", "--text", "Hi"},
        {"-size", " +20px", "-co", "red", "-te", "Hi"},           // what "%d" accepts
        {"-size", "20", "-color", "red", "-text", "Hi", "-size", "10", "-color", "black"},
    };
    for (const auto& args : same)
        EXPECT_TRUE(run_labelcmd(with(args, in.path)).out == reference) << args[0] << " " << args[1];
    EXPECT_NE(run_labelcmd({"-size", "10", "-color", "red", "-text", "Hi", in.path}).out, reference);
}

TEST(Command, BackgroundTransparentAndColours) {
    input_file in;
    const std::string plain = run_labelcmd({"-text", "Hi", in.path}).out;
    const std::string boxed = run_labelcmd({"-background", "red", "-text", "Hi", in.path}).out;
    EXPECT_NE(plain, boxed);
    EXPECT_TRUE(run_labelcmd({"-background", "red", "-background", "transparent", "-text", "Hi",
                              in.path}).out == plain);
    // Case matters: "Transparent" is a colour spec, and not a known one.
    const run_result r = run_labelcmd({"-background", "Transparent", "-text", "Hi", in.path});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(r.err.rfind("labelcmd: unknown colour 'Transparent'", 0), 0u) << r.err;
    // A bad colour after the last label still ends the run.
    EXPECT_EQ(run_labelcmd({"-text", "Hi", "-color", "nosuchcolour", in.path}).status, 1);
}

// Default y is half the height, rounded down; default x is 0.
TEST(Command, DefaultPen) {
    for (int height : {1, 5, 120}) {
        input_file in(60, height);
        EXPECT_TRUE(run_labelcmd({"-text", "W", in.path}).out ==
                    run_labelcmd({"-x", "0", "-y", std::to_string(height / 2), "-text", "W", in.path})
                        .out)
            << height;
    }
}

// An empty label only moves the pen: a label after it lands where the advanced
// pen is, whatever the font looks like.
TEST(Command, LineAdvance) {
    struct row {
        int angle, size, dx, dy;
    };
    const std::vector<row> rows = {
        {0, 12, 0, 20},   {0, 10, 0, 17},    {0, 8, 0, 13},     {0, 2, 0, 3},
        {0, 20, 0, 34},   {90, 12, 21, 0},   {180, 12, 0, -21}, {270, 12, -20, 0},
        {-90, 12, -20, 0}, {45, 12, 15, 14}, {30, 12, 11, 17},  {150, 12, 10, -18},
        {120, 12, 18, -10}, {300, 12, -17, 10}, {-60, 12, -17, 10}, {0, 0, 0, 0},
    };
    input_file in(300, 300);
    for (const row& r : rows) {
        SCOPED_TRACE("angle " + std::to_string(r.angle) + " size " + std::to_string(r.size));
        const std::string a = std::to_string(r.angle), s = std::to_string(r.size);
        const std::string stacked =
            run_labelcmd({"-x", "150", "-y", "150", "-angle", a, "-size", s, "-background", "red",
                          "-text", "", "-text", "Mg", in.path})
                .out;
        const std::string placed =
            run_labelcmd({"-x", std::to_string(150 + r.dx), "-y", std::to_string(150 + r.dy),
                          "-angle", a, "-size", s, "-background", "red", "-text", "Mg", in.path})
                .out;
        ASSERT_FALSE(stacked.empty());
        EXPECT_TRUE(stacked == placed);
    }
}

// The pixels the box filled: where the background colour stands when the text
// is drawn in that colour too.
std::vector<std::pair<int, int>> box_pixels(const std::vector<std::string>& args,
                                            const input_file& in) {
    const test_image out = parse_p6(run_labelcmd(with(args, in.path)).out);
    std::vector<std::pair<int, int>> filled;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            if (out.at(x, y) == red)
                filled.emplace_back(x, y);
    return filled;
}

int rnd(double v) { return static_cast<int>(v + 0.5); }

TEST(Command, BoxAtAngleZeroCoversTheMeasuredBox) {
    input_file in(300, 200);
    int l, t, r, b;
    ppmd_text_box(20, 0, "Hello", &l, &t, &r, &b);
    ASSERT_EQ(l, 0);
    const auto filled = box_pixels({"-x", "40", "-y", "100", "-size", "20", "-background", "red",
                                    "-color", "red", "-text", "Hello"},
                                   in);
    ASSERT_EQ(filled.size(), static_cast<size_t>((r + 1) * (b - t + 1)));
    EXPECT_EQ(filled.front(), std::make_pair(40, 100 + t));
    EXPECT_EQ(filled.back(), std::make_pair(40 + r, 100 + b));
}

// At other angles the box's corners stand where the rounded geometry puts them,
// and nothing is filled outside their bounding box.
TEST(Command, TurnedBoxCorners) {
    input_file in(300, 300);
    for (int angle : {30, 90}) {
        SCOPED_TRACE(angle);
        int l, t, r, b;
        ppmd_text_box(16, 0, "Box", &l, &t, &r, &b);
        const double th = angle * std::numbers::pi / 180.0, s = std::sin(th), c = std::cos(th);
        const double h = b - t;
        const int x1 = rnd((l * c + 150) + b * s), y1 = rnd((b * c + 150) - l * s);
        const int xs[4] = {x1, rnd(x1 - s * h), rnd((c * r + x1) - s * h), rnd(c * r + x1)};
        const int ys[4] = {y1, rnd(y1 - c * h), rnd(y1 - (c * h + s * r)), rnd(y1 - s * r)};
        const auto filled = box_pixels({"-x", "150", "-y", "150", "-angle", std::to_string(angle),
                                        "-size", "16", "-background", "red", "-color", "red",
                                        "-text", "Box"},
                                       in);
        for (int i = 0; i < 4; ++i)
            EXPECT_NE(std::find(filled.begin(), filled.end(), std::make_pair(xs[i], ys[i])),
                      filled.end())
                << "corner " << i + 1;
        for (const auto& [x, y] : filled) {
            EXPECT_GE(x, *std::min_element(xs, xs + 4));
            EXPECT_LE(x, *std::max_element(xs, xs + 4));
            EXPECT_GE(y, *std::min_element(ys, ys + 4));
            EXPECT_LE(y, *std::max_element(ys, ys + 4));
        }
    }
}

// Settings at both ends of the 32-bit range are drawn or clipped, never crash.
TEST(Command, ExtremeValuesStayDefined) {
    input_file in(64, 64);
    for (const char* v : {"2147483647", "-2147483648", "99999999999999999999", "-99999999999"}) {
        const run_result r = run_labelcmd({"-x", v, "-y", v, "-size", v, "-angle", v, "-background",
                                           "red", "-text", "Hello", "-text", "again", in.path});
        EXPECT_EQ(r.status, 0) << v << r.err;
        EXPECT_EQ(parse_p6(r.out).width, 64);
    }
}

TEST(Command, FailedWriteIsAnError) {
    input_file in;
    const run_result r = run_program("/bin/sh", {"-c", std::string(LABELCMD_BINARY) + " " + in.path +
                                                           " > /dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("labelcmd: ", 0), 0u) << r.err;
}

}  // namespace
