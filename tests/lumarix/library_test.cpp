// The library as other programs use it: the error-returning forms for every
// kind of failure (nothing left open or allocated behind them), what the reader
// reports besides the pixels, messages that name the input, state that starts
// clean on a second start-up, two whole runs in one process, and the command's
// own start-up (signals, --version to an output that cannot take it).

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "lumarix.h"
#include "run.h"
#include "testutil.h"

namespace {

class LibraryTest : public ::testing::Test {
  protected:
    void SetUp() override { pm_init("labelcmd"); }
};

std::string fixture(const std::string& name) { return read_file(std::string(FIXTURE_DIR) + "/" + name); }

TEST_F(LibraryTest, OpeningReportsWhyAndLeavesNothingOpen) {
    struct open_case {
        std::string name;
        std::string message;
    };
    const open_case cases[] = {
        {"no-such-dir/missing.ppm", "no-such-dir/missing.ppm: No such file or directory"},
        {FIXTURE_DIR, std::string(FIXTURE_DIR) + ": Is a directory"},
        {"", ": No such file or directory"},
    };
    const int before = open_fds();
    for (const open_case& c : cases) {
        pm_status status = stale_status();
        EXPECT_EQ(pm_try_openr(c.name.c_str(), &status), nullptr) << c.name;
        EXPECT_TRUE(status.failed);
        EXPECT_EQ(status.message, c.message);
        EXPECT_EQ(pm_try_openr(c.name.c_str(), nullptr), nullptr) << "a null status is allowed";
    }
    EXPECT_EQ(open_fds(), before);

    pm_status status = stale_status();
    FILE* file = pm_try_openr(FIXTURE_DIR "/src-colour.ppm", &status);
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(status.failed);
    EXPECT_STREQ(status.message, "");
    pm_close(file);
    EXPECT_EQ(open_fds(), before);
}

// A message longer than the status holds is cut and still terminated.
// A long file name is shortened in the middle, at a character boundary, so the
// reason after it always fits in the status.
TEST_F(LibraryTest, LongNamesLeaveRoomForTheReason) {
    pm_status status{};
    const std::string name = "no-such-dir/" + std::string(400, 'n') + "/last.ppm";
    EXPECT_EQ(pm_try_openr(name.c_str(), &status), nullptr);
    EXPECT_EQ(std::string(status.message),
              "no-such-dir/nnnnnnnnnnnn..." + std::string(28, 'n') + "/last.ppm: No such file or directory");
    // A cut never splits a character: "é" is two bytes, the cut falls after it.
    std::string accents;
    for (int i = 0; i < 60; ++i)
        accents += "\u00e9";
    EXPECT_EQ(pm_try_openr(("none/" + accents).c_str(), &status), nullptr);
    const std::string got = status.message;
    EXPECT_EQ(got.substr(0, 5 + 2 * 9) + "..." + accents.substr(0, 38), got.substr(0, got.find(':')));
    // A TIFF under a long name: the example command gets a name of its own.
    const std::string tif_name = temp_path(std::string(80, 'j') + ".tif");
    write_file(tif_name, std::string("II*\0\x08\0\0\0", 8));
    FILE* tif = pm_try_openr(tif_name.c_str(), &status);
    ASSERT_NE(tif, nullptr);
    int cols, rows;
    pixval maxval;
    EXPECT_EQ(ppm_try_readppm(tif, &cols, &rows, &maxval, nullptr, &status), nullptr);
    pm_close(tif);
    std::remove(tif_name.c_str());
    EXPECT_NE(std::string(status.message).find("..."), std::string::npos) << status.message;
    EXPECT_NE(std::string(status.message).find("e.g. convert image.tif image.ppm)"), std::string::npos)
        << status.message;
}

TEST_F(LibraryTest, ReadingFailuresAreReturnedFromStreamsAndMemory) {
    // Input that cannot be read at all: a directory opened behind our back.
    FILE* dir = std::fopen(FIXTURE_DIR, "rb");
    ASSERT_NE(dir, nullptr);
    int cols = -1, rows = -1;
    pixval maxval = 0;
    pm_status status{};
    EXPECT_EQ(ppm_try_readppm(dir, &cols, &rows, &maxval, nullptr, &status), nullptr);
    std::fclose(dir);
    EXPECT_EQ(std::string(status.message), "read error: Is a directory");
    EXPECT_EQ(cols, -1) << "nothing is set on failure";

    // No bytes, or no buffer at all.
    EXPECT_EQ(ppm_try_readppm_memory(nullptr, 0, &cols, &rows, &maxval, nullptr, &status), nullptr);
    EXPECT_EQ(std::string(status.message), "empty input: no image");
    EXPECT_EQ(ppm_try_readppm_memory("P6 1 1 255\n", 11, &cols, &rows, &maxval, nullptr, nullptr), nullptr);

    // Memory is read only as far as its length says, whatever follows it.
    const char bytes[] = "P5 2 1 255\nab";
    EXPECT_EQ(ppm_try_readppm_memory(bytes, sizeof bytes - 2, &cols, &rows, &maxval, nullptr, &status), nullptr);
    EXPECT_EQ(std::string(status.message), "premature end of file");
    status = stale_status();
    pixel** image = ppm_try_readppm_memory(bytes, sizeof bytes - 1, &cols, &rows, &maxval, nullptr, &status);
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(status.failed);
    EXPECT_EQ(image[0][1], (pixel{'b', 'b', 'b'}));
    pm_freearray(image, rows);
}

// What the reader tells besides the pixels, for every format and both sources.
TEST_F(LibraryTest, TheReaderTellsWhatItRead) {
    struct info_case {
        const char* file;
        int format;
        pixval maxval;
        int alpha_dropped;
    };
    const info_case cases[] = {
        {"im-p1.pbm", 1, 1, 0},          {"im-p2.pgm", 2, 255, 0},       {"im-p3-16.ppm", 3, 65535, 0},
        {"im-p4.pbm", 4, 1, 0},          {"im-p5-16.pgm", 5, 65535, 0},  {"im-p6.ppm", 6, 255, 0},
        {"im-rgb.pam", 7, 255, 0},       {"im-rgb-alpha.pam", 7, 255, 1}, {"im-grey-alpha.pam", 7, 255, 1},
        {"im-bw.pam", 7, 1, 0},
    };
    for (const info_case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string bytes = fixture(c.file);
        ppm_read_info info{-1, 0, -1};
        int cols = 0, rows = 0;
        pixval maxval = 0;
        pixel** from_memory = ppm_try_readppm_memory(bytes.data(), bytes.size(), &cols, &rows, &maxval, &info, nullptr);
        ASSERT_NE(from_memory, nullptr);
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.original_maxval, c.maxval);
        EXPECT_EQ(maxval, c.maxval);
        EXPECT_EQ(info.alpha_dropped, c.alpha_dropped);

        // The stream gives the same pixels and the same report.
        FILE* file = pm_openr((std::string(FIXTURE_DIR) + "/" + c.file).c_str());
        ppm_read_info stream_info{};
        int scols = 0, srows = 0;
        pixval smaxval = 0;
        pixel** from_stream = ppm_try_readppm(file, &scols, &srows, &smaxval, &stream_info, nullptr);
        pm_close(file);
        ASSERT_NE(from_stream, nullptr);
        EXPECT_EQ(std::tie(scols, srows, smaxval), std::tie(cols, rows, maxval));
        EXPECT_EQ(std::tie(stream_info.format, stream_info.original_maxval, stream_info.alpha_dropped),
                  std::tie(info.format, info.original_maxval, info.alpha_dropped));
        bool same = true;
        for (int y = 0; y < rows; ++y)
            same = same && std::memcmp(from_memory[y], from_stream[y], sizeof(pixel) * cols) == 0;
        EXPECT_TRUE(same);
        pm_freearray(from_memory, rows);
        pm_freearray(from_stream, srows);
    }
}

// A stream is left just after the image it held, at any size, so that
// whatever follows can be read next.
TEST_F(LibraryTest, TheStreamIsLeftAfterTheImage) {
    for (int width : {10, 400}) {
        SCOPED_TRACE(width);
        const test_image first = make_image(width, 300, {1, 2, 3});
        test_image second = make_image(3, 2, {9, 8, 7}, 9);
        second.at(2, 1) = {0, 1, 2};
        const std::string path = temp_path(".ppm");
        write_file(path, "P3 1 1 5\n4 4 4" + to_p6(first) + to_p6(second) + "tail");
        FILE* file = pm_openr(path.c_str());
        const test_image* images[] = {nullptr, &first, &second};  // the first, a tiny P3, unchecked
        for (const test_image* expected : images) {
            test_image got;
            pixel** rows = ppm_readppm(file, &got.width, &got.height, &got.maxval);
            for (int y = 0; y < got.height; ++y)
                got.px.insert(got.px.end(), rows[y], rows[y] + got.width);
            pm_freearray(rows, got.height);
            if (expected != nullptr) {
                EXPECT_TRUE(got == *expected);
            }
        }
        char rest[8] = {};
        EXPECT_EQ(std::fread(rest, 1, sizeof rest, file), 4u);
        EXPECT_STREQ(rest, "tail");
        pm_close(file);
        unlink(path.c_str());
    }
}

// The images of a stream through the try forms: the end is 0, a cut-short
// later image is -1 naming the input and the image, and a same-sized image
// lands in the previous one's rows.
TEST_F(LibraryTest, StreamsReportTheirFailuresByImage) {
    const test_image a = make_image(4, 3, {1, 2, 3}), b = make_image(4, 3, {7, 8, 9});
    const std::string cut = to_p6(a);
    const std::string path = temp_path(".ppm");
    write_file(path, to_p6(a) + "\n" + to_p6(b) + " \n" + cut.substr(0, cut.size() - 1));
    FILE* file = pm_openr(path.c_str());
    pixel** rows = nullptr;
    int width = 0, height = 0;
    pixval maxval = 0;
    pm_status status = stale_status();
    ASSERT_EQ(ppm_try_readppm_into(file, &rows, &width, &height, &maxval, nullptr, &status), 0);
    EXPECT_EQ(status.failed, 0);
    pixel** first = rows;
    ASSERT_EQ(ppm_try_nextimage(file, &status), 1);
    ASSERT_EQ(ppm_try_readppm_into(file, &rows, &width, &height, &maxval, nullptr, &status), 0);
    EXPECT_EQ(rows, first);
    EXPECT_EQ(rows[2][3].g, 8u);
    ASSERT_EQ(ppm_try_nextimage(file, &status), 1);
    EXPECT_EQ(ppm_try_readppm_into(file, &rows, &width, &height, &maxval, nullptr, &status), -1);
    EXPECT_STREQ(status.message, (path + ": image 2: premature end of file").c_str());
    EXPECT_EQ(rows, first);  // a same-sized image's rows stay the caller's
    EXPECT_EQ(ppm_try_nextimage(file, &status), 0);
    pm_freearray(rows, height);
    pm_close(file);
    unlink(path.c_str());
}

// Other image formats are named, with a way out that fits the input; the start
// of a PNG, JPEG or WebP file is read as one, and found short.
TEST_F(LibraryTest, OtherFormatsAreRecognisedAndTheInputNamed) {
    using namespace std::string_literals;
    struct format_case {
        std::string bytes;
        const char* file;  // the name the input is opened under
        std::string message;
    };
    const format_case cases[] = {
        {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "photo.png",
         "photo.png: premature end of file"},
        {"\xff\xd8\xff\xe0\0\x10JFIF"s, "photo.jpg",
         "photo.jpg: premature end of file"},
        {"MM\0*\0\0\0\x08"s, "anim",
         "anim: not a PNM image (it looks like TIFF; convert it first, e.g. convert anim anim.ppm)"},
        {"II*\0\x08\0\0\0"s, "scan.tiff",
         "scan.tiff: not a PNM image (it looks like TIFF; convert it first, e.g. convert scan.tiff scan.ppm)"},
        {"MM\0*\0\0\0\x08"s, "scan.tif",
         "scan.tif: not a PNM image (it looks like TIFF; convert it first, e.g. convert scan.tif scan.ppm)"},
        {"RIFF\x24\0\0\0WEBPVP8 "s, "web.webp",
         "web.webp: premature end of file"},
        {"RIFF\x24\0\0\0WAVEfmt "s, "sound.wav", "sound.wav: bad magic number: not a PPM, PGM, PBM, PAM, PNG, JPEG, WebP or GIF image"},
        {"BM\x3e\0\0\0\0\0"s, "icon.bmp",
         "icon.bmp: not a PNM image (it looks like BMP; convert it first, e.g. convert icon.bmp icon.ppm)"},
        {"\x1f\x8b\x08\0\0\0\0\0"s, "in.ppm.gz",
         "in.ppm.gz: not a PNM image (it looks gzip-compressed; decompress it first, e.g. gzip -dc in.ppm.gz)"},
        {"P6 1 1 255\n\xff"s, "short.ppm", "short.ppm: premature end of file"},
        {""s, "empty.ppm", "empty.ppm: empty input: no image"},
    };
    const std::string dir = temp_path();
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    for (const format_case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir + "/" + c.file;
        write_file(path, c.bytes);
        // Opened by name in its directory, as a user would give it.
        ASSERT_EQ(chdir(dir.c_str()), 0);
        FILE* file = pm_openr(c.file);
        int cols, rows;
        pixval maxval;
        pm_status status{};
        EXPECT_EQ(ppm_try_readppm(file, &cols, &rows, &maxval, nullptr, &status), nullptr);
        pm_close(file);
        EXPECT_EQ(std::string(status.message), c.message);
        // From memory the input has no name.
        EXPECT_EQ(ppm_try_readppm_memory(c.bytes.data(), c.bytes.size(), &cols, &rows, &maxval, nullptr, &status),
                  nullptr);
        EXPECT_EQ(std::string(status.message).find(c.file), std::string::npos) << status.message;
        unlink(path.c_str());
    }
    ASSERT_EQ(chdir("/"), 0);
    rmdir(dir.c_str());

    // The command on standard input.
    const run_result r = run_labelcmd({}, "\xff\xd8\xff\xe0\0\x10JFIF"s);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "labelcmd: standard input: premature end of file\n");
}

TEST_F(LibraryTest, ColoursAndWritesReportTheirFailures) {
    struct colour_case {
        const char* spec;
        pixval maxval;
        const char* message;
    };
    const colour_case colours[] = {
        {"gren", 255, "unknown colour 'gren' (did you mean 'green'?)"},
        {"#12345", 255, "unknown colour '#12345'"},
        {"red", 0, "cannot scale a colour to maxval 0"},
        {"red", 65536, "cannot scale a colour to maxval 65536"},
    };
    for (const colour_case& c : colours) {
        pixel colour{1, 2, 3};
        pm_status status{};
        EXPECT_EQ(ppm_try_parsecolor(c.spec, c.maxval, &colour, &status), -1) << c.spec;
        EXPECT_EQ(std::string(status.message), c.message);
        EXPECT_EQ(colour, (pixel{1, 2, 3})) << "left alone on failure";
    }
    pixel colour{};
    pm_status status = stale_status();
    EXPECT_EQ(ppm_try_parsecolor("rgb:ff/80/0", 255, &colour, &status), 0);
    EXPECT_FALSE(status.failed);
    EXPECT_EQ(colour, (pixel{255, 128, 0}));

    pixel** image = ppm_allocarray(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            image[y][x] = {9, 9, 9};
    struct write_case {
        const char* path;
        int cols, rows;
        pixval maxval;
        const char* message;
    };
    const write_case writes[] = {
        {"/dev/full", 3, 2, 255, "write error: No space left on device"},
        {"/dev/null", 0, 2, 255, "cannot write an image of 0 x 2 pixels with maxval 255"},
        {"/dev/null", 3, -1, 255, "cannot write an image of 3 x -1 pixels with maxval 255"},
        {"/dev/null", 3, 2, 0, "cannot write an image of 3 x 2 pixels with maxval 0"},
        {"/dev/null", 3, 2, 65536, "cannot write an image of 3 x 2 pixels with maxval 65536"},
    };
    for (const write_case& w : writes)
        for (int plain : {0, 1}) {
            FILE* out = std::fopen(w.path, "wb");
            ASSERT_NE(out, nullptr);
            pm_status ws{};
            EXPECT_EQ(ppm_try_writeppm(out, image, w.cols, w.rows, w.maxval, plain, &ws), -1) << w.message;
            std::fclose(out);
            EXPECT_EQ(std::string(ws.message), w.message);
        }
    FILE* out = std::tmpfile();
    status = stale_status();
    EXPECT_EQ(ppm_try_writeppm(out, image, 3, 2, 5, 0, &status), 0);
    EXPECT_FALSE(status.failed);
    EXPECT_EQ(std::ftell(out), static_cast<long>(std::string("P6\n3 2\n5\n").size() + 18));
    std::fclose(out);
    pm_freearray(image, 2);
}

// Exits 0 when, under an address-space limit, an image too large for it is
// refused as out of memory and the memory taken on the way is given back.
void read_beyond_the_limit() {
    const rlimit limit{200 << 20, 200 << 20};
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        std::exit(2);
    // 48 MB of samples become 192 MB of pixels.
    std::string bytes = "P6 4000 4000 255\n";
    bytes.resize(bytes.size() + 4000 * 4000 * 3, '\x11');
    for (int round = 0; round < 2; ++round) {
        int cols, rows;
        pixval maxval;
        pm_status status{};
        if (ppm_try_readppm_memory(bytes.data(), bytes.size(), &cols, &rows, &maxval, nullptr, &status) != nullptr)
            std::exit(1);
        if (std::string(status.message) != "out of memory")
            std::exit(4);
    }
    // What the failures took was released: an image half the size still fits.
    bytes = "P6 4000 2000 255\n";
    bytes.resize(bytes.size() + 4000 * 2000 * 3, '\x11');
    int cols, rows;
    pixval maxval;
    pixel** image = ppm_try_readppm_memory(bytes.data(), bytes.size(), &cols, &rows, &maxval, nullptr, nullptr);
    std::exit(image != nullptr ? 0 : 3);
}

TEST_F(LibraryTest, RunningOutOfMemoryIsReturned) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer reserves more address space than the limit allows";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "the sanitizer reserves more address space than the limit allows";
#endif
#endif
    EXPECT_EXIT(read_beyond_the_limit(), ::testing::ExitedWithCode(0), "");
}

// A second start-up starts clean, but standard input once closed stays closed:
// it is never handed out again. Exits 0 when the second start-up renamed the
// program and standard input, closed before it, is still refused.
void start_twice() {
    pm_init("/bin/first");
    pm_close(pm_openr("-"));
    char prog[] = "second";
    char* argv[] = {prog, nullptr};
    int argc = 1;
    ppm_init(&argc, argv);
    pm_status status{};
    const bool refused = pm_try_openr("-", &status) == nullptr &&
                         std::string(status.message) == "-: standard input has already been read and closed";
    const bool renamed = std::string(pm_progname()) == "second" && argc == 1;
    pm_init(nullptr);
    std::exit(refused && renamed && std::string(pm_progname()) == "lumarix" ? 0 : 1);
}

TEST_F(LibraryTest, ASecondStartUpStartsClean) {
    EXPECT_EXIT(start_twice(), ::testing::ExitedWithCode(0), "");
}

// Runs the command twice in this process, the images going to `out`; exits 0
// when both runs succeeded.
void run_twice(const std::string& out, const std::vector<std::string>& args) {
    if (std::freopen(out.c_str(), "wb", stdout) == nullptr)
        std::exit(2);
    for (int run = 0; run < 2; ++run) {
        std::vector<std::string> words = {"labelcmd"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        if (labelcmd_run(static_cast<int>(words.size()), argv.data()) != 0)
            std::exit(3);
    }
    std::fflush(stdout);
    std::exit(0);
}

// Two whole runs of the command in one process write the same bytes as the
// command does once.
TEST_F(LibraryTest, TwoRunsInOneProcessWriteTheSameImage) {
    const std::string in = temp_path(".ppm");
    const std::string out = temp_path(".out");
    write_file(in, fixture("src-colour.ppm"));
    const std::vector<std::string> args = {"-size", "9", "-colour", "red", "-text", "Twice", in};
    const run_result once = run_labelcmd(args);
    ASSERT_EQ(once.status, 0) << once.err;
    EXPECT_EXIT(run_twice(out, args), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(read_file(out) == once.out + once.out);
    unlink(in.c_str());
    unlink(out.c_str());
}

// The command's start-up: --version to an output that cannot take it fails,
// and a file size limit is a write error, not a signal.
TEST_F(LibraryTest, TheCommandReportsOutputItCannotWrite) {
    run_result r = run_labelcmd_to({"--version"}, "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "labelcmd: write error: No space left on device\n");

    r = run_program("/bin/sh", {"-c", "exec \"$0\" --version >&-", LABELCMD_BINARY});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "labelcmd: write error: Bad file descriptor\n");

    const std::string in = temp_path(".ppm");
    const std::string out = temp_path(".ppm");
    write_file(in, to_p6(make_image(200, 100, {1, 2, 3})));
    r = run_program("/bin/sh", {"-c", "ulimit -f 8 && exec \"$0\" \"$1\" > \"$2\"", LABELCMD_BINARY, in, out});
    unlink(in.c_str());
    unlink(out.c_str());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "labelcmd: write error: File too large\n");
}

}  // namespace
