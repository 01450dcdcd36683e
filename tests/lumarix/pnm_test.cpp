// The image reader and writer: every format from fixtures written by other
// tools, hand-made headers with comments in odd places, every kind of bad input,
// memory in step with the data on lying headers, round trips and write failures.

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

// Reads an image from `bytes` through a real stream.
test_image read_image(const std::string& bytes) {
    // The bytes go to an anonymous temporary file and are rewound, so the reader starts at byte 0
    // of a real FILE stream.
    FILE* file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    test_image im;
    pixel** rows = nullptr;
    // If failures throw, the file is closed before rethrowing so that a failing case does not leak
    // the stream.
    try {
        rows = ppm_readppm(file, &im.width, &im.height, &im.maxval);
    } catch (...) {
        std::fclose(file);
        throw;
    }
    std::fclose(file);
    // Rows are copied in order, width pixels each, so px holds the image row-major, the same
    // layout test_image::at reads.
    for (int y = 0; y < im.height; ++y)
        im.px.insert(im.px.end(), rows[y], rows[y] + im.width);
    pm_freearray(rows, im.height);
    // Read in place from memory, the same bytes give the same image.
    test_image again;
    // The same bytes go through the in-memory reader with a null status pointer. The stream result
    // must match it pixel for pixel and in width, height and maxval.
    rows = ppm_try_readppm_memory(bytes.data(), bytes.size(), &again.width, &again.height, &again.maxval, nullptr,
                                  nullptr);
    EXPECT_NE(rows, nullptr);
    // The rows != nullptr guard keeps a failed memory read from dereferencing a null row array.
    // The EXPECT_NE above has already recorded that failure.
    for (int y = 0; rows != nullptr && y < again.height; ++y)
        again.px.insert(again.px.end(), rows[y], rows[y] + again.width);
    pm_freearray(rows, again.height);
    EXPECT_TRUE(again == im) << "memory and stream differ";
    return im;
}

// The failure that reading `bytes` ends with; fails the test if it succeeds.
pm_failure read_failure(const std::string& bytes) {
    // The guard lives for the whole read, so a reading failure reaches the catch below as a
    // pm_failure. If the read succeeds, a default pm_failure is returned after ADD_FAILURE so
    // callers can go on comparing fields.
    throwing_failures guard;
    try {
        read_image(bytes);
    } catch (const pm_failure& f) {
        return f;
    }
    ADD_FAILURE() << "read did not fail";
    return {};
}

// The bytes ppm_writeppm writes for `im`.
std::string write_image(const test_image& im, int plain) {
    pixel** rows = ppm_allocarray(im.width, im.height);
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x)
            rows[y][x] = im.at(x, y);
    FILE* file = std::tmpfile();
    ppm_writeppm(file, rows, im.width, im.height, im.maxval, plain);
    pm_freearray(rows, im.height);
    // The temporary file starts empty, so ftell after writing is the number of bytes written. The
    // string is sized to that before rewinding and reading the bytes back.
    std::string bytes(static_cast<std::size_t>(std::ftell(file)), '\0');
    std::rewind(file);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
    return bytes;
}

// The generator is seeded, so a given seed always yields the same image. Pixel (0,0) is then
// forced to {maxval, 0, maxval}, so both ends of the sample range appear whatever the generator
// drew.
test_image random_image(int width, int height, pixval maxval, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<pixval> sample(0, maxval);
    test_image im = make_image(width, height, {0, 0, 0}, maxval);
    for (pixel& p : im.px)
        p = {sample(rng), sample(rng), sample(rng)};
    im.at(0, 0) = {maxval, 0, maxval};  // the extremes always appear
    return im;
}

// Fixtures are read whole from FIXTURE_DIR, joined with a single '/'.
std::string fixture(const std::string& name) { return read_file(std::string(FIXTURE_DIR) + "/" + name); }

class PnmTest : public ::testing::Test {
  protected:
    // The program name given here prefixes every expected message, as in "labelcmd: premature end
    // of file".
    void SetUp() override { pm_init("labelcmd"); }
};

// ---- Formats ----

struct fixture_case {
    const char* file;
    const char* source;  // the P6 it was made from: the expected pixels
    pixval maxval;       // the expected maxval; 1 scales the source's 0/255 to 0/1
};

TEST_F(PnmTest, ReadsEveryFormatWrittenByOtherTools) {
    const fixture_case cases[] = {
        {"im-p1.pbm", "src-bw.ppm", 1},           {"im-p4.pbm", "src-bw.ppm", 1},
        {"pil-p4.pbm", "src-bw.ppm", 1},          {"im-bw.pam", "src-bw.ppm", 1},
        {"im-p2.pgm", "src-grey.ppm", 255},       {"im-p5.pgm", "src-grey.ppm", 255},
        {"pil-p5.pgm", "src-grey.ppm", 255},      {"im-grey.pam", "src-grey.ppm", 255},
        {"im-grey-alpha.pam", "src-grey.ppm", 255}, {"im-p3.ppm", "src-colour.ppm", 255},
        {"im-p6.ppm", "src-colour.ppm", 255},     {"pil-p6.ppm", "src-colour.ppm", 255},
        {"im-rgb.pam", "src-colour.ppm", 255},    {"im-rgb-alpha.pam", "src-colour.ppm", 255},
        {"im-p5-16.pgm", "src-grey16.ppm", 65535}, {"pil-p5-16.pgm", "src-grey16.ppm", 65535},
        {"im-p3-16.ppm", "src-colour16.ppm", 65535}, {"im-p6-16.ppm", "src-colour16.ppm", 65535},
        {"im-rgb-16.pam", "src-colour16.ppm", 65535},
    };
    for (const fixture_case& c : cases) {
        SCOPED_TRACE(c.file);
        test_image expected = parse_p6(fixture(c.source));
        // Black-and-white fixtures are compared against the 0/255 source scaled down: each sample
        // divided by 255, so {255, 0, 255} becomes {1, 0, 1} and maxval becomes 1.
        if (c.maxval == 1) {
            expected.maxval = 1;
            for (pixel& p : expected.px)
                p = {p.r / 255, p.g / 255, p.b / 255};
        }
        EXPECT_EQ(read_image(fixture(c.file)), expected);
    }
}

struct bytes_case {
    const char* what;
    std::string bytes;
    test_image expected;
};

// Builds a one-row image whose pixel i has values[i] in all three channels. For example, {9, 4}
// gives {9,9,9} and {4,4,4}.
test_image grey_row(std::vector<pixval> values, pixval maxval) {
    test_image im = make_image(static_cast<int>(values.size()), 1, {0, 0, 0}, maxval);
    for (std::size_t i = 0; i < values.size(); ++i)
        im.px[i] = {values[i], values[i], values[i]};
    return im;
}

TEST_F(PnmTest, ReadsHeadersAndRastersInEveryAllowedShape) {
    using namespace std::string_literals;
    const test_image one_red = make_image(1, 1, {255, 0, 0});
    const bytes_case cases[] = {
        {"comments wherever white space may be", "P6#a\n#b\n 1#c\n#d\n1 #e\n255#f\n\xff\0\0"s, one_red},
        {"a comment ends the maxval", "P6 1 1 255#\xff\n\xff\0\0"s, one_red},
        {"the raster may start with white space or '#'", "P5 3 1 255\n \t#",
         grey_row({' ', '\t', '#'}, 255)},
        {"odd maxval", "P2 3 1 7\n0 7\n3", grey_row({0, 7, 3}, 7)},
        {"maxval 256 takes two bytes", "P5 2 1 256\n\x01\x00\x00\xff"s, grey_row({256, 255}, 256)},
        {"maxval 1", "P5 3 1 1\n\x01\x00\x01"s, grey_row({1, 0, 1}, 1)},
        {"plain PBM without white space", "P1 4 1\n0110", grey_row({1, 0, 0, 1}, 1)},
        {"plain samples across lines, with comments", "P3 1 1 255\n255 # red\n0\n0\n", one_red},
        {"raw PBM pads each row to a byte", "P4 3 2\n\xa0\x5f"s, [] {
             // PBM bits run most significant first and a 1 bit is black. Byte 0xa0 (10100000)
             // blackens x=0 and x=2 of row 0. Byte 0x5f (01011111) blackens x=1 of row 1, and its
             // last five bits are row padding.
             test_image im = make_image(3, 2, {1, 1, 1}, 1);
             im.at(0, 0) = im.at(2, 0) = im.at(1, 1) = {0, 0, 0};
             return im;
         }()},
        {"PAM fields in any order, comments, blank lines and spaces",
         "P7\n# made by hand\nTUPLTYPE GRAYSCALE\n\n  MAXVAL 9  \nDEPTH 1\nHEIGHT 1\nWIDTH 2\nENDHDR\n\x09\x04"s,
         grey_row({9, 4}, 9)},
        {"PAM BLACKANDWHITE: 1 is white", "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n\x01\x00"s,
         grey_row({1, 0}, 1)},
        {"only the first image is read", "P6 1 1 255\n\xff\0\0P6 2 2 255\n"s, one_red},
    };
    for (const bytes_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read_image(c.bytes), c.expected);
    }
}

// ---- Bad input ----

struct bad_case {
    std::string bytes;
    const char* message;  // the whole line on standard error
};

TEST_F(PnmTest, RefusesBadInputWithAClearMessage) {
    using namespace std::string_literals;
    // Width and height are both 2147483647, the top of the accepted range. Only six raster bytes
    // follow, so the expected failure is the missing data, not the size.
    const std::string big = "P6\n" + std::to_string(0x7fffffff) + " " + std::to_string(0x7fffffff) + "\n255\n";
    const bad_case cases[] = {
        {"", "labelcmd: empty input: no image\n"},
        {"GIF89a", "labelcmd: premature end of file\n"},
        {"GIF88a", "labelcmd: bad magic number: not a PPM, PGM, PBM, PAM, PNG, JPEG, WebP or GIF image\n"},
        {"P8 1 1 255\n", "labelcmd: bad magic number: not a PPM, PGM, PBM, PAM, PNG, JPEG, WebP or GIF image\n"},
        {"P61 1 255\n", "labelcmd: bad magic number: not a PPM, PGM, PBM, PAM, PNG, JPEG, WebP or GIF image\n"},
        {"P", "labelcmd: bad magic number: not a PPM, PGM, PBM, PAM, PNG, JPEG, WebP or GIF image\n"},
        {"P6", "labelcmd: premature end of file\n"},
        {"P6\n", "labelcmd: premature end of file\n"},
        {"P6 1 1", "labelcmd: premature end of file\n"},
        {"P6 0 1 255\n", "labelcmd: width 0 out of range (1 to 2147483647)\n"},
        {"P6 1 2147483648 255\n", "labelcmd: height 2147483648 out of range (1 to 2147483647)\n"},
        {"P6 1 99999999999999999999999999999 255\n",
         "labelcmd: height 999999999...999999999999999 out of range (1 to 2147483647)\n"},
        {"P6 -1 1 255\n", "labelcmd: bad width in the header: '-1' is not a positive whole number\n"},
        {"P6 1 one 255\n", "labelcmd: bad height in the header: 'one' is not a positive whole number\n"},
        {"P6 1 1 255x\n", "labelcmd: bad maxval in the header: '255x' is not a positive whole number\n"},
        {"P6 1 1 0\n", "labelcmd: maxval 0 out of range (1 to 65535)\n"},
        {"P5 1 1 65536\n\0\0"s, "labelcmd: maxval 65536 out of range (1 to 65535)\n"},
        {"P6 2 1 255\nabc", "labelcmd: premature end of file\n"},
        {"P5 2 2 65535\n\0\0\0\0\0\0\0"s, "labelcmd: premature end of file\n"},
        {"P3 1 1 255\n1 2", "labelcmd: premature end of file\n"},
        {"P4 9 2\n\0\0\0"s, "labelcmd: premature end of file\n"},
        {big + "abcdef", "labelcmd: premature end of file\n"},
        {"P5 2 1 100\n\x64\x65"s, "labelcmd: sample value above maxval\n"},
        {"P5 1 1 1000\n\x03\xe9"s, "labelcmd: sample value above maxval\n"},
        {"P6 1 1 254\n\0\xff\0"s, "labelcmd: sample value above maxval\n"},
        {"P2 1 1 7\n8", "labelcmd: sample value above maxval\n"},
        {"P3 1 1 255\n1 2 99999999999999", "labelcmd: sample value above maxval\n"},
        {"P3 1 1 255\n1 2 x", "labelcmd: junk in the raster: a sample is not a whole number\n"},
        {"P1 2 1\n02", "labelcmd: junk in the raster: a PBM pixel is not 0 or 1\n"},
        {"P7\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n", "labelcmd: bad PAM header: no WIDTH line\n"},
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR\n", "labelcmd: bad PAM header: no TUPLTYPE line\n"},
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n",
         "labelcmd: unknown PAM tuple type 'CMYK'\n"},
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n",
         "labelcmd: PAM tuple type RGB needs depth 3, not 4\n"},
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE BLACKANDWHITE\nENDHDR\n",
         "labelcmd: PAM tuple type BLACKANDWHITE needs maxval 1, not 255\n"},
        {"P7\nWIDTH 1\nHEIGHT 1\nCOLOUR red\n", "labelcmd: bad PAM header: unknown field 'COLOUR'\n"},
        {"P7\nWIDTH 0\n", "labelcmd: width 0 out of range (1 to 2147483647)\n"},
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\n", "labelcmd: premature end of file\n"},
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE GRAYSCALE\nENDHDR\n\x02"s,
         "labelcmd: sample value above maxval\n"},
        {"P7\n" + std::string(300, '#') + "\n", "labelcmd: bad PAM header: line too long\n"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 60));
        const pm_failure f = read_failure(c.bytes);
        EXPECT_EQ(f.status, 1);
        EXPECT_EQ(f.text, c.message);
        // The same reason, returned instead, from memory and from a stream.
        const std::string reason = std::string(c.message).substr(10, std::strlen(c.message) - 11);
        int cols, rows;
        pixval maxval;
        pm_status status{};
        EXPECT_EQ(ppm_try_readppm_memory(c.bytes.data(), c.bytes.size(), &cols, &rows, &maxval, nullptr, &status),
                  nullptr);
        EXPECT_TRUE(status.failed);
        EXPECT_EQ(status.message, reason);
        FILE* file = std::tmpfile();
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), file);
        std::rewind(file);
        // The status is reset so that the stream call's message is checked on its own, not left
        // over from the memory call.
        status = pm_status{};
        EXPECT_EQ(ppm_try_readppm(file, &cols, &rows, &maxval, nullptr, &status), nullptr);
        std::fclose(file);
        EXPECT_EQ(status.message, reason);
    }
}

TEST_F(PnmTest, TheCommandReportsBadInputOnStandardErrorOnly) {
    // A 2x2 P6 raster needs 12 bytes and gets 3. The command names its input as "standard input"
    // in the message, and nothing goes to standard output.
    const run_result r = run_labelcmd({}, "P6 2 2 255\nabc");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "labelcmd: standard input: premature end of file\n");
}

// A header may claim any size; memory must follow the data, so under a small
// address-space limit a lying header still fails on the missing data.
TEST_F(PnmTest, MemoryFollowsTheDataNotTheHeader) {
#if defined(__SANITIZE_ADDRESS__)
    // The test is skipped under the sanitizers because the ulimit below would stop the sanitized
    // binary regardless of the header.
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
    GTEST_SKIP() << "the sanitizer reserves more address space than the limit allows";
#endif
#endif
    // About a MiB of data each (a PBM byte is 8 pixels: 96 bytes of image).
    const std::string headers[] = {
        "P6\n1000000 1000000\n255\n",       // rows wider than a block
        "P6\n20000 1000000\n255\n",         // many short rows
        "P4\n2147483647 2147483647\n",      // the largest claim there is
        "P5\n1000 2147483647\n65535\n",     // a row array of 16 GiB
        "P3\n1000000 1000000\n255\n",       // plain rasters too
        "P7\nWIDTH 2147483647\nHEIGHT 2147483647\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
    };
    for (const std::string& header : headers) {
        SCOPED_TRACE(header);
        // Each header gets 1 MiB of 0x55 bytes, except P4, which gets 64 KiB because each PBM byte
        // expands to eight pixels.
        std::string data(header[1] == '4' ? 1 << 16 : 1 << 20, '\x55');
        // For plain PPM, the bytes are rewritten in pairs as "1 ", since 'U' (0x55) would be junk
        // in a plain raster. The size is even, so every pair is whole.
        if (header[1] == '3')
            for (std::size_t i = 0; i < data.size(); i += 2)
                data.replace(i, 2, "1 ");
        const std::string input = header + data;
        // ulimit -v 200000 caps the address space at 200000 KiB. The binary arrives as $0 of sh
        // -c, and exec makes the shell's exit status the command's own.
        const run_result r = run_program(
            "/bin/sh", {"-c", "ulimit -v 200000 && exec \"$0\"", LABELCMD_BINARY}, input);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "labelcmd: standard input: premature end of file\n");
        // From a regular file storage is mapped up front for what its bytes can hold.
        const std::string path = temp_path(".ppm");
        write_file(path, input);
        // The same input is given as a file named on the command line, passed as $1, with empty
        // standard input.
        const run_result f = run_program(
            "/bin/sh", {"-c", "ulimit -v 200000 && exec \"$0\" \"$1\"", LABELCMD_BINARY, path}, "");
        unlink(path.c_str());
        EXPECT_EQ(f.status, 1);
        // Here the message names the file path where the standard-input run says "standard input".
        EXPECT_EQ(f.err, "labelcmd: " + path + ": premature end of file\n");
    }
}

// ---- Streams ----

// The images of a stream, one after another through ppm_nextimage and
// ppm_readppm_into: each reads as it would alone, one of the same size as the
// one before lands in that one's storage, and the end is found after trailing
// white space. A failure inside a reused image leaves it to the caller.
TEST_F(PnmTest, ReadsAStreamImageAfterImage) {
    struct part {
        test_image image;
        int plain;
    };
    // Images of the same size follow each other (7x3 three times, 400000x2 twice) so that storage
    // reuse is exercised. The final 2x9 image is a new size. Binary and plain forms alternate.
    const std::vector<part> parts = {
        {random_image(7, 3, 255, 1), 0},      {random_image(7, 3, 1000, 2), 1},
        {random_image(7, 3, 65535, 3), 0},    {random_image(400000, 2, 255, 4), 0},
        {random_image(400000, 2, 255, 5), 1}, {random_image(2, 9, 1, 6), 0},
    };
    std::string stream;
    for (const part& p : parts)
        stream += write_image(p.image, p.plain) + "\n";
    stream += " \t\r\n";
    FILE* file = std::tmpfile();
    std::fwrite(stream.data(), 1, stream.size(), file);
    std::rewind(file);
    pixel** rows = nullptr;
    int width = 0, height = 0;
    pixval maxval = 0;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(ppm_nextimage(file), 1);
        // The row array and first row pointer are kept so that, for a same-size image, the read
        // can be checked to have landed in the same storage.
        const pixel** before = const_cast<const pixel**>(rows);
        const pixel* first_row = rows ? rows[0] : nullptr;
        // This is false for the first image, since rows is still null and there is nothing to
        // reuse.
        const bool same_size = rows && parts[k].image.width == width && parts[k].image.height == height;
        ppm_readppm_into(file, &rows, &width, &height, &maxval);
        // make_image sets width, height and maxval. px is then emptied and refilled from the rows
        // just read.
        test_image got = make_image(width, height, {}, maxval);
        got.px.clear();
        for (int y = 0; y < height; ++y)
            got.px.insert(got.px.end(), rows[y], rows[y] + width);
        EXPECT_TRUE(got == parts[k].image);
        if (same_size) {
            EXPECT_EQ(before, const_cast<const pixel**>(rows));
            EXPECT_EQ(first_row, rows[0]);
        }
    }
    // Both calls return 0: the end is reported after the trailing white space, and again when
    // asked once more.
    EXPECT_EQ(ppm_nextimage(file), 0);
    EXPECT_EQ(ppm_nextimage(file), 0);
    std::fclose(file);

    // Cut short inside an image of the same size, and inside one of a new size.
    throwing_failures guard;
    // The first input is the start of a 2x9 binary image, the same size as the storage left in
    // rows. The second is a 3x3 P5 image with one raster byte of nine, a new size.
    for (const std::string& next : {write_image(parts[5].image, 0).substr(0, 20), std::string("P5 3 3 255\n\1")}) {
        FILE* cut = std::tmpfile();
        // fputs stops at the first zero byte, which can only cut the first input shorter; either
        // way its raster is incomplete.
        std::fputs(next.c_str(), cut);
        std::rewind(cut);
        EXPECT_THROW(ppm_readppm_into(cut, &rows, &width, &height, &maxval), pm_failure);
        std::fclose(cut);
        // If storage survives a failed read, it must still describe the last 2x9 image.
        if (rows != nullptr) {
            EXPECT_EQ(width, 2);
            EXPECT_EQ(height, 9);
        }
    }
    EXPECT_EQ(rows, nullptr);  // released before the new size was read
    pm_freearray(rows, height);
}

// ---- Writing and round trips ----

TEST_F(PnmTest, WritesBinaryPpmByteForByte) {
    // maxvals 1, 100 and 255 use one byte per sample, and 256 and 65535 use two. The seed is the
    // maxval, so each image is fixed.
    for (pixval maxval : {1u, 100u, 255u, 256u, 65535u}) {
        SCOPED_TRACE(maxval);
        const test_image im = random_image(7, 5, maxval, maxval);
        // to_p6 is the test's own encoding of the same image, so the writer's binary output must
        // match it exactly.
        EXPECT_EQ(write_image(im, 0), to_p6(im));
    }
}

// Drawing may leave samples above maxval (a colour parsed for another maxval):
// the writer puts out maxval for them, in both forms and every sample width,
// and leaves the samples at or below maxval alone.
TEST_F(PnmTest, WritesSamplesAboveMaxvalAsMaxval) {
    for (pixval maxval : {1u, 200u, 255u, 256u, 65535u}) {
        for (int plain : {0, 1}) {
            SCOPED_TRACE(std::to_string(maxval) + (plain ? " plain" : " binary"));
            // over receives the out-of-range samples, while clamped gets maxval in the same places
            // and otherwise matches over.
            test_image over = random_image(37, 3, maxval, maxval + 7);
            test_image clamped = over;
            // These run from just over maxval up to the largest unsigned value, past every one-
            // and two-byte sample width.
            const pixval above[] = {maxval + 1, 2 * maxval + 1, 65536, 0x80000000u, 0xffffffffu};
            // Every second pixel gets one bad channel chosen by i%3 and a value chosen by i%5. For
            // example, i=0 sets r from above[0], i=2 sets b from above[2], and i=6 sets r from
            // above[1], so all channels and all values recur.
            for (std::size_t i = 0; i < over.px.size(); i += 2) {
                pixval& sample = i % 3 == 0 ? over.px[i].r : i % 3 == 1 ? over.px[i].g : over.px[i].b;
                pixval& expected = i % 3 == 0 ? clamped.px[i].r : i % 3 == 1 ? clamped.px[i].g : clamped.px[i].b;
                sample = above[i % std::size(above)];
                expected = maxval;
            }
            // Writing over must give exactly clamped's bytes, and reading them back must give
            // clamped.
            EXPECT_EQ(write_image(over, plain), write_image(clamped, plain));
            EXPECT_EQ(read_image(write_image(over, plain)), clamped);
        }
    }
}

TEST_F(PnmTest, RoundTripsEveryShapeOfImage) {
    struct shape {
        int width, height;
        pixval maxval;
        int plain;
    };
    // Long rows go through the reader in pieces; rows over 4 MiB of pixels get
    // storage of their own that grows while they are read.
    const shape shapes[] = {
        {1, 1, 255, 0},     {1, 1, 1, 1},      {13, 11, 7, 0},  {13, 11, 7, 1},
        {40, 30, 255, 0},   {40, 30, 255, 1},  {9, 4, 65535, 0}, {9, 4, 65535, 1},
        {3, 20000, 300, 0}, {60000, 2, 255, 0}, {400000, 1, 255, 0}, {200000, 2, 1000, 0},
    };
    for (const shape& s : shapes) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + " maxval " +
                     std::to_string(s.maxval) + (s.plain ? " plain" : ""));
        // The seed is the width, so shapes of equal width share a pseudo-random pattern.
        const test_image im = random_image(s.width, s.height, s.maxval, static_cast<unsigned>(s.width));
        const std::string bytes = write_image(im, s.plain);
        // The plain flag selects P3 and otherwise P6, whatever the maxval.
        EXPECT_EQ(bytes.substr(0, 2), s.plain ? "P3" : "P6");
        EXPECT_EQ(read_image(bytes), im);
    }
}

TEST_F(PnmTest, ReadsWidePbmRowsInPieces) {
    // A packed row is (1100003 + 7) / 8 = 137501 bytes, and the last byte carries padding.
    const int width = 1100003;  // over a read's worth of bits, and over 4 MiB of pixels
    std::string bytes = "P4\n" + std::to_string(width) + " 2\n";
    test_image expected = make_image(width, 2, {1, 1, 1}, 1);
    // Two rows, each padded to a whole byte, as the P4 raster requires.
    std::string raster(2 * ((width + 7) / 8), '\0');
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < width; ++x)
            if ((x * 31 + y * 7) % 11 < 4) {
                raster[y * ((width + 7) / 8) + x / 8] |= static_cast<char>(0x80 >> (x % 8));
                expected.at(x, y) = {0, 0, 0};
            }
    EXPECT_EQ(read_image(bytes + raster), expected);
}

TEST_F(PnmTest, PlainLinesStayWithin70Characters) {
    const std::string bytes = write_image(random_image(50, 3, 65535, 3), 1);
    std::size_t start = 0;
    // Each line's length is measured without its '\n'. start reaches bytes.size() only if the
    // output's last byte is a line feed.
    for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 70u);
    EXPECT_EQ(start, bytes.size()) << "ends in a line feed";
}

TEST_F(PnmTest, PassesAnImageThroughUnchanged) {
    // A 16-bit colour fixture passes through the command byte for byte, with nothing on standard
    // error.
    const std::string sample = fixture("src-colour16.ppm");
    const run_result r = run_labelcmd({}, sample);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, sample);
    EXPECT_EQ(r.err, "");
}

// The 300x300 binary image gives 270000 raster bytes to write. The rows are freed whether or not
// the write threw.
pm_failure write_failure(FILE* file) {
    throwing_failures guard;
    const test_image im = random_image(300, 300, 255, 1);
    pixel** rows = ppm_allocarray(im.width, im.height);
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x)
            rows[y][x] = im.at(x, y);
    pm_failure failure{};
    try {
        ppm_writeppm(file, rows, im.width, im.height, im.maxval, 0);
        ADD_FAILURE() << "write did not fail";
    } catch (const pm_failure& f) {
        failure = f;
    }
    pm_freearray(rows, im.height);
    return failure;
}

TEST_F(PnmTest, AFailedWriteEndsTheRun) {
    // Every write to /dev/full fails with ENOSPC, and the message carries the system's text for
    // that error.
    FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    const pm_failure f = write_failure(full);
    std::fclose(full);
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.text, "labelcmd: write error: No space left on device\n");

    int fds[2];
    // With the read end closed, writes to the pipe fail with EPIPE. SIGPIPE is ignored so the test
    // process gets the error instead of being killed.
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    std::signal(SIGPIPE, SIG_IGN);
    FILE* pipe_end = fdopen(fds[1], "wb");
    const pm_failure g = write_failure(pipe_end);
    std::fclose(pipe_end);
    EXPECT_EQ(g.status, 1);
    EXPECT_EQ(g.text, "labelcmd: write error: Broken pipe\n");

    // The command itself: status 1, never 0, when its output cannot be written.
    const run_result r = run_program("/bin/sh", {"-c", "exec \"$0\" > /dev/full", LABELCMD_BINARY},
                                     fixture("src-colour.ppm"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "labelcmd: write error: No space left on device\n");
}

}  // namespace
