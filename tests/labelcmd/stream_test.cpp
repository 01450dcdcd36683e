// Streams of images through the built binary: "-images all" labels every image
// of the input as a run of its own would, numbers and times them for
// "-frametext", stops cleanly at the end and writes each image before reading
// the next.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "testutil.h"

extern char** environ;

namespace {

// The binary PPM images of the command's output, one string each; fails the
// test on anything else.
std::vector<std::string> split_p6(const std::string& out) {
    std::vector<std::string> images;
    std::size_t at = 0;
    while (at < out.size()) {
        int w = 0, h = 0, maxval = 0, header = 0;
        if (std::sscanf(out.c_str() + at, "P6\n%d %d\n%d\n%n", &w, &h, &maxval, &header) != 3 || header == 0) {
            ADD_FAILURE() << "no P6 header at byte " << at;
            break;
        }
        const std::size_t len = header + std::size_t(w) * h * 3 * (maxval > 255 ? 2 : 1);
        if (at + len > out.size()) {
            ADD_FAILURE() << "image cut short at byte " << at;
            break;
        }
        images.push_back(out.substr(at, len));
        at += len;
    }
    return images;
}

std::string fixture(const char* name) { return read_file(std::string(FIXTURE_DIR) + "/" + name); }

// A P6 with a pattern that text shows up on, of any size and maxval.
std::string pattern(int width, int height, pixval maxval) {
    test_image im = make_image(width, height, {0, 0, 0}, maxval);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            im.at(x, y) = {pixval(x * 7 % (maxval + 1)), pixval(y * 3 % (maxval + 1)), maxval / 3};
    return to_p6(im);
}

struct temp_file {
    std::string path;
    explicit temp_file(const std::string& bytes, const char* suffix = ".ppm") : path(temp_path(suffix)) {
        write_file(path, bytes);
    }
    ~temp_file() { std::remove(path.c_str()); }
};

std::vector<std::string> with(std::vector<std::string> args, const std::string& last) {
    args.push_back(last);
    return args;
}

// Images of several sizes, formats and maxvals, some small enough that labels
// fall mostly outside them; runs of the same size, read into one storage.
std::vector<std::string> mixed_images() {
    return {pattern(120, 50, 255),          pattern(120, 50, 1000),      fixture("im-p2.pgm"),
            fixture("im-rgb-alpha.pam"),    fixture("im-p3.ppm"),        fixture("im-p4.pbm"),
            fixture("im-p1.pbm"),           fixture("im-p3-16.ppm"),     fixture("im-p5-16.pgm"),
            pattern(90, 70, 65535),         pattern(120, 50, 255)};
}

std::string joined(const std::vector<std::string>& images, const std::string& between = "") {
    std::string all;
    for (const std::string& im : images)
        all += im + between;
    return all;
}

// Each image of a stream comes out as a run on that image alone would make it,
// with "-frametext" standing for a "-text" of its expansion.
TEST(Stream, EveryImageAsASingleRunWouldLabelIt) {
    const std::vector<std::string> images = mixed_images();
    const temp_file labels("first line\n\nthird, after a blank\n", ".txt");
    const temp_file stream(joined(images, "\n"));
    struct row {
        std::vector<std::string> stream_args;
        // The single run's arguments for image k, "#" standing for k.
        std::vector<std::string> single_args;
    };
    const std::vector<row> rows = {
        {{}, {}},
        {{"-x", "3", "-y", "20", "-size", "14", "-angle", "10", "-color", "yellow", "-background",
          "navy", "-text", "Camera 1", "-text", "second"},
         {"-x", "3", "-y", "20", "-size", "14", "-angle", "10", "-color", "yellow", "-background",
          "navy", "-text", "Camera 1", "-text", "second"}},
        {{"-y", "12", "-file", labels.path, "-co", "red", "-fr", "frame %n"},
         {"-y", "12", "-file", labels.path, "-co", "red", "-text", "frame #"}},
        // Settings made on one image do not carry over to the next.
        {{"-frametext", "n=%n", "-x", "40", "-color", "green", "-text", "after"},
         {"-text", "n=#", "-x", "40", "-color", "green", "-text", "after"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.stream_args.empty() ? "no options" : r.stream_args.back());
        std::vector<std::string> args = {"-images", "all"};
        args.insert(args.end(), r.stream_args.begin(), r.stream_args.end());
        const run_result got = run_labelcmd(with(args, stream.path));
        ASSERT_EQ(got.status, 0) << got.err;
        const std::vector<std::string> out = split_p6(got.out);
        ASSERT_EQ(out.size(), images.size());
        for (std::size_t k = 0; k < images.size(); ++k) {
            std::vector<std::string> single = r.single_args;
            for (std::string& a : single)
                if (a.find('#') != std::string::npos)
                    a.replace(a.find('#'), 1, std::to_string(k));
            const temp_file one(images[k]);
            const run_result want = run_labelcmd(with(single, one.path));
            ASSERT_EQ(want.status, 0) << want.err;
            EXPECT_TRUE(out[k] == want.out) << "image " << k;
        }
    }
}

// A label file is read once: from standard input it still labels every image.
TEST(Stream, LabelFileFromStandardInputLabelsEveryImage) {
    const std::string labels = "one\ntwo\n";
    const std::vector<std::string> images = {pattern(80, 40, 255), pattern(60, 60, 255), pattern(80, 40, 255)};
    const temp_file stream(joined(images));
    const run_result got = run_labelcmd({"-images", "all", "-file", "-", "-x", "1", stream.path}, labels);
    ASSERT_EQ(got.status, 0) << got.err;
    const std::vector<std::string> out = split_p6(got.out);
    ASSERT_EQ(out.size(), images.size());
    const temp_file label_file(labels, ".txt");
    for (std::size_t k = 0; k < images.size(); ++k) {
        const temp_file one(images[k]);
        EXPECT_TRUE(out[k] == run_labelcmd({"-file", label_file.path, one.path}).out) << k;
    }
    // With the images on standard input, "-file -" has nothing to read from.
    const run_result refused = run_labelcmd({"-images", "all", "-file", "-", "-x", "1"}, joined(images));
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.out.empty());
    EXPECT_EQ(refused.err.rfind("labelcmd: -file -: standard input", 0), 0u) << refused.err;
}

// Without "-images all" only the first image is read, as it always was.
TEST(Stream, FirstImageOnlyByDefault) {
    const std::string first = pattern(50, 20, 255);
    const std::string input = first + pattern(30, 30, 255) + "junk";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"-images", "first"}, {"-images", "all", "-images", "first"}}) {
        const run_result r = run_labelcmd(args, input);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out == first);
    }
}

// What may follow an image: white space and the end of the input are fine;
// anything else fails after the images before it have been written.
TEST(Stream, EndOfStreamAndBadLaterImages) {
    const std::string a = pattern(40, 20, 255), b = pattern(30, 10, 255);
    struct row {
        std::string input;
        int written;  // images written before the end
        const char* err;  // how the message goes on after "labelcmd: NAME: ", or "" for success
    };
    const std::vector<row> rows = {
        {a, 1, ""},
        {a + b, 2, ""},
        {a + " \t\r\n\v\f\n", 1, ""},
        {a + "\n\n" + b + "\n", 2, ""},
        {a + "x", 1, "image 1: bad magic number"},
        {a + "\n# a comment\n" + b, 1, "image 1: bad magic number"},
        {a + b.substr(0, b.size() - 1), 1, "image 1: premature end of file"},
        {a + b + "P6\n", 2, "image 2: premature end of file"},
        {a + b + "P6\n3 1\n255\n\x01\x02", 2, "image 2: premature end of file"},
        {a + "P2\n1 1\n9\n10\n", 1, "image 1: sample value above maxval"},
        {a + "\n" + std::string(1, '\0'), 1, "image 1: bad magic number"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.err);
        const temp_file file(r.input);
        for (const bool from_file : {true, false}) {
            const run_result got = from_file ? run_labelcmd({"-images", "all", file.path})
                                             : run_labelcmd({"-images", "all", "-"}, r.input);
            const std::vector<std::string> out = split_p6(got.out);
            EXPECT_EQ(static_cast<int>(out.size()), r.written);
            ASSERT_GE(out.size(), 1u);
            EXPECT_TRUE(out[0] == a);
            if (*r.err == '\0') {
                EXPECT_EQ(got.status, 0) << got.err;
                EXPECT_EQ(got.err, "");
            } else {
                EXPECT_EQ(got.status, 1);
                const std::string name = from_file ? file.path : "standard input";
                // One line, naming the input and the image.
                EXPECT_EQ(got.err.rfind("labelcmd: " + name + ": " + r.err, 0), 0u) << got.err;
                EXPECT_EQ(got.err.find('\n'), got.err.size() - 1) << got.err;
            }
        }
    }
    // A bad first image fails as a single run does.
    EXPECT_EQ(run_labelcmd({"-images", "all"}, "x").err, run_labelcmd({}, "x").err);
}

// "%n" counts from 0, "%t" is the time at the frame rate (milliseconds rounded
// down), "%%" a percent sign: the label is the one "-text" draws for the text.
TEST(Stream, FrameNumbersAndTimes) {
    struct row {
        std::vector<std::string> args;  // before -frametext
        const char* tmpl;
        std::vector<const char*> texts;  // per image
    };
    const std::vector<row> rows = {
        {{}, "%n", {"0", "1", "2"}},
        {{}, "%t", {"00:00:00.000", "00:00:00.040", "00:00:00.080"}},
        {{"-rate", "29.97"}, "%t", {"00:00:00.000", "00:00:00.033", "00:00:00.066"}},
        {{"-rate", "3"}, "%t", {"00:00:00.000", "00:00:00.333", "00:00:00.666"}},
        {{"-rate", "0.001"}, "%t|%n", {"00:00:00.000|0", "00:16:40.000|1", "00:33:20.000|2"}},
        {{"-rate", "0.000001"}, "%t", {"00:00:00.000", "277:46:40.000", "555:33:20.000"}},
        {{"-rate", "1000000"}, "%t", {"00:00:00.000", "00:00:00.000", "00:00:00.000"}},
        {{"-rate", "50", "-rate", ".5"}, "%t", {"00:00:00.000", "00:00:02.000", "00:00:04.000"}},
        {{}, "100%% at %n%%", {"100% at 0%", "100% at 1%", "100% at 2%"}},
        {{}, "no sequences", {"no sequences", "no sequences", "no sequences"}},
    };
    const std::string im = pattern(260, 30, 255);
    const temp_file one(im);
    for (const row& r : rows) {
        SCOPED_TRACE(r.tmpl);
        std::vector<std::string> args = {"-images", "all", "-size", "10", "-y", "20"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        args.insert(args.end(), {"-frametext", r.tmpl, "-"});
        const run_result got = run_labelcmd(args, im + im + im);
        ASSERT_EQ(got.status, 0) << got.err;
        const std::vector<std::string> out = split_p6(got.out);
        ASSERT_EQ(out.size(), 3u);
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_TRUE(out[k] == run_labelcmd({"-size", "10", "-y", "20", "-text", r.texts[k], one.path}).out)
                << r.texts[k];
    }
    // The rate is a setting like the others: given after the label it changes nothing.
    EXPECT_TRUE(run_labelcmd({"-images", "all", "-frametext", "%t", "-rate", "1", "-"}, im + im).out ==
                run_labelcmd({"-images", "all", "-frametext", "%t", "-"}, im + im).out);
    // Without "-images all" the one image is number 0.
    EXPECT_TRUE(run_labelcmd({"-frametext", "%n %t", one.path}).out ==
                run_labelcmd({"-text", "0 00:00:00.000", one.path}).out);
}

// A bad template or rate is found before anything is written.
TEST(Stream, BadTemplatesAndRates) {
    const std::string im = pattern(40, 20, 255);
    struct row {
        std::vector<std::string> args;
        std::string err;  // "" for a usage error, which names the option
    };
    const std::vector<row> rows = {
        {{"-frametext", "%"}, "labelcmd: -frametext: '%' at the end of '%': use %n, %t, %{...} or %%\n"},
        {{"-frametext", "frame %x"}, "labelcmd: -frametext: unknown sequence '%x' in 'frame %x': use %n, %t, %{...} or %%\n"},
        // A template reaches the terminal printable and shortened, the hint kept.
        {{"-frametext", "\x1b]0;owned\x07 %q" + std::string(300, 'z')},
         "labelcmd: -frametext: unknown sequence '%q' in '\\x1b]0;owned\\x07 %q" + std::string(6, 'z') + "..." +
             std::string(39, 'z') + "': use %n, %t, %{...} or %%\n"},
        {{"-frametext", "%n%N"}, "labelcmd: -frametext: unknown sequence '%N'"},
        {{"-frametext", "% n"}, "labelcmd: -frametext: unknown sequence '% '"},
        {{"-frametext", "%\xc3\xa9"}, "labelcmd: -frametext: unknown sequence '%\\xc3'"},
        {{"-text", "ok", "-frametext", "50%"}, "labelcmd: -frametext: '%' at the end"},
        {{"-rate", "0"}, ""},
        {{"-rate", "0.000"}, ""},
        {{"-rate", "-25"}, ""},
        {{"-rate", "25fps"}, ""},
        {{"-rate", ""}, ""},
        {{"-rate", "."}, ""},
        {{"-rate", "1.2.3"}, ""},
        {{"-rate", "1e3"}, ""},
        {{"-rate", "0.0000001"}, ""},
        {{"-rate", "1000000.5"}, ""},
        {{"-images", "Al"}, ""},
        {{"-images", "2"}, ""},
        {{"-images"}, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args.back());
        for (const bool stream : {false, true}) {
            std::vector<std::string> args = r.args;
            if (stream)
                args.insert(args.begin(), {"-images", "all"});
            args.push_back("-");
            const run_result got = run_labelcmd(args, im + im);
            EXPECT_EQ(got.status, 1);
            EXPECT_TRUE(got.out.empty());
            const std::string want = !r.err.empty() ? r.err : "labelcmd: " + r.args.front();
            EXPECT_EQ(got.err.rfind(want, 0), 0u) << got.err;
            if (r.err.empty()) {
                EXPECT_NE(got.err.find("\nusage: labelcmd "), std::string::npos) << got.err;
            }
        }
    }
}

// Abbreviations that worked before keep their meaning; the new options answer
// to theirs.
TEST(Stream, Abbreviations) {
    const std::string im = pattern(120, 30, 255);
    const std::string two = run_labelcmd({"-images", "all", "-frametext", "%n", "-"}, im + im).out;
    ASSERT_EQ(split_p6(two).size(), 2u);
    EXPECT_TRUE(run_labelcmd({"-i", "all", "-fr", "%n", "-"}, im + im).out == two);
    EXPECT_TRUE(run_labelcmd({"--images", "all", "--frame", "%n", "-"}, im + im).out == two);
    EXPECT_TRUE(run_labelcmd({"-r", "25", "-i", "all", "-fr", "%n", "-"}, im + im).out == two);
    // "-f" is still "-file": here a file that does not exist.
    const run_result f = run_labelcmd({"-f", "%n", "-"}, im);
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.err.rfind("labelcmd: %n: ", 0), 0u) << f.err;
}

// Reads exactly `n` bytes from `fd`, or fewer if nothing arrives for `seconds`
// (a guard against a hang, not a measure of speed).
std::string read_some(int fd, std::size_t n, int seconds) {
    std::string got;
    char buf[65536];
    while (got.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, seconds * 1000) <= 0)
            break;
        const ssize_t r = read(fd, buf, std::min(sizeof buf, n - got.size()));
        if (r <= 0)
            break;
        got.append(buf, static_cast<std::size_t>(r));
    }
    return got;
}

// A live pipe keeps moving: the first image comes out while the second has
// not been written yet.
TEST(Stream, EachImageIsWrittenBeforeTheNextIsRead) {
    const std::string a = pattern(100, 40, 255), b = pattern(70, 30, 255);
    const temp_file one_a(a), one_b(b);
    const std::string want_a = run_labelcmd({"-frametext", "%n", one_a.path}).out;
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    const char* argv[] = {LABELCMD_BINARY, "-images", "all", "-frametext", "%n", nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, LABELCMD_BINARY, &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    std::signal(SIGPIPE, SIG_IGN);

    ASSERT_EQ(write(in[1], a.data(), a.size()), static_cast<ssize_t>(a.size()));
    const std::string first = read_some(out[0], want_a.size(), 30);
    EXPECT_TRUE(first == want_a) << "the first image did not come out on its own";
    ASSERT_EQ(write(in[1], b.data(), b.size()), static_cast<ssize_t>(b.size()));
    close(in[1]);
    const std::string rest = read_some(out[0], SIZE_MAX, 30);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::vector<std::string> images = split_p6(first + rest);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_TRUE(images[1] == run_labelcmd({"-frametext", "1", one_b.path}).out);
}

}  // namespace
