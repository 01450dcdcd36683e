// PNG, JPEG and WebP: read as ImageMagick reads them, written so that they
// read back, refused when they declare sizes their bytes cannot hold, and
// files written whole or not at all.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "lumarix.h"
#include "testutil.h"

namespace {

const std::string formats_dir = FIXTURE_DIR "/formats/";

struct read_image {
    pixel** pixels = nullptr;
    int cols = 0;
    int rows = 0;
    pixval maxval = 0;
    ppm_read_info info{};
    std::string error;
    read_image() = default;
    read_image(const read_image&) = delete;
    ~read_image() { pm_freearray(pixels, rows); }
};

// Reads a file by name through a stream; the failure, if any, in `error`.
void read_path(const std::string& path, read_image& out) {
    pm_status status{};
    FILE* file = pm_try_openr(path.c_str(), &status);
    ASSERT_NE(file, nullptr) << status.message;
    out.pixels = ppm_try_readppm(file, &out.cols, &out.rows, &out.maxval, &out.info, &status);
    pm_close(file);
    if (out.pixels == nullptr)
        out.error = status.message;
}

// Reads a file's bytes from memory; the failure, if any, in `error`.
void read_bytes(const std::string& bytes, read_image& out) {
    pm_status status{};
    out.pixels = ppm_try_readppm_memory(bytes.data(), bytes.size(), &out.cols, &out.rows, &out.maxval, nullptr,
                                        &status);
    if (out.pixels == nullptr)
        out.error = status.message;
}

// The largest difference between two images' samples, each taken at the
// other's maxval so that different maxvals compare; -1 when the sizes differ.
long largest_difference(const read_image& a, const read_image& b) {
    if (a.cols != b.cols || a.rows != b.rows)
        return -1;
    long worst = 0;
    for (int y = 0; y < a.rows; ++y)
        for (int x = 0; x < a.cols; ++x) {
            const pixval* pa = &a.pixels[y][x].r;
            const pixval* pb = &b.pixels[y][x].r;
            for (int k = 0; k < 3; ++k) {
                const long va = static_cast<long>(pa[k]) * b.maxval, vb = static_cast<long>(pb[k]) * a.maxval;
                worst = std::max(worst, std::labs(va - vb) / std::max<long>(a.maxval, b.maxval));
            }
        }
    return worst;
}

// Whether a compact image holds the same size, maxval and samples as rows.
bool same_samples(const ppm_image* image, const read_image& rows) {
    if (image->cols != rows.cols || image->rows != rows.rows || image->maxval != rows.maxval)
        return false;
    for (int y = 0; y < rows.rows; ++y)
        for (int x = 0; x < rows.cols; ++x)
            if (!(ppm_image_getpixel(image, x, y) == rows.pixels[y][x]))
                return false;
    return true;
}

// Each kind of file reads as ImageMagick's `convert FILE ppm:-` reads it (the
// .ppm beside it). PNG and lossless WebP must match exactly. JPEG and lossy
// WebP decoders may round their transforms differently from build to build
// (SIMD or not); with Debian 12's libjpeg-turbo 2.1.5 and libwebp 1.2.4 under
// both programs they match exactly too, and 2 is the allowance we give.
TEST(FormatsTest, ReadsEachKindOfFileAsImageMagickDoes) {
    struct kind_case {
        const char* file;
        int format;
        pixval maxval;
        bool alpha;
        long tolerance;
    };
    const kind_case cases[] = {
        {"png-rgb8.png", PPM_FORMAT_PNG, 255, false, 0},
        {"png-rgb16.png", PPM_FORMAT_PNG, 65535, false, 0},
        {"png-grey8.png", PPM_FORMAT_PNG, 255, false, 0},
        {"png-grey16.png", PPM_FORMAT_PNG, 65535, false, 0},
        {"png-grey1.png", PPM_FORMAT_PNG, 255, false, 0},
        {"png-palette.png", PPM_FORMAT_PNG, 255, false, 0},
        {"png-alpha.png", PPM_FORMAT_PNG, 255, true, 0},
        {"png-interlaced.png", PPM_FORMAT_PNG, 255, false, 0},
        {"jpeg-baseline.jpg", PPM_FORMAT_JPEG, 255, false, 2},
        {"jpeg-444.jpg", PPM_FORMAT_JPEG, 255, false, 2},
        {"jpeg-progressive.jpg", PPM_FORMAT_JPEG, 255, false, 2},
        {"jpeg-grey.jpg", PPM_FORMAT_JPEG, 255, false, 2},
        {"jpeg-cmyk.jpg", PPM_FORMAT_JPEG, 255, false, 2},
        {"webp-lossy.webp", PPM_FORMAT_WEBP, 255, false, 2},
        {"webp-lossless.webp", PPM_FORMAT_WEBP, 255, false, 0},
        {"webp-alpha.webp", PPM_FORMAT_WEBP, 255, true, 0},
        {"webp-animated.webp", PPM_FORMAT_WEBP, 255, false, 0},
    };
    for (const kind_case& c : cases) {
        SCOPED_TRACE(c.file);
        read_image ours, theirs;
        read_path(formats_dir + c.file, ours);
        read_path(formats_dir + c.file + ".ppm", theirs);
        ASSERT_EQ(ours.error, "");
        ASSERT_EQ(theirs.error, "");
        EXPECT_EQ(ours.maxval, c.maxval);
        EXPECT_EQ(ours.info.format, c.format);
        EXPECT_EQ(ours.info.alpha_dropped != 0, c.alpha);
        const long diff = largest_difference(ours, theirs);
        EXPECT_GE(diff, 0) << "sizes differ";
        EXPECT_LE(diff, c.tolerance);

        // The same bytes from memory give the same image.
        const std::string bytes = read_file(formats_dir + c.file);
        read_image memory;
        pm_status status{};
        memory.pixels = ppm_try_readppm_memory(bytes.data(), bytes.size(), &memory.cols, &memory.rows,
                                               &memory.maxval, nullptr, &status);
        ASSERT_NE(memory.pixels, nullptr) << status.message;
        EXPECT_EQ(largest_difference(memory, ours), 0);
        // And as a compact image, the same samples.
        ppm_image* compact = ppm_try_readimage_memory(bytes.data(), bytes.size(), nullptr, &status);
        ASSERT_NE(compact, nullptr) << status.message;
        EXPECT_TRUE(same_samples(compact, ours));
        ppm_image_free(compact);
    }
}

// The command reads them from a file and from standard input alike, and a
// PNG or JPEG stands alone among "-images all".
TEST(FormatsTest, TheCommandReadsThemFromFilesAndPipes) {
    const std::string expected = read_file(formats_dir + "png-rgb8.png.ppm");
    EXPECT_EQ(run_labelcmd({formats_dir + "png-rgb8.png"}).out, expected);
    EXPECT_EQ(run_labelcmd({}, read_file(formats_dir + "png-rgb8.png")).out, expected);
    const run_result all = run_labelcmd({"-images", "all"}, read_file(formats_dir + "webp-lossless.webp"));
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.out, read_file(formats_dir + "webp-lossless.webp.ppm"));
}

// The progressive fixture with its first scan (DC values, which a repeat
// rewrites alike) repeated after itself until it has `scans` scans.
std::string with_scans(const std::string& progressive, std::size_t scans) {
    const std::size_t sos = progressive.find("\xff\xda");
    std::size_t end = sos + 2 + (static_cast<unsigned char>(progressive[sos + 2]) << 8 |
                                 static_cast<unsigned char>(progressive[sos + 3]));
    while (!(progressive[end] == '\xff' && progressive[end + 1] != '\0'))
        ++end;
    std::string jpeg = progressive;
    for (std::size_t n = 10; n < scans; ++n)  // the fixture has 10
        jpeg.insert(end, progressive, sos, end - sos);
    return jpeg;
}

// `bytes` with a big-endian number of `size` bytes written at `at`.
std::string patched(std::string bytes, std::size_t at, std::uint32_t value, int size = 2) {
    for (int i = 0; i < size; ++i)
        bytes[at + i] = static_cast<char>(value >> 8 * (size - 1 - i));
    return bytes;
}

// A PNG chunk, its checksum computed.
std::string png_chunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    std::uint32_t crc = 0xffffffffu;
    for (unsigned char c : body) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = crc >> 1 ^ (0xedb88320u & (0u - (crc & 1)));
    }
    return patched(std::string(4, '\0'), 0, static_cast<std::uint32_t>(data.size()), 4) + body +
           patched(std::string(4, '\0'), 0, ~crc, 4);
}

// Small files that would make their decoder take far more memory or time
// than the largest image the limits let any file declare (a 16-bit one of
// 2^27 pixels) are refused before decoding: the decoder's own buffers count
// with the image, and a JPEG's scans are counted in its bytes and weighed by
// the blocks each one walks. Each file is a fixture with its size rewritten.
TEST(FormatsTest, CostsAreBoundedByWhatTheLimitPromises) {
    const std::string progressive = read_file(formats_dir + "jpeg-progressive.jpg");
    const std::size_t sof = progressive.find("\xff\xc2");
    // 11000 x 11000, all three components whole: coefficients of 6 bytes a pixel.
    std::string full = patched(patched(progressive, sof + 5, 11000), sof + 7, 11000);
    full[sof + 11] = 0x11;
    // 4096 x 4096 at 4:2:0, through 500 scans.
    const std::string many = with_scans(progressive, 500);
    const std::string many_big = patched(patched(many, sof + 5, 4096), sof + 7, 4096);
    const std::string too_many_big = patched(patched(with_scans(progressive, 501), sof + 5, 4096), sof + 7, 4096);
    // IHDR of an interlaced 16-bit RGB PNG of 11000 x 11000.
    std::string ihdr = patched(patched(std::string(13, '\0'), 0, 11000, 4), 4, 11000, 4);
    ihdr[8] = 16, ihdr[9] = 2, ihdr[12] = 1;
    const std::string png = "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", ihdr) + png_chunk("IEND", "");
    // The animation's canvas made 11000 x 11000 (sizes less one, 24 bits little-endian).
    std::string webp = read_file(formats_dir + "webp-animated.webp");
    for (int i = 0; i < 2; ++i)
        webp.replace(24 + 3 * i, 3, "\xf7\x2a\x00", 3);
    struct bomb_case {
        const char* what;
        const std::string* bytes;
        std::string message;
    };
    const bomb_case cases[] = {
        {"progressive JPEG, 4:4:4", &full,
         "image too large: 11000 x 11000 pixels need 1038 MB to decode, declared by 937 bytes"},
        {"500 scans of 4096 x 4096", &many_big,
         "image too large: 4096 x 4096 pixels in 500 scans, declared by " + std::to_string(many.size()) + " bytes"},
        {"501 scans of 4096 x 4096", &too_many_big, "bad JPEG file: Progressive JPEG image has more than 500 scans"},
        {"interlaced 16-bit PNG", &png,
         "image too large: 11000 x 11000 pixels need 1615 MB to decode, declared by 45 bytes"},
        {"animated WebP", &webp, "image too large: 11000 x 11000 pixels need 807 MB to decode, declared by 758 bytes"},
    };
    for (const bomb_case& c : cases) {
        SCOPED_TRACE(c.what);
        read_image image;
        read_bytes(*c.bytes, image);
        EXPECT_EQ(image.error, c.message);
    }
    // The same scans over the fixture's own size are read.
    read_image small;
    read_bytes(many, small);
    EXPECT_EQ(small.error, "");
}

// A stream of coded images one after the other, as a video's frames come
// through a pipe, is read one file at a time, each to its own end: the
// library leaves the stream at the next file's start, and the command labels
// and writes every frame as it does a PNM stream's images.
TEST(FormatsTest, StreamsOfCodedImagesAreReadOneAtATime) {
    read_image colour;
    read_path(formats_dir + "src.ppm", colour);
    ASSERT_EQ(colour.error, "");
    for (const int format : {PPM_FORMAT_PNG, PPM_FORMAT_JPEG, PPM_FORMAT_WEBP}) {
        SCOPED_TRACE(format);
        // Three frames, each of its own colour.
        std::string frames[3], stream, expected;
        for (int f = 0; f < 3; ++f) {
            colour.pixels[0][0] = {static_cast<pixval>(80 * f), 0, 0};
            unsigned char* data = nullptr;
            size_t len = 0;
            ASSERT_EQ(ppm_try_encode(format, colour.pixels, colour.cols, colour.rows, 255, 0, &data, &len, nullptr),
                      0);
            frames[f].assign(reinterpret_cast<char*>(data), len);
            std::free(data);
            stream += frames[f];
            expected += run_labelcmd({"-text", "hi"}, frames[f]).out;
        }
        const run_result all = run_labelcmd({"-text", "hi", "-images", "all"}, stream);
        EXPECT_EQ(all.status, 0) << all.err;
        EXPECT_EQ(all.out, expected);

        FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        std::fwrite(stream.data(), 1, stream.size(), file);
        std::rewind(file);
        pm_status status{};
        ppm_image* image = nullptr;
        long at = 0;
        for (const std::string& frame : frames) {
            EXPECT_EQ(ppm_try_readimage_into(file, &image, nullptr, &status), 0) << status.message;
            at += static_cast<long>(frame.size());
            EXPECT_EQ(std::ftell(file), at);
        }
        EXPECT_EQ(ppm_try_nextimage(file, &status), 0);
        ppm_image_free(image);
        std::fclose(file);
    }
}

// Broken and hostile files fail with the reason, before any pixel memory is
// taken for a size the file cannot back; a truncated file is never padded.
TEST(FormatsTest, RefusesBrokenAndHostileFiles) {
    const std::string rgb8 = read_file(formats_dir + "png-rgb8.png");
    const std::string jpeg = read_file(formats_dir + "jpeg-baseline.jpg");
    const std::string webp = read_file(formats_dir + "webp-lossy.webp");
    struct bad_case {
        std::string bytes;
        const char* message;
    };
    const bad_case cases[] = {
        {read_file(formats_dir + "png-huge.png"), "image too large: 100000 x 100000 pixels declared by 595 bytes"},
        {read_file(formats_dir + "jpeg-huge.jpg"), "image too large: 65500 x 65500 pixels declared by 690 bytes"},
        {read_file(formats_dir + "webp-huge.webp"), "image too large: 16383 x 16383 pixels declared by 424 bytes"},
        {read_file(formats_dir + "png-bad-crc.png"), "bad PNG file: invalid chunk checksum"},
        {rgb8.substr(0, rgb8.size() - 20), "premature end of file"},
        {jpeg.substr(0, jpeg.size() / 2), "premature end of file"},
        {webp.substr(0, webp.size() / 2), "premature end of file"},
        {std::string("RIFF\x24\0\0\0WEBPVP8X", 16), "premature end of file"},
        // A reason in the user's words, not the decoder's ("bitstream error").
        {webp.substr(0, 23) + std::string(3, '\0') + webp.substr(26),
         "bad WebP file: damaged data the decoder cannot read"},
        // A damaged stream the decoder warns of, then stops in.
        {read_file(FIXTURE_DIR "/../crashers/jpeg/error_after_a_warning"),
         "bad JPEG file: Huffman table 0x02 was not defined"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.message);
        read_image image;
        pm_status status{};
        image.pixels =
            ppm_try_readppm_memory(c.bytes.data(), c.bytes.size(), &image.cols, &image.rows, &image.maxval, nullptr,
                                   &status);
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_EQ(std::string(status.message), c.message);
    }
    // A stream damaged in its middle where the decoder sees nothing wrong
    // (the bytes still decode) is read, as other tools read it.
    std::string damaged = jpeg;
    std::fill(damaged.begin() + static_cast<long>(damaged.size() / 2),
              damaged.begin() + static_cast<long>(damaged.size() / 2 + 40), '\x5a');
    read_image image;
    read_bytes(damaged, image);
    EXPECT_EQ(image.error, "");

    const run_result r = run_labelcmd({formats_dir + "png-huge.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "labelcmd: " + formats_dir + "png-huge.png: image too large: 100000 x 100000 pixels declared "
                     "by 595 bytes\n");
}

// A warning of the JPEG decoder is judged by what it means, wherever in the
// file it stands: lost or corrupt image data refuses the file, a fault of the
// header alone does not. Each file is one of the fixtures cut or spliced; one
// that is read must give the fixture's own pixels.
TEST(FormatsTest, JpegWarningsAreJudgedByWhatTheyMean) {
    const std::string baseline = read_file(formats_dir + "jpeg-baseline.jpg");
    const std::string progressive = read_file(formats_dir + "jpeg-progressive.jpg");
    // Two junk bytes before the first table's marker (after SOI and APP0).
    auto junk = [](std::string jpeg) { return jpeg.insert(20, "\x12\x34"); };
    auto cut = [](const std::string& jpeg, std::size_t percent) { return jpeg.substr(0, jpeg.size() * percent / 100); };
    auto repeated = [&progressive](std::size_t scans) { return with_scans(progressive, scans); };
    std::string jfif9 = baseline;
    jfif9[11] = 9;  // JFIF version 9.01
    std::string scrambled = baseline;
    // Twenty stuffed 0xff bytes mid-scan: all one bits, never a Huffman code.
    for (std::size_t i = 0; i < 40; i += 2)
        scrambled.replace(scrambled.size() / 2 + i, 2, "\xff\x00", 2);
    struct warning_case {
        const char* what;
        std::string bytes;
        const std::string* whole;  // the fixture it reads as, or null if refused
        const char* message;
    };
    const warning_case cases[] = {
        {"junk before a marker", junk(baseline), &baseline, ""},
        {"junk before a marker, progressive", junk(progressive), &progressive, ""},
        {"JFIF version 9", jfif9, &baseline, ""},
        {"a scan repeated, 500 in all", repeated(500), &progressive, ""},
        {"501 scans", repeated(501), nullptr, "bad JPEG file: Progressive JPEG image has more than 500 scans"},
        {"baseline cut at half", cut(baseline, 50), nullptr, "premature end of file"},
        {"progressive cut to 40%", cut(progressive, 40), nullptr, "premature end of file"},
        {"junk, then baseline cut at half", cut(junk(baseline), 50), nullptr, "premature end of file"},
        {"junk, then progressive cut to 40%", cut(junk(progressive), 40), nullptr, "premature end of file"},
        {"JFIF 9, then cut at 60%", cut(jfif9, 60), nullptr, "premature end of file"},
        {"without its end marker", baseline.substr(0, baseline.size() - 2), nullptr, "premature end of file"},
        {"scrambled data", scrambled, nullptr, "bad JPEG file: Corrupt JPEG data: bad Huffman code"},
        {"junk, then scrambled data", junk(scrambled), nullptr, "bad JPEG file: Corrupt JPEG data: bad Huffman code"},
    };
    for (const warning_case& c : cases) {
        SCOPED_TRACE(c.what);
        read_image image;
        read_bytes(c.bytes, image);
        EXPECT_EQ(image.error, c.message);
        if (c.whole == nullptr)
            continue;
        read_image whole;
        read_bytes(*c.whole, whole);
        ASSERT_EQ(whole.error, "");
        EXPECT_EQ(largest_difference(image, whole), 0);
    }
}

// A PNG is whole only to the last byte of its IEND chunk's checksum; bytes
// after that are not its business.
TEST(FormatsTest, PngCutInsideItsLastChunkIsRefused) {
    for (const char* name : {"png-rgb8.png", "png-interlaced.png"}) {
        const std::string png = read_file(formats_dir + name);
        for (std::size_t short_by = 1; short_by <= 12; ++short_by) {
            SCOPED_TRACE(std::string(name) + " short by " + std::to_string(short_by));
            read_image image;
            read_bytes(png.substr(0, png.size() - short_by), image);
            EXPECT_EQ(image.error, "premature end of file");
        }
        std::string bad_end = png;
        bad_end.back() ^= 1;
        read_image bad, trailing;
        read_bytes(bad_end, bad);
        EXPECT_EQ(bad.error, "bad PNG file: invalid chunk checksum");
        read_bytes(png + "trailing bytes", trailing);
        EXPECT_EQ(trailing.error, "");
    }
}

// Every format written reads back as the image: exactly for PNG (8 and 16
// bits) and PPM, closely for JPEG and WebP; maxvals other than 255 and 65535
// are scaled to them. The source's blue channel is noise, which lossy WebP
// (colour always subsampled) smooths: Pillow's WebP at quality 90 is off by
// 143 at most and 8.4 on average there, so the bounds are near that.
TEST(FormatsTest, WritesEachFormatSoThatItReadsBack) {
    read_image colour, wide;
    read_path(formats_dir + "src.ppm", colour);
    read_path(formats_dir + "src16.ppm", wide);
    struct write_case {
        const char* name;
        const read_image* image;
        pixval maxval;     // what reading the file back gives
        long tolerance;    // at that maxval
        double mean_limit; // of the absolute differences
    };
    const write_case cases[] = {
        {"out.png", &colour, 255, 0, 0},          {"OUT.PNG", &wide, 65535, 0, 0},
        {"out.ppm", &wide, 65535, 0, 0},          {"out.pnm", &colour, 255, 0, 0},
        {"out.jpg", &colour, 255, 40, 3.0},       {"out.jpeg", &colour, 255, 40, 3.0},
        {"out.webp", &colour, 255, 180, 9.0},      {"wide.jpg", &wide, 255, 40, 3.0},
    };
    const std::string dir = temp_path();
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    for (const write_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        pm_status status{};
        ASSERT_EQ(ppm_try_writefile(path.c_str(), c.image->pixels, c.image->cols, c.image->rows, c.image->maxval, 0,
                                    &status),
                  0)
            << status.message;
        read_image back;
        read_path(path, back);
        ASSERT_EQ(back.error, "");
        EXPECT_EQ(back.maxval, c.maxval);
        EXPECT_LE(largest_difference(back, *c.image), c.tolerance);
        double total = 0;
        for (int y = 0; y < back.rows; ++y)
            for (int x = 0; x < back.cols; ++x)
                for (int k = 0; k < 3; ++k)
                    total += std::abs(static_cast<double>((&back.pixels[y][x].r)[k]) * c.image->maxval / back.maxval -
                                      (&c.image->pixels[y][x].r)[k]) *
                             back.maxval / c.image->maxval;
        EXPECT_LE(total / (3.0 * back.cols * back.rows), c.mean_limit);
        // Through memory, the same bytes as the file.
        unsigned char* data = nullptr;
        size_t len = 0;
        ASSERT_EQ(ppm_try_encode(ppm_file_format(c.name, nullptr), c.image->pixels, c.image->cols, c.image->rows,
                                 c.image->maxval, 0, &data, &len, &status),
                  0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data), len), read_file(path));
        std::free(data);
        unlink(path.c_str());
    }

    // A maxval of 15 becomes 255 in a PNG, each sample scaled and rounded.
    test_image small = make_image(2, 1, {15, 7, 0}, 15);
    const std::string p6 = to_p6(small);
    read_image fifteen;
    fifteen.pixels = ppm_try_readppm_memory(p6.data(), p6.size(), &fifteen.cols, &fifteen.rows, &fifteen.maxval,
                                            nullptr, nullptr);
    const std::string png = dir + "/fifteen.png";
    ASSERT_EQ(ppm_try_writefile(png.c_str(), fifteen.pixels, 2, 1, 15, 0, nullptr), 0);
    read_image scaled;
    read_path(png, scaled);
    EXPECT_EQ(scaled.maxval, 255u);
    EXPECT_EQ(scaled.pixels[0][1], (pixel{255, 119, 0}));
    unlink(png.c_str());
    rmdir(dir.c_str());
}

// A compact image is written to the same bytes as the same image in rows, at
// the maxvals whose samples are the formats' own and at others, scaled.
TEST(FormatsTest, CompactImagesWriteAsRowsDo) {
    read_image colour;
    read_path(formats_dir + "src16.ppm", colour);
    ASSERT_EQ(colour.error, "");
    const std::string dir = temp_path();
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    for (const pixval maxval : {15u, 255u, 1000u, 65535u}) {
        // The source's samples brought to this maxval, in both forms.
        for (int y = 0; y < colour.rows; ++y)
            for (int x = 0; x < colour.cols; ++x)
                for (pixval* v = &colour.pixels[y][x].r; v <= &colour.pixels[y][x].b; ++v)
                    *v = static_cast<pixval>(std::uint64_t{*v} * maxval / colour.maxval);
        colour.maxval = maxval;
        ppm_image* compact = ppm_try_image_new(colour.cols, colour.rows, maxval, nullptr);
        ASSERT_NE(compact, nullptr);
        for (int y = 0; y < colour.rows; ++y)
            for (int x = 0; x < colour.cols; ++x)
                ppm_image_setpixel(compact, x, y, colour.pixels[y][x]);
        for (const char* name : {"a.png", "a.jpg", "a.webp", "a.ppm"}) {
            SCOPED_TRACE(std::to_string(maxval) + " " + name);
            const std::string rows_path = dir + "/rows-" + name, compact_path = dir + "/compact-" + name;
            pm_status status{};
            ASSERT_EQ(ppm_try_writefile(rows_path.c_str(), colour.pixels, colour.cols, colour.rows, maxval, 0, &status),
                      0)
                << status.message;
            ASSERT_EQ(ppm_try_writeimagefile(compact_path.c_str(), compact, 0, &status), 0) << status.message;
            EXPECT_EQ(read_file(compact_path), read_file(rows_path));
            unlink(rows_path.c_str());
            unlink(compact_path.c_str());
        }
        ppm_image_free(compact);
    }
    rmdir(dir.c_str());
}

// Quality trades size for fidelity; out-of-range values and unknown endings
// are refused before anything is written.
TEST(FormatsTest, QualityAndFormatChoices) {
    read_image colour;
    read_path(formats_dir + "src.ppm", colour);
    auto size_at = [&](int format, int quality) {
        unsigned char* data = nullptr;
        size_t len = 0;
        EXPECT_EQ(ppm_try_encode(format, colour.pixels, colour.cols, colour.rows, 255, quality, &data, &len, nullptr),
                  0);
        std::free(data);
        return len;
    };
    EXPECT_LT(size_at(PPM_FORMAT_JPEG, 20), size_at(PPM_FORMAT_JPEG, 95));
    EXPECT_LT(size_at(PPM_FORMAT_WEBP, 20), size_at(PPM_FORMAT_WEBP, 95));
    EXPECT_EQ(size_at(PPM_FORMAT_JPEG, 0), size_at(PPM_FORMAT_JPEG, PPM_DEFAULT_QUALITY));

    pm_status status{};
    unsigned char* data = nullptr;
    size_t len = 0;
    EXPECT_EQ(ppm_try_encode(PPM_FORMAT_JPEG, colour.pixels, colour.cols, colour.rows, 255, 101, &data, &len,
                             &status),
              -1);
    EXPECT_EQ(std::string(status.message), "quality 101 out of range (1 to 100)");
    EXPECT_EQ(data, nullptr);
    struct name_case {
        const char* name;
        int format;
    };
    const name_case names[] = {
        {"a.png", PPM_FORMAT_PNG},   {"b.JPG", PPM_FORMAT_JPEG}, {"dir.x/c.jpeg", PPM_FORMAT_JPEG},
        {"d.WebP", PPM_FORMAT_WEBP}, {"e.ppm", PPM_FORMAT_PPM},  {"f.pnm", PPM_FORMAT_PPM},
        {"g.bmp", -1},               {"png", -1},                {"dir/.png", -1},
        {"h.png.txt", -1},
    };
    for (const name_case& n : names)
        EXPECT_EQ(ppm_file_format(n.name, nullptr), n.format) << n.name;
    ppm_file_format("photo.tiff", &status);
    EXPECT_EQ(std::string(status.message),
              "photo.tiff: unknown image file ending (use .png, .jpg, .jpeg, .webp, .gif, .ppm or .pnm)");
}

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class OutputTest : public ::testing::Test {
protected:
    std::string dir = temp_path();
    std::string jpeg = formats_dir + "jpeg-baseline.jpg";
    void SetUp() override { ASSERT_EQ(mkdir(dir.c_str(), 0700), 0); }
    void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0); }
};

// -output writes the labelled image to the file and nothing to standard
// output: for PNG and PPM the very pixels standard output would carry.
TEST_F(OutputTest, TheCommandWritesTheFileItNames) {
    const std::vector<std::string> label = {"-size", "14", "-background", "navy", "-text", "Hello"};
    std::vector<std::string> args = label;
    args.push_back(jpeg);
    const run_result plain = run_labelcmd(args);
    ASSERT_EQ(plain.status, 0) << plain.err;
    for (const char* name : {"out.png", "out.ppm", "out.jpg", "out.webp"}) {
        SCOPED_TRACE(name);
        const std::string path = dir + "/" + name;
        std::vector<std::string> to_file = label;
        to_file.insert(to_file.end(), {"-output", path, "-quality", "95", jpeg});
        const run_result r = run_labelcmd(to_file);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        const run_result back = run_labelcmd({path});
        const std::string ending = name + 4;
        if (ending == "png" || ending == "ppm")
            EXPECT_EQ(back.out, plain.out);
        else
            EXPECT_EQ(back.out.size(), plain.out.size());
    }
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"out.jpg", "out.png", "out.ppm", "out.webp"}));
}

// With -output, standard output is not used: it may be a terminal.
TEST_F(OutputTest, StandardOutputMayBeATerminal) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    const std::string out = dir + "/out.png";
    const run_result r = run_program("/bin/sh", {"-c", "exec \"$0\" -output \"$2\" \"$3\" > \"$1\"",
                                                 LABELCMD_BINARY, terminal, out, jpeg});
    close(master);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(out).substr(0, 4), "\x89PNG");
}

TEST_F(OutputTest, UsageErrorsNameTheChoices) {
    struct usage_case {
        std::vector<std::string> args;
        const char* first_line;
    };
    const usage_case cases[] = {
        {{"-output", dir + "/x.bmp"},
         "-output: {dir}/x.bmp: unknown image file ending (use .png, .jpg, .jpeg, .webp, .gif, .ppm or .pnm)"},
        {{"-output", dir + "/x.png", "-quality", "0"}, "-quality: '0' is not from 1 to 100"},
        {{"-quality", "101"}, "-quality: '101' is not from 1 to 100"},
        {{"-quality", "high"}, "-quality: 'high' is not a number"},
        {{"-images", "all", "-output", dir + "/x.png"},
         "-output writes one image; with -images all they go to standard output"},
    };
    for (const usage_case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(jpeg);
        const run_result r = run_labelcmd(args);
        std::string expected = c.first_line;
        if (const auto at = expected.find("{dir}"); at != std::string::npos)
            expected.replace(at, 5, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "labelcmd: " + expected);
    }
    EXPECT_EQ(entries(dir), std::vector<std::string>{});
}

// The file is replaced whole: its permissions stay, a link is followed and
// stays a link, and nothing else is left in the directory.
// A run ended by SIGINT, SIGTERM or SIGHUP while it writes its file leaves
// the old file as it was and no temporary beside it, and ends as the signal
// would. Each run is signalled once its temporary file is seen.
TEST_F(OutputTest, AnInterruptedWriteLeavesNothing) {
    const std::string big = dir + "/big.ppm", target = dir + "/out.png";
    test_image image = make_image(2000, 2000, {0, 0, 0});
    for (std::size_t i = 0; i < image.px.size(); ++i)
        image.px[i] = {static_cast<pixval>(i * 7 % 256), static_cast<pixval>(i % 251), static_cast<pixval>(i % 13)};
    write_file(big, to_p6(image));
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        write_file(target, "old");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            execl(LABELCMD_BINARY, LABELCMD_BINARY, "-output", target.c_str(), "-text", "x", big.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // Until a temporary appears (or the run ends without one).
        int status = 0;
        bool seen = false;
        while (!seen && waitpid(child, &status, WNOHANG) == 0) {
            for (const std::string& name : entries(dir))
                seen = seen || name[0] == '.';
            if (!seen)
                usleep(200);
        }
        ASSERT_TRUE(seen) << "the run ended before its temporary was seen";
        kill(child, signal);
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(entries(dir), (std::vector<std::string>{"big.ppm", "out.png"}));
        EXPECT_EQ(read_file(target), "old");
    }
}

// A failure to encode names the file, and JPEG's limit is the library's
// 65500 pixels a side.
TEST_F(OutputTest, AnEncodingFailureNamesTheFile) {
    const std::string wide = dir + "/wide.ppm", target = dir + "/out.jpg";
    write_file(wide, to_p6(make_image(65501, 1, {1, 2, 3})));
    const run_result r = run_labelcmd({"-output", target, wide});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "labelcmd: " + target + ": too large for JPEG: 65501 x 1 pixels (at most 65500 a side)\n");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"wide.ppm"});
}

// Running out of memory in a decoder is said as such, with the file's name,
// not as a damaged file: a progressive JPEG of 4096 x 4096 whose coefficients
// do not fit under the address-space limit left after its image's.
TEST_F(OutputTest, RunningOutOfMemoryIsSaidAsSuch) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' own address space exceeds the limit";
#endif
    std::string jpeg = read_file(formats_dir + "jpeg-progressive.jpg");
    const std::size_t sof = jpeg.find("\xff\xc2");
    jpeg = patched(patched(jpeg, sof + 5, 4096), sof + 7, 4096);
    const std::string path = dir + "/big.jpg";
    write_file(path, jpeg);
    const run_result r = run_program("/bin/sh", {"-c", "ulimit -v 90000; exec \"$0\" \"$1\"", LABELCMD_BINARY, path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "labelcmd: " + path + ": out of memory\n");
}

// Links are written through as a shell's redirection writes them: a
// dangling one creates the file it names, a loop fails; another user's file
// keeps its owner when root replaces it, and a file with two names is
// replaced under the one given, the other keeping the old bytes.
TEST_F(OutputTest, WritesThroughLinksAndKeepsOwners) {
    ASSERT_EQ(symlink("sub/made.png", (dir + "/dangling.png").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(symlink("loop2.png", (dir + "/loop1.png").c_str()), 0);
    ASSERT_EQ(symlink("loop1.png", (dir + "/loop2.png").c_str()), 0);
    write_file(dir + "/one.png", "old");
    ASSERT_EQ(link((dir + "/one.png").c_str(), (dir + "/two.png").c_str()), 0);

    EXPECT_EQ(run_labelcmd({"-output", dir + "/dangling.png", jpeg}).status, 0);
    struct stat st;
    ASSERT_EQ(lstat((dir + "/dangling.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(dir + "/sub/made.png").substr(0, 4), "\x89PNG");

    const run_result loop = run_labelcmd({"-output", dir + "/loop1.png", jpeg});
    EXPECT_EQ(loop.status, 1);
    EXPECT_EQ(loop.err, "labelcmd: " + dir + "/loop1.png: Too many levels of symbolic links\n");

    EXPECT_EQ(run_labelcmd({"-output", dir + "/one.png", jpeg}).status, 0);
    EXPECT_EQ(read_file(dir + "/one.png").substr(0, 4), "\x89PNG");
    EXPECT_EQ(read_file(dir + "/two.png"), "old");

    if (geteuid() != 0)
        GTEST_SKIP() << "owners are kept only by root";
    ASSERT_EQ(chown((dir + "/one.png").c_str(), 65534, 65534), 0);
    EXPECT_EQ(run_labelcmd({"-output", dir + "/one.png", jpeg}).status, 0);
    ASSERT_EQ(stat((dir + "/one.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
}

// An ordinary user's run refuses a file the user may not write, and another
// user's, leaving each as it was. Run as user nobody (setpriv) when the
// tests run as root; otherwise as the user running them.
TEST_F(OutputTest, RefusesWhatTheUserMayNotWrite) {
    const bool root = geteuid() == 0;
    if (root && access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "no setpriv to run as an ordinary user";
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    const std::string input = dir + "/in.jpg";
    write_file(input, read_file(jpeg));
    ASSERT_EQ(chmod(input.c_str(), 0644), 0);
    const std::string locked = dir + "/locked.png", theirs = dir + "/theirs.png";
    write_file(locked, "old");
    write_file(theirs, "old");
    ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
    ASSERT_EQ(chmod(theirs.c_str(), 0666), 0);
    if (root) {
        ASSERT_EQ(chown(locked.c_str(), 65534, 65534), 0);
    } else if (access("/", W_OK) == 0) {
        GTEST_SKIP() << "no other user's file to try";
    }
    auto run_as_user = [&](const std::string& out) {
        std::vector<std::string> args{"-output", out, input};
        if (!root)
            return run_labelcmd(args);
        args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", LABELCMD_BINARY});
        return run_program("/usr/bin/setpriv", args);
    };
    const run_result denied = run_as_user(locked);
    EXPECT_EQ(denied.status, 1);
    EXPECT_EQ(denied.err, "labelcmd: " + locked + ": Permission denied\n");
    EXPECT_EQ(read_file(locked), "old");
    if (root) {
        const run_result other = run_as_user(theirs);
        EXPECT_EQ(other.status, 1);
        EXPECT_EQ(other.err,
                  "labelcmd: " + theirs + ": owned by another user (a new file in its place would be yours)\n");
        EXPECT_EQ(read_file(theirs), "old");
    }
}

TEST_F(OutputTest, ReplacesAFileWholeAndKeepsItsModeAndLinks) {
    const std::string target = dir + "/real.png", link = dir + "/link.png";
    write_file(target, "old");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(symlink("real.png", link.c_str()), 0);
    const run_result r = run_labelcmd({"-output", link, "-text", "x", jpeg});
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(read_file(target).substr(0, 4), "\x89PNG");
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"link.png", "real.png"}));
}

// A write that fails leaves the old file as it was, no temporary behind, and
// says why: a missing directory, a directory in the way, a file size limit
// (as a full disk would stop it).
TEST_F(OutputTest, AFailedWriteLeavesTheOldFileAndSaysWhy) {
    const std::string old_file = dir + "/keep.png";
    write_file(old_file, "old contents");
    const run_result missing = run_labelcmd({"-output", dir + "/no/such.png", jpeg});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "labelcmd: " + dir + "/no/such.png: cannot create a file in " + dir +
                               "/no: No such file or directory\n");
    ASSERT_EQ(mkdir((dir + "/sub.png").c_str(), 0700), 0);
    const run_result directory = run_labelcmd({"-output", dir + "/sub.png", jpeg});
    EXPECT_EQ(directory.err, "labelcmd: " + dir + "/sub.png: is a directory\n");

    // 8 KiB at most per file: the PPM of the JPEG needs 3.6 KB, its PNG less;
    // a large PPM does not fit.
    const std::string big = temp_path(".ppm");
    write_file(big, to_p6(make_image(100, 100, {1, 2, 3})));
    const run_result limited = run_program(
        "/bin/sh", {"-c", "ulimit -f 16 && exec \"$0\" -output \"$1\" \"$2\"", LABELCMD_BINARY, dir + "/keep.ppm", big});
    EXPECT_EQ(limited.status, 1);
    EXPECT_EQ(limited.out, "");
    EXPECT_EQ(limited.err, "labelcmd: " + dir + "/keep.ppm: write error: File too large\n");
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"keep.png", "sub.png"}));
    EXPECT_EQ(read_file(old_file), "old contents");

    // A read-only directory stops an ordinary user; root passes through
    // permissions, so there it is a read-only file system, where one can be
    // mounted.
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(dir.c_str(), 0500), 0);
        const run_result r = run_labelcmd({"-output", old_file, jpeg});
        ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
        EXPECT_EQ(r.err, "labelcmd: " + old_file + ": cannot create a file in " + dir + ": Permission denied\n");
    } else if (run_program("/usr/bin/unshare", {"-m", "true"}).status == 0) {
        // A tiny tmpfs first full, then read-only, in a mount namespace of the run's own.
        const std::string script =
            "mount -t tmpfs -o size=12k tmpfs \"$2\" && printf 'old' > \"$2/keep.png\" && "
            "\"$0\" -output \"$2/keep.ppm\" \"$1\"; echo \"status $?\"; "
            "mount -o remount,ro \"$2\" && \"$0\" -output \"$2/keep.png\" \"$1\"; echo \"status $?\"; "
            "cat \"$2/keep.png\"; ls -a \"$2\" | tr '\\n' ' '";
        const run_result r = run_program("/usr/bin/unshare", {"-m", "/bin/sh", "-c", script, LABELCMD_BINARY,
                                                              big, dir});
        EXPECT_EQ(r.err, "labelcmd: " + dir + "/keep.ppm: write error: No space left on device\n"
                         "labelcmd: " + dir + "/keep.png: cannot create a file in " + dir +
                         ": Read-only file system\n");
        EXPECT_EQ(r.out, "status 1\nstatus 1\nold. .. keep.png ");
    }
    unlink(big.c_str());
}

}  // namespace
