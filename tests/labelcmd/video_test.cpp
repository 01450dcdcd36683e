// YUV4MPEG2 streams through the built binary: frames come back byte for byte
// where nothing is drawn, labels land in the planes in the colour asked (BT.601,
// limited or full range), the stream's rate drives the clock, and broken
// streams are refused with a reason. Where ffmpeg is installed it reads the
// labelled frames back to RGB as an independent check.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "ppmfile.h"
#include "testutil.h"

namespace {

// A stream's layout: chroma subsampling across and down, or none at all.
struct layout {
    const char* tag;  // the C tag's value
    int shift_x, shift_y;
    bool grey;
};

const layout layouts[] = {
    {"420jpeg", 1, 1, false}, {"420mpeg2", 1, 1, false}, {"420paldv", 1, 1, false}, {"420", 1, 1, false},
    {"422", 1, 0, false},     {"444", 0, 0, false},      {"mono", 0, 0, true},
};

struct stream_shape {
    int w, h;
    layout l;
    std::size_t luma() const { return std::size_t(w) * h; }
    std::size_t ccols() const { return (std::size_t(w) + (1u << l.shift_x) - 1) >> l.shift_x; }
    std::size_t crows() const { return (std::size_t(h) + (1u << l.shift_y) - 1) >> l.shift_y; }
    std::size_t frame() const { return luma() + (l.grey ? 0 : 2 * ccols() * crows()); }
};

std::string header_of(const stream_shape& s, const std::string& extra = " F25:1 Ip A1:1") {
    return "YUV4MPEG2 W" + std::to_string(s.w) + " H" + std::to_string(s.h) + extra + " C" + s.l.tag + "\n";
}

// Frames of a busy pattern (every value shows up, so that a byte changed by
// mistake is seen), after the header.
std::string make_stream(const stream_shape& s, int frames, const std::string& header,
                        const std::string& frame_words = "") {
    std::string out = header;
    unsigned seed = 7;
    for (int f = 0; f < frames; ++f) {
        out += "FRAME" + frame_words + "\n";
        for (std::size_t i = 0; i < s.frame(); ++i) {
            seed = seed * 1103515245u + 12345u;
            out.push_back(static_cast<char>(seed >> 16));
        }
    }
    return out;
}

// The planes of frame k of a stream made as above.
std::string frame_bytes(const std::string& stream, const stream_shape& s, std::size_t header_len, int k,
                        std::size_t frame_line = 6) {
    return stream.substr(header_len + (k + 1) * frame_line + k * s.frame(), s.frame());
}

struct temp_file {
    std::string path;
    explicit temp_file(const std::string& bytes, const char* suffix = ".y4m") : path(temp_path(suffix)) {
        write_file(path, bytes);
    }
    ~temp_file() { std::remove(path.c_str()); }
};

// "left top right bottom" of the first label from "-measure on".
struct box {
    long left, top, right, bottom;
};

box measured(std::vector<std::string> args, const std::string& input) {
    args.insert(args.begin(), {"-measure", "on"});
    args.push_back(input);
    const run_result r = run_labelcmd(args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream line(r.out);
    long image, label;
    box b{};
    line >> image >> label >> b.left >> b.top >> b.right >> b.bottom;
    return b;
}

// BT.601 by its textbook formulas, for the test to hold the library to.
void expected_yuv(double r, double g, double b, bool full, double* y, double* cb, double* cr) {
    const double l = 0.299 * r + 0.587 * g + 0.114 * b;
    *y = (full ? 0 : 16) + (full ? 255 : 219) * l;
    *cb = 128 + (full ? 255 : 224) * (b - l) / 1.772;
    *cr = 128 + (full ? 255 : 224) * (r - l) / 1.402;
}

TEST(Video, AStreamWithNoLabelsComesBackByteForByte) {
    for (const layout& l : layouts)
        for (const stream_shape s : {stream_shape{37, 21, l}, stream_shape{64, 48, l}, stream_shape{1, 1, l}}) {
            SCOPED_TRACE(std::string(l.tag) + " " + std::to_string(s.w) + "x" + std::to_string(s.h));
            // Other tags, and words on the frames, kept as written.
            const std::string in = make_stream(s, 3, header_of(s, " F30000:1001 It A10:11 XYSCSS=420JPEG XCOLORRANGE=FULL"),
                                               " Ixyz");
            const temp_file file(in);
            const run_result r = run_labelcmd({"-images", "all", file.path});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(r.out == in);
            // Without "-images all" the first frame, with the header.
            const run_result one = run_labelcmd({file.path});
            ASSERT_EQ(one.status, 0) << one.err;
            EXPECT_TRUE(one.out == in.substr(0, in.size() - 2 * (s.frame() + 11)));
        }
}

// A label changes nothing outside its box widened to whole chroma samples, in
// any plane, on every frame; inside, it changes something.
TEST(Video, ALabelTouchesOnlyItsChromaAlignedBox) {
    const std::vector<std::vector<std::string>> labels = {
        {"-x", "3", "-y", "20", "-size", "14", "-text", "Hi 12"},
        {"-x", "5", "-y", "7", "-angle", "30", "-antialias", "on", "-color", "yellow", "-text", "tilt"},
        {"-gravity", "southeast", "-background", "navy@50%", "-padding", "3", "-frametext", "%n %t"},
        {"-x", "-6", "-y", "9", "-outline", "red", "-weight", "2", "-text", "edge"},
    };
    for (const layout& l : layouts)
        for (const auto& args : labels) {
            const stream_shape s{61, 35, l};
            SCOPED_TRACE(std::string(l.tag) + " " + args.back());
            const std::string in = make_stream(s, 2, header_of(s));
            const temp_file file(in);
            const box b = measured(args, file.path);
            std::vector<std::string> run = {"-images", "all"};
            run.insert(run.end(), args.begin(), args.end());
            run.push_back(file.path);
            const run_result r = run_labelcmd(run);
            ASSERT_EQ(r.status, 0) << r.err;
            ASSERT_EQ(r.out.size(), in.size());
            const std::size_t header_len = header_of(s).size();
            for (int k = 0; k < 2; ++k) {
                const std::string was = frame_bytes(in, s, header_len, k), now = frame_bytes(r.out, s, header_len, k);
                EXPECT_NE(was, now);
                // Luma: inside the box itself.
                for (int y = 0; y < s.h; ++y)
                    for (int x = 0; x < s.w; ++x) {
                        const std::size_t i = std::size_t(y) * s.w + x;
                        if ((x < b.left || x > b.right || y < b.top || y > b.bottom) && was[i] != now[i])
                            ADD_FAILURE() << "luma " << x << "," << y << " changed outside the box";
                    }
                if (l.grey)
                    continue;
                for (int plane = 0; plane < 2; ++plane)
                    for (std::size_t cy = 0; cy < s.crows(); ++cy)
                        for (std::size_t cx = 0; cx < s.ccols(); ++cx) {
                            const long x0 = long(cx) << l.shift_x, x1 = ((long(cx) + 1) << l.shift_x) - 1;
                            const long y0 = long(cy) << l.shift_y, y1 = ((long(cy) + 1) << l.shift_y) - 1;
                            const std::size_t i = s.luma() + plane * s.ccols() * s.crows() + cy * s.ccols() + cx;
                            if ((x1 < b.left || x0 > b.right || y1 < b.top || y0 > b.bottom) && was[i] != now[i])
                                ADD_FAILURE() << "chroma " << cx << "," << cy << " changed outside the box";
                        }
            }
        }
}

// A solid box in a colour: the planes hold the colour's BT.601 values in the
// stream's range, and a see-through one the mix with what was there.
TEST(Video, ColoursGoIntoThePlanesConvertedOnce) {
    struct colour {
        const char* spec;
        double r, g, b;
    };
    const colour colours[] = {{"red", 1, 0, 0},  {"lime", 0, 1, 0},        {"blue", 0, 0, 1},
                              {"white", 1, 1, 1}, {"black", 0, 0, 0},      {"#336699", 0.2, 0.4, 0.6},
                              {"orange", 1, 165 / 255.0, 0}};
    const stream_shape s{48, 32, layouts[0]};
    for (const char* range : {"", " XCOLORRANGE=LIMITED", " XCOLORRANGE=FULL"})
        for (const colour& c : colours)
            for (const char* alpha : {"", "@50%"}) {
                SCOPED_TRACE(std::string(c.spec) + alpha + range);
                const bool full = std::string(range).find("FULL") != std::string::npos;
                const std::string in = make_stream(s, 1, header_of(s, std::string(" F25:1") + range));
                const temp_file file(in);
                // A box from (0, 0) past the frame's right and bottom edges.
                const run_result r = run_labelcmd({"-background", std::string(c.spec) + alpha, "-padding", "40",
                                                   "-x", "0", "-y", "20", "-text", "x", file.path});
                ASSERT_EQ(r.status, 0) << r.err;
                const std::size_t header_len = header_of(s, std::string(" F25:1") + range).size();
                const std::string was = frame_bytes(in, s, header_len, 0), now = frame_bytes(r.out, s, header_len, 0);
                double y, cb, cr;
                expected_yuv(c.r, c.g, c.b, full, &y, &cb, &cr);
                const double k = alpha[0] != '\0' ? 0.5 : 1.0;
                // Pixel (0, 1) and chroma sample (0, 0): under the box, away from the text.
                const auto mix = [&](unsigned char bg, double fg) {
                    return std::floor(std::min(255.0, std::max(0.0, bg * (1 - k) + fg * k)) + 0.5);
                };
                EXPECT_NEAR(static_cast<unsigned char>(now[s.w]), mix(static_cast<unsigned char>(was[s.w]), y), 0.51);
                EXPECT_NEAR(static_cast<unsigned char>(now[s.luma()]), mix(static_cast<unsigned char>(was[s.luma()]), cb),
                            0.51);
                const std::size_t crs = s.luma() + s.ccols() * s.crows();
                EXPECT_NEAR(static_cast<unsigned char>(now[crs]), mix(static_cast<unsigned char>(was[crs]), cr), 0.51);
            }
}

// The clock runs at the stream's rate unless -rate says otherwise.
TEST(Video, TheStreamsRateDrivesTheClock) {
    const stream_shape s{16, 16, layouts[0]};
    struct row {
        const char* rate_tag;
        std::vector<std::string> options;
        const char* third_frame;
    };
    const std::vector<row> rows = {
        {" F30000:1001", {}, "00:00:00.066"},
        {" F50:1", {}, "00:00:00.040"},
        {"", {}, "00:00:00.080"},                    // none: 25 a second
        {" F0:0", {}, "00:00:00.080"},               // unusable: the same
        {" F30000:1001", {"-rate", "10"}, "00:00:00.200"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.rate_tag);
        const temp_file file(make_stream(s, 3, header_of(s, r.rate_tag)));
        std::vector<std::string> args = {"-measure", "on", "-images", "all"};
        args.insert(args.end(), r.options.begin(), r.options.end());
        args.insert(args.end(), {"-frametext", "%t", file.path});
        const run_result got = run_labelcmd(args);
        ASSERT_EQ(got.status, 0) << got.err;
        EXPECT_NE(got.out.find(std::string(" ") + r.third_frame + "\n"), std::string::npos) << got.out;
    }
}

// Broken and unsupported streams end the run with a reason, naming the frame.
TEST(Video, BrokenStreamsAreRefusedWithAReason) {
    const stream_shape s{8, 4, layouts[0]};
    const std::string good = make_stream(s, 2, header_of(s));
    struct row {
        std::string bytes;
        const char* reason;
    };
    const std::vector<row> rows = {
        {"YUV4MPEG2 H4 C420jpeg\nFRAME\n", "without a width and a height"},
        {"YUV4MPEG2 W8 H4 C420p10\nFRAME\n", "colour space '420p10' is not read"},
        {"YUV4MPEG2 W8x H4\nFRAME\n", "bad width '8x'"},
        {"YUV4MPEG2 W1000000 H1000000\nFRAME\n", "image too large"},
        {"YUV4MPEG2 W8 H4" + std::string(5000, ' ') + "\n", "header line longer than"},
        {"YUV4MPEG2 W8 H4", "premature end of file"},
        {good.substr(0, good.size() - 5), "image 1: premature end of file"},
        {header_of(s) + "FRAMX\n", "does not begin with FRAME"},
        {"YUV4MPEG1 W8 H4\n", "bad magic number"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.reason);
        const temp_file file(r.bytes);
        const run_result got = run_labelcmd({"-images", "all", "-text", "x", file.path});
        EXPECT_EQ(got.status, 1);
        EXPECT_NE(got.err.find(r.reason), std::string::npos) << got.err;
    }
}

// A frame written to a picture file is its RGB.
TEST(Video, AFrameToAPictureFileIsItsRgb) {
    const stream_shape s{4, 2, layouts[5]};
    // Limited-range grey 126 and red, two pixels each, in 4:4:4.
    std::string planes = std::string(2, char(126)) + std::string(2, char(81)) + std::string(4, char(126));
    planes += std::string(2, char(128)) + std::string(2, char(90)) + std::string(4, char(128));
    planes += std::string(2, char(128)) + std::string(2, char(240)) + std::string(4, char(128));
    const temp_file file(header_of(s) + "FRAME\n" + planes);
    const std::string out = temp_path(".ppm");
    const run_result r = run_labelcmd({"-output", out, file.path});
    ASSERT_EQ(r.status, 0) << r.err;
    const test_image im = parse_p6(read_file(out));
    std::remove(out.c_str());
    EXPECT_EQ(im.at(0, 0), (pixel{128, 128, 128}));
    EXPECT_NEAR(double(im.at(2, 0).r), 255, 1);
    EXPECT_NEAR(double(im.at(2, 0).g), 0, 1);
    EXPECT_NEAR(double(im.at(2, 0).b), 0, 1);
}

// ffmpeg's own reading of our frames: the colour asked, within 2 levels, at SD
// and HD sizes in both ranges.
TEST(Video, FfmpegReadsTheColourAsked) {
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    struct row {
        int w, h;
        const char* range;     // the header's tag
        const char* ff_range;  // ffmpeg's name for it
    };
    for (const row& r : {row{720, 576, "", "tv"}, row{1280, 720, " XCOLORRANGE=FULL", "pc"}}) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h) + r.range);
        const stream_shape s{r.w, r.h, layouts[0]};
        const temp_file in(make_stream(s, 1, header_of(s, std::string(" F25:1") + r.range)));
        const std::string labelled = temp_path(".y4m"), rgb = temp_path(".rgb");
        write_file(labelled, "");
        const run_result got = run_labelcmd_to(
            {"-background", "#3080c0", "-padding", "30", "-x", "40", "-y", "80", "-text", "x", in.path},
            labelled.c_str());
        ASSERT_EQ(got.status, 0) << got.err;
        const std::string cmd = "ffmpeg -v error -y -f yuv4mpegpipe -i " + labelled +
                                " -vf scale=in_color_matrix=bt601:in_range=" + r.ff_range +
                                ":flags=accurate_rnd+full_chroma_int -f rawvideo -pix_fmt rgb24 " + rgb;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        const std::string px = read_file(rgb);
        std::remove(labelled.c_str());
        std::remove(rgb.c_str());
        ASSERT_EQ(px.size(), std::size_t(r.w) * r.h * 3);
        // Inside the box, left of the text.
        const std::size_t at = (std::size_t(70) * r.w + 20) * 3;
        EXPECT_NEAR(double(static_cast<unsigned char>(px[at])), 0x30, 2);
        EXPECT_NEAR(double(static_cast<unsigned char>(px[at + 1])), 0x80, 2);
        EXPECT_NEAR(double(static_cast<unsigned char>(px[at + 2])), 0xc0, 2);
    }
}

}  // namespace

namespace {

// Through the library: a stream read into rows of pixel is RGB, frame after
// frame; a compact frame knows its stream's rate.
TEST(Video, TheLibraryReadsFramesAsRgbRowsAndKnowsTheRate) {
    const stream_shape s{2, 2, layouts[0]};
    // Limited-range white, then black.
    const std::string frames = header_of(s, " F30000:1001") + "FRAME\n" + std::string(4, char(235)) + "\x80\x80" +
                               "FRAME\n" + std::string(4, char(16)) + "\x80\x80";
    const temp_file file(frames);
    FILE* in = std::fopen(file.path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    int cols = 0, rows = 0;
    pixval maxval = 0;
    pixel** px = ppm_readppm(in, &cols, &rows, &maxval);
    ASSERT_EQ(cols, 2);
    EXPECT_EQ(maxval, 255u);
    EXPECT_EQ(px[1][1], (pixel{255, 255, 255}));
    ASSERT_EQ(ppm_nextimage(in), 1);
    ppm_readppm_into(in, &px, &cols, &rows, &maxval);
    EXPECT_EQ(px[0][0], (pixel{0, 0, 0}));
    EXPECT_EQ(ppm_nextimage(in), 0);
    pm_freearray(px, rows);
    std::rewind(in);
    ppm_image* frame = ppm_readimage(in);
    unsigned long num = 0, den = 0;
    EXPECT_EQ(ppm_image_frame_rate(frame, &num, &den), 1);
    EXPECT_EQ(num, 30000ul);
    EXPECT_EQ(den, 1001ul);
    EXPECT_EQ(frame->data, nullptr);
    EXPECT_EQ(ppm_image_getpixel(frame, 1, 0), (pixel{255, 255, 255}));
    ppm_image_setpixel(frame, 1, 0, pixel{0, 0, 0});
    EXPECT_EQ(ppm_image_getpixel(frame, 1, 0), (pixel{0, 0, 0}));
    ppm_image_free(frame);
    std::fclose(in);
    EXPECT_EQ(ppm_image_frame_rate(nullptr, &num, &den), 0);
}

}  // namespace
