// Hostile input through the built command. Refused input ends the run with
// status 1, one line on standard error that names the program, nothing on
// standard output, and memory in step with the data rather than with what a
// header claims. Survived input gives status 0 and a whole image.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "run.h"
#include "testutil.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

const char* const prlimit = "/usr/bin/prlimit";

// Runs the command with at most 50 MiB of address space, so that a reader that
// allocates what a header claims fails instead of passing, and with a CPU limit,
// so that a runaway loop fails the test instead of hanging it. Address sanitizer
// reserves terabytes up front: there single allocations and the resident size
// are capped instead.
run_result run_capped(const std::vector<std::string>& args, const std::string& input,
                      const char* stdin_path = nullptr) {
    std::vector<std::string> wrapped{"--cpu=60"};
    if (!sanitized)
        wrapped.push_back("--as=52428800");
    wrapped.insert(wrapped.end(), {"--", LABELCMD_BINARY});
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    if (!sanitized)
        return run_program(prlimit, wrapped, input, stdin_path);

    const char* old = std::getenv("ASAN_OPTIONS");
    const std::string saved = old ? old : "";
    setenv("ASAN_OPTIONS", (saved + ":max_allocation_size_mb=50:hard_rss_limit_mb=200").c_str(), 1);
    run_result r = run_program(prlimit, wrapped, input, stdin_path);
    if (old)
        setenv("ASAN_OPTIONS", saved.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    return r;
}

void expect_refused(const run_result& r) {
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out.size() << " bytes on standard output";
    EXPECT_EQ(r.err.rfind("labelcmd: ", 0), 0u) << r.err;
    EXPECT_GT(r.err.size(), 12u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
}

std::string small_p6() { return to_p6(make_image(32, 24, pixel{10, 20, 30})); }

struct hostile_case {
    const char* name;
    std::string input;
};

void PrintTo(const hostile_case& c, std::ostream* os) { *os << c.name; }

std::string operator""_b(const char* s, std::size_t n) { return std::string(s, n); }

std::string pam_header(const std::string& fields) { return "P7\n" + fields + "ENDHDR\n"; }

const std::vector<hostile_case> refused_images = {
    {"empty", ""},
    {"magic_p1_only", "P1"},
    {"magic_p2_only", "P2\n"},
    {"magic_p3_only", "P3"},
    {"magic_p4_only", "P4\n"},
    {"magic_p5_only", "P5"},
    {"magic_p6_only", "P6"},
    {"magic_p6_newline_only", "P6\n"},
    {"magic_p7_only", "P7\n"},
    {"magic_p0", "P0\n1 1\n255\n\1\2\3"},
    {"magic_p8", "P8\n1 1\n255\n\1\2\3"},
    {"magic_p9", "P9\n1 1\n255\n\1\2\3"},
    {"magic_lowercase", "p6\n1 1\n255\n\1\2\3"},
    {"magic_q6", "Q6\n1 1\n255\n\1\2\3"},
    {"magic_reversed", "6P\n1 1\n255\n\1\2\3"},
    {"magic_png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"_b},
    {"magic_single_byte", "P"},
    {"width_0", "P6\n0 1\n255\n"},
    {"height_0", "P6\n1 0\n255\n"},
    {"width_negative", "P6\n-1 1\n255\n\1\2\3"},
    {"height_negative", "P6\n1 -1\n255\n\1\2\3"},
    {"width_2_31", "P6\n2147483648 1\n255\n\1\2\3"},
    {"height_2_31", "P6\n1 2147483648\n255\n\1\2\3"},
    {"width_2_32_plus_1", "P6\n4294967297 1\n255\n\1\2\3"},
    {"height_2_32_plus_1", "P6\n1 4294967297\n255\n\1\2\3"},
    {"width_20_digits", "P6\n12345678901234567890 1\n255\n\1\2\3"},
    {"height_20_digits", "P6\n1 12345678901234567890\n255\n\1\2\3"},
    {"pbm_width_0", "P1\n0 1\n"},
    {"raw_pbm_height_negative", "P4\n8 -2\n\1\2"},
    {"pgm_width_2_31", "P5\n2147483648 1\n255\n\1"},
    {"plain_ppm_height_20_digits", "P3\n1 99999999999999999999\n255\n1 2 3\n"},
    {"pam_width_0", pam_header("WIDTH 0\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\n")},
    {"pam_height_2_31", pam_header("WIDTH 1\nHEIGHT 2147483648\nDEPTH 3\nMAXVAL 255\n") + "\1\2\3"},
    {"maxval_0", "P6\n1 1\n0\n\0\0\0"_b},
    {"maxval_65536", "P6\n1 1\n65536\n\0\1\0\1\0\1"_b},
    {"maxval_2_32", "P6\n1 1\n4294967296\n\0\1\0\1\0\1"_b},
    {"pgm_maxval_0", "P5\n1 1\n0\n\0"_b},
    {"plain_ppm_maxval_65536", "P3\n1 1\n65536\n1 2 3\n"},
    {"plain_pgm_maxval_2_32", "P2\n1 1\n4294967296\n1\n"},
    {"pam_maxval_0", pam_header("WIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 0\n") + "\0\0\0"_b},
    {"pam_maxval_65536", pam_header("WIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 65536\n") + "\0\1"_b},
    {"raw_ppm_short_by_one", "P6\n2 2\n255\n" + std::string(11, '\x7f')},
    {"raw_ppm_16bit_short_by_one", "P6\n2 2\n65535\n" + std::string(23, '\x01')},
    {"raw_pgm_short_by_one", "P5\n2 2\n255\n\1\2\3"},
    {"raw_pbm_short_by_one", "P4\n16 2\n\1\2\3"},
    {"pam_short_by_one", pam_header("WIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\n") +
                             "\1\2\3\4\5"},
    {"plain_ppm_short_by_one", "P3\n2 1\n255\n1 2 3 4 5\n"},
    {"plain_pgm_short_by_one", "P2\n2 2\n15\n1 2 3\n"},
    {"plain_pbm_short_by_one", "P1\n3 1\n0 1\n"},
    {"raw_pbm_odd_width_short", "P4\n10 2\n\xff\xc0\xff"},
    {"raw_pbm_width_9_short", "P4\n9 3\n\1\2\3\4\5"},
    {"huge_claim_raw_ppm", "P6\n1000000 1000000\n255\n" + std::string(100, '\x55')},
    {"huge_claim_raw_pgm", "P5\n1000000 1000000\n65535\n" + std::string(100, '\x55')},
    {"huge_claim_raw_pbm", "P4\n1000000 1000000\n" + std::string(100, '\x55')},
    {"huge_claim_plain_ppm", "P3\n1000000 1000000\n255\n" + std::string(100, '7')},
    {"huge_claim_pam", pam_header("WIDTH 1000000\nHEIGHT 1000000\nDEPTH 4\nMAXVAL 255\n") +
                           std::string(100, '\x55')},
    {"huge_claim_max_int", "P6\n2147483647 2147483647\n255\n" + std::string(100, '\x55')},
    {"plain_sample_above_maxval", "P3\n1 1\n255\n256 0 0\n"},
    {"plain_sample_negative", "P3\n1 1\n255\n-1 0 0\n"},
    {"plain_sample_not_a_number", "P3\n1 1\n255\nred 0 0\n"},
    {"plain_sample_huge", "P3\n1 1\n255\n99999999999999999999 0 0\n"},
    {"plain_gray_above_maxval", "P2\n1 1\n15\n16\n"},
    {"plain_bit_not_0_or_1", "P1\n2 1\n0 2\n"},
    {"comment_to_end_after_magic", "P6\n# a comment with no end"},
    {"comment_to_end_after_size", "P6\n1 1\n# 255\n"},
    {"comment_to_end_in_pam", "P7\nWIDTH 1\n# HEIGHT 1"},
    {"pam_depth_0", pam_header("WIDTH 1\nHEIGHT 1\nDEPTH 0\nMAXVAL 255\n") + "\1"},
    {"pam_depth_5", pam_header("WIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\n") + "\1\2\3\4\5"},
    {"pam_without_endhdr", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\n\1\2\3"},
    {"pam_rgb_depth_1", pam_header("WIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE RGB\n") + "\1"},
    {"pam_grayscale_depth_3",
     pam_header("WIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE GRAYSCALE\n") + "\1\2\3"},
    {"pam_rgb_alpha_depth_3",
     pam_header("WIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n") + "\1\2\3"},
    {"pam_blackandwhite_maxval_255",
     pam_header("WIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE BLACKANDWHITE\n") + "\1"},
};

class refused_image : public testing::TestWithParam<hostile_case> {};

TEST_P(refused_image, ends_the_run_with_a_message_and_no_image) {
    expect_refused(run_capped({}, GetParam().input));
}

INSTANTIATE_TEST_SUITE_P(hostile, refused_image, testing::ValuesIn(refused_images),
                         [](const auto& info) { return std::string(info.param.name); });

class hostile_files : public testing::Test {
protected:
    void SetUp() override {
        dir = temp_path("-dir");
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        image = temp_path(".ppm");
        write_file(image, small_p6());
    }
    void TearDown() override {
        rmdir(dir.c_str());
        unlink(image.c_str());
    }
    std::string dir, image;
};

TEST_F(hostile_files, a_directory_is_no_image) {
    expect_refused(run_capped({dir}, ""));
    expect_refused(run_capped({"-x", "3", dir}, ""));
    expect_refused(run_capped({}, "", dir.c_str()));  // a directory on standard input
}

TEST_F(hostile_files, a_directory_is_no_label_file) {
    expect_refused(run_capped({"-file", dir, image}, ""));
    expect_refused(run_capped({"-file", dir}, small_p6()));
}

TEST_F(hostile_files, a_full_disk_is_a_write_error) {
    expect_refused(run_labelcmd_to({"-text", "full", image}, "/dev/full"));
}

// As for other filters, a reader that goes away ends the run by SIGPIPE,
// without a word.
TEST_F(hostile_files, a_closed_pipe_ends_the_run_quietly) {
    // Big enough that the write cannot all sit in a buffer until exit.
    write_file(image, to_p6(make_image(300, 300, pixel{1, 2, 3})));
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-text", "nobody reads this", image},
                                                 {"-output", "ppm:-", image},
                                                 {"-images", "all", "-text", "x", image}}) {
        const run_result r = run_labelcmd_to(args, nullptr);
        EXPECT_EQ(r.status, 128 + SIGPIPE) << args[1];
        EXPECT_EQ(r.err, "");
    }
}

// Survived input: the image comes out whole, at its own size.
void expect_survived(const run_result& r, int width, int height) {
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const test_image out = parse_p6(r.out);
    EXPECT_EQ(out.width, width);
    EXPECT_EQ(out.height, height);
}

TEST_F(hostile_files, label_file_of_zero_bytes_and_high_bytes) {
    std::string labels;
    for (int i = 0; i < 8; ++i) {
        labels += std::string(300, '\0') + "\n";
        for (int b = 128; b < 256; ++b)
            labels += static_cast<char>(b);
        labels += "\n";
        labels += std::string(1, '\0') + "\xff\xfe\x80\r\n";
    }
    labels += std::string(2000, '\0');  // and no line end at all
    const std::string path = temp_path(".txt");
    write_file(path, labels);
    expect_survived(run_capped({"-y", "0", "-background", "red", "-file", path, image}, ""), 32, 24);
    unlink(path.c_str());
}

TEST_F(hostile_files, label_of_one_megabyte_on_one_line) {
    std::string line;
    const std::string words = "The quick brown fox jumps over the lazy dog 0123456789 ";
    while (line.size() < (1u << 20))
        line += words;
    const std::string path = temp_path(".txt");
    write_file(path, line + "\n");
    expect_survived(run_capped({"-y", "-100", "-size", "3", "-background", "red", "-file", path, image},
                               ""),
                    32, 24);
    unlink(path.c_str());
}

// Sizes, angles and positions at both ends of the 32-bit range, all together.
TEST_F(hostile_files, extreme_settings_are_drawn_or_clipped) {
    const std::vector<std::string> ends = {"-2147483648", "2147483647"};
    std::vector<std::string> args = {"-background", "red"};
    for (const std::string& x : ends)
        for (const std::string& y : ends)
            for (const std::string& size : ends)
                for (const std::string& angle : ends)
                    args.insert(args.end(), {"-x", x, "-y", y, "-size", size, "-angle", angle,
                                             "-text", "Wide M", "-text", ""});
    // Huge text through the image, and numbers past the range.
    args.insert(args.end(), {"-x", "5", "-y", "20", "-size", "2147483647", "-angle", "0", "-text",
                             "HMW", "-angle", "45", "-text", "HMW", "-size", "-2147483648",
                             "-text", "HMW", "-x", "99999999999999", "-y", "-99999999999999",
                             "-size", "99999999999999", "-angle", "-99999999999999", "-text", "X"});
    args.push_back(image);
    expect_survived(run_capped(args, ""), 32, 24);
}

// Enormous pens on long texts and many labels: the cost follows the ink the
// image shows, not the strokes times the rows (each of these took seconds to
// minutes when every row visited every stroke).
TEST_F(hostile_files, enormous_pens_cost_what_they_show) {
    std::string text;
    for (std::size_t i = 0; text.size() < 130000; ++i)
        text += "The quick brown fox jumps over the lazy dog 0123456789 "[i % 55];
    const std::string small_image = temp_path(".ppm"), big_image = temp_path(".ppm"), labels = temp_path(".txt");
    write_file(small_image, to_p6(make_image(100, 100, pixel{40, 80, 120})));
    write_file(big_image, to_p6(make_image(1000, 1000, pixel{40, 80, 120})));
    std::string lines;
    for (int i = 0; i < 1000; ++i)
        lines += text.substr(static_cast<std::size_t>(i) % 97, 40) + "\n";
    write_file(labels, lines);
    const std::vector<std::string> pen = {"-weight", "2147483647", "-outline", "black", "-antialias", "on"};
    // Each pen covers the whole image from the first stroke: all white.
    const auto expect_white = [](const run_result& r, int width, int height) {
        expect_survived(r, width, height);
        const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
        EXPECT_EQ(r.out, header + std::string(3u * width * height, '\xff'));
    };
    std::vector<std::string> args = pen;
    args.insert(args.end(), {"-text", text, small_image});
    expect_white(run_capped(args, ""), 100, 100);
    args = pen;
    args.insert(args.end(), {"-text", text.substr(0, 511), big_image});
    expect_white(run_capped(args, ""), 1000, 1000);
    write_file(big_image, to_p6(make_image(640, 480, pixel{40, 80, 120})));
    expect_white(run_capped({"-weight", "20000", "-file", labels, big_image}, ""), 640, 480);
    for (const std::string& path : {small_image, big_image, labels})
        unlink(path.c_str());
}

// In-process: a run that fails part-way leaves no stream open, so a test or a
// fuzzer can run it again and again.
TEST(hostile_in_process, a_failed_read_leaves_no_stream_open) {
    const std::string path = temp_path(".ppm");
    write_file(path, "not an image");
    const auto probe = [] {
        const int fd = dup(0);
        close(fd);
        return fd;
    };
    // The run must get as far as the read: standard output is no terminal
    // (ppm_init would stop there first), whoever runs the tests.
    std::fflush(stdout);
    const int saved_stdout = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    ASSERT_TRUE(saved_stdout >= 0 && null >= 0 && dup2(null, STDOUT_FILENO) == STDOUT_FILENO);
    close(null);
    const int before = probe();
    std::vector<std::string> failures;
    {
        throwing_failures guard;
        for (int i = 0; i < 3; ++i) {
            std::vector<std::string> args = {"labelcmd", "-x", "1", path};
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            try {
                labelcmd_run(static_cast<int>(args.size()), argv.data());
                failures.push_back("(none)");
            } catch (const pm_failure& f) {
                failures.push_back(f.text);
            }
            labelcmd_cleanup();
        }
    }
    const int after = probe();
    // Test results go to standard output: checked once it is back.
    dup2(saved_stdout, STDOUT_FILENO);
    close(saved_stdout);
    EXPECT_EQ(after, before);
    // Each run failed at the read (whose message names the file), not at a
    // guard before it.
    for (const std::string& text : failures)
        EXPECT_EQ(text.rfind("labelcmd: " + path + ": ", 0), 0u) << text;
    unlink(path.c_str());
}

}  // namespace
