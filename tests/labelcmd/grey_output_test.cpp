// The command keeps a grey photo grey: a grey PNG, grey JPEG or PGM labelled
// in grey (antialiased edges, halo and box included) is written to PNG and
// JPEG as a grey file; a label, halo or box in colour makes it colour, and a
// colour file stays colour whatever its labels. Standard output stays PPM;
// a stream's images are each judged alone.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "lumarix.h"
#include "testutil.h"

namespace {

const std::string formats_dir = FIXTURE_DIR "/formats/";

// A grey P5 ramp of `w` x `h`, or (with `colour`) a P6 with a red tint.
std::string pnm(int w, int h, bool colour = false) {
    std::string out = std::string(colour ? "P6" : "P5") + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const char v = static_cast<char>((x * 5 + y * 3) % 256);
            out += colour ? std::string{static_cast<char>(v | 0x80), v, v} : std::string(1, v);
        }
    return out;
}

// What a file says it holds: "grey" or "colour" (PNG colour type 0 or 2, a
// JPEG frame of 1 or 3 components), else "?".
std::string kind_of(const std::string& b) {
    if (b.size() > 25 && b.compare(1, 3, "PNG") == 0)
        return b[25] == 0 ? "grey" : b[25] == 2 ? "colour" : "?";
    for (std::size_t i = 2; i + 10 <= b.size() && static_cast<unsigned char>(b[i]) == 0xff;) {
        const int m = static_cast<unsigned char>(b[i + 1]);
        if (m >= 0xc0 && m <= 0xc2)
            return b[i + 9] == 1 ? "grey" : b[i + 9] == 3 ? "colour" : "?";
        i += 2 + (static_cast<unsigned char>(b[i + 2]) << 8 | static_cast<unsigned char>(b[i + 3]));
    }
    return "?";
}

struct OutputGreyTest : ::testing::Test {
    std::string dir = temp_path();
    void SetUp() override { ASSERT_EQ(mkdir(dir.c_str(), 0700), 0); }
    void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0); }
};

// Every input with every label to PNG and JPEG (a JPEG input also without a
// quality, which patches it): grey exactly when the input was grey and every
// label grey. The PNG reads back as the pixels the PPM on standard output
// carries, exactly; a grey JPEG close to them.
TEST_F(OutputGreyTest, GreyInGreyLabelsGreyOut) {
    write_file(dir + "/in.pgm", pnm(96, 40));
    const struct {
        std::string path;
        bool grey;
    } inputs[] = {
        {formats_dir + "png-grey16.png", true},
        {formats_dir + "jpeg-grey.jpg", true},
        {dir + "/in.pgm", true},
        {formats_dir + "png-rgb8.png", false},
        {formats_dir + "jpeg-baseline.jpg", false},
    };
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool grey;
    } labels[] = {
        {"antialiased grey", {"-size", "12", "-antialias", "on", "-color", "gray70", "-text", "Grey 12"}, true},
        {"grey halo and box", {"-color", "white", "-outline", "gray20", "-background", "gray45@0.5", "-text", "Hi"},
         true},
        {"red label", {"-color", "red", "-text", "Red"}, false},
        {"colour box", {"-color", "gray", "-text", "a", "-background", "#3050a0", "-text", "Box"}, false},
    };
    for (const auto& in : inputs)
        for (const auto& label : labels) {
            SCOPED_TRACE(in.path + ", " + label.name);
            const bool jpeg_in = in.path.ends_with(".jpg");
            std::vector<std::string> to_ppm = label.args;
            to_ppm.push_back(in.path);
            const run_result ppm = run_labelcmd(to_ppm);
            ASSERT_EQ(ppm.status, 0) << ppm.err;
            const test_image expected = parse_p6(ppm.out);
            for (const std::string out : {"out.png", "out.jpg:80", "out.jpg"}) {
                if (out == "out.jpg" && !jpeg_in)
                    continue;
                SCOPED_TRACE(out);
                const std::string path = dir + "/" + out.substr(0, 7);
                std::vector<std::string> args = label.args;
                args.insert(args.end(), {"-output", path});
                if (out.size() > 7)
                    args.insert(args.end(), {"-quality", out.substr(8)});
                args.push_back(in.path);
                const run_result r = run_labelcmd(args);
                ASSERT_EQ(r.status, 0) << r.err;
                const std::string bytes = read_file(path);
                const bool grey = in.grey && label.grey;
                EXPECT_EQ(kind_of(bytes), grey ? "grey" : "colour");
                if (!grey && out != "out.png")
                    continue;
                pm_status status{};
                ppm_image* back = ppm_try_readimage_memory(bytes.data(), bytes.size(), nullptr, &status);
                ASSERT_NE(back, nullptr) << status.message;
                ASSERT_EQ(back->cols, expected.width);
                ASSERT_EQ(back->rows, expected.height);
                // PNG: the very samples. JPEG: the mean difference, in 255ths,
                // which a wrong sample or row would swell.
                bool same = back->maxval == expected.maxval;
                double total = 0;
                for (int y = 0; y < back->rows; ++y)
                    for (int x = 0; x < back->cols; ++x) {
                        const pixel p = ppm_image_getpixel(back, x, y), q = expected.at(x, y);
                        same = same && p == q;
                        for (auto [a, b] : {std::pair{p.r, q.r}, {p.g, q.g}, {p.b, q.b}})
                            total += std::abs(255.0 * a / back->maxval - 255.0 * b / expected.maxval);
                    }
                if (out == "out.png")
                    EXPECT_TRUE(same);
                else
                    EXPECT_LE(total / (3.0 * back->cols * back->rows), 4.0);
                ppm_image_free(back);
            }
        }
}

// "-images all" to a coded stream: each image as its own input was, grey or
// colour, one PNG after another.
TEST_F(OutputGreyTest, EachImageOfAStreamAlone) {
    const std::string stream = pnm(16, 8) + pnm(16, 8, true) + pnm(16, 8) + pnm(16, 8);
    const run_result r =
        run_labelcmd({"-images", "all", "-color", "gray", "-frametext", "%n", "-output", "png:-"}, stream);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> kinds;
    for (std::size_t at = 0; at < r.out.size();) {
        const std::size_t end = r.out.find("IEND", at);
        ASSERT_NE(end, std::string::npos);
        kinds.push_back(kind_of(r.out.substr(at, end + 8 - at)));
        at = end + 8;
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"grey", "colour", "grey", "grey"}));
}

}  // namespace
