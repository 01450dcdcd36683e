// Compact images against rows of pixel: the same drawing gives the same
// samples, the same input reads as the same image (or fails for the same
// reason), the same pixels write as the same bytes; a binary PPM's raster is
// held as the file's own bytes, and a stream's next image reuses the storage.

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "both_forms.h"
#include "ppmd.h"
#include "testutil.h"

namespace {

// Each byte is the low 8 bits of one draw. The fixed seeds used by the callers make every script
// reproducible.
std::string random_bytes(std::mt19937& rng, std::size_t n) {
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rng() & 0xff);
    return s;
}

// The script lengths are 40 to 439 bytes. both_forms::run returns an empty string when both forms
// agree, and otherwise a description of the first difference. Seed 18 lets script i be rebuilt
// when it fails.
TEST(Compact, RandomDrawingGivesTheSameSamplesInEitherForm) {
    std::mt19937 rng(18);
    for (int i = 0; i < 1000; ++i) {
        const std::string script = random_bytes(rng, 40 + rng() % 400);
        const std::string differs =
            both_forms::run(reinterpret_cast<const std::uint8_t*>(script.data()), script.size());
        ASSERT_EQ(differs, "") << "script " << i;
    }
}

// The byte count comes from the array size, so embedded NUL bytes such as "\x00" survive. N-1
// drops the literal's terminator.
template <std::size_t N>
std::string raw(const char (&bytes)[N]) {
    return std::string(bytes, N - 1);
}

// Inputs of every format and depth, and inputs every reader refuses.
const std::string inputs[] = {
    "P1\n3 2\n0 1 0\n1 0 1\n",
    raw("P4\n10 2\n\xa5\xc0\xff\x40"),
    "P2\n2 2\n15\n0 5\n10 15\n",
    raw("P5\n3 1\n255\n\x00\x80\xff"),
    raw("P5 2 1 65535\n\x00\x01\xff\xfe"),
    "P3\n2 1\n1000\n1000 0 7 1 2 999\n",
    raw("P6\n2 1\n255\n\x01\x02\x03\xfd\xfe\xff"),
    raw("P6\n1 2\n300\n\x01\x2c\x00\x00\x00\x01\x00\x02\x00\x03\x01\x00"),
    "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n\x01\x02\x03\x04\x05\x06\x07\x08",
    raw("P7\nWIDTH 1\nHEIGHT 2\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n\x09\x00\x0a\x01"),
    "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 9\nTUPLTYPE RGB\nENDHDR\n\x01\x02\x03\x04\x05\x06",
    // refused
    "",
    "P6\n2 1\n255\n\x01\x02",
    raw("P6\n1 1\n100\n\x01\x65\x02"),
    raw("P6\n1 1\n300\n\x01\x2d\x00\x00\x00\x00"),
    raw("P5\n2 1\n7\n\x01\x08"),
    "P3\n1 1\n255\n1 2 x\n",
    "P6\n0 1\n255\n",
    "\x89PNG\r\n\x1a\n",
};

TEST(Compact, ReadsWhatTheRowReaderReads) {
    // One guard covers every read in the loop. The try_ readers still report through their
    // pm_status, which is compared between the two readers.
    throwing_failures guard;
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        pm_status row_status{}, image_status{};
        int cols = 0, rows = 0;
        pixval maxval = 0;
        ppm_read_info row_info{}, image_info{};
        pixel** px = ppm_try_readppm_memory(input.data(), input.size(), &cols, &rows, &maxval, &row_info, &row_status);
        ppm_image* im = ppm_try_readimage_memory(input.data(), input.size(), &image_info, &image_status);
        EXPECT_STREQ(image_status.message, row_status.message);
        // Both readers must refuse, or both accept, the same input, and with the same message.
        ASSERT_EQ(im == nullptr, px == nullptr);
        if (px == nullptr)
            continue;
        EXPECT_EQ(im->cols, cols);
        EXPECT_EQ(im->rows, rows);
        EXPECT_EQ(im->maxval, maxval);
        // Each pixel takes three samples of 1 or 2 bytes with no row padding, even for bitmaps,
        // greyscale and PAM input. For example, 2x1 at maxval 1000 is 2*3*2 = 12 bytes per row.
        EXPECT_EQ(im->sample_bytes, maxval > 255 ? 2 : 1);
        EXPECT_EQ(im->stride, static_cast<std::size_t>(cols) * 3 * im->sample_bytes);
        EXPECT_EQ(std::memcmp(&image_info, &row_info, sizeof row_info), 0);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                EXPECT_TRUE(ppm_image_getpixel(im, x, y) == px[y][x]) << x << ", " << y;
        pm_freearray(px, rows);
        ppm_image_free(im);
    }
}

// A binary PPM large enough to take several reads, 8- and 16-bit.
std::string big_p6(int cols, int rows, pixval maxval, std::mt19937& rng) {
    const std::string header = "P6\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n" +
                               std::to_string(maxval) + "\n";
    // The raster size is cols*rows*3 samples, doubled above maxval 255. The loop below then steps
    // one sample at a time.
    std::string raster(static_cast<std::size_t>(cols) * rows * 3 * (maxval > 255 ? 2 : 1), '\0');
    for (std::size_t i = 0; i < raster.size(); i += maxval > 255 ? 2 : 1) {
        const pixval v = rng() % (maxval + 1);
        if (maxval > 255) {
            // A 16-bit sample is written high byte first. For example, 4095 becomes 0x0f 0xff.
            raster[i] = static_cast<char>(v >> 8);
            raster[i + 1] = static_cast<char>(v & 0xff);
        } else {
            raster[i] = static_cast<char>(v);
        }
    }
    return header + raster;
}

TEST(Compact, BinaryPpmIsHeldAsTheFilesOwnBytesFromAFileAPipeAndMemory) {
    std::mt19937 rng(7);
    for (pixval maxval : {255u, 200u, 65535u, 4095u}) {
        SCOPED_TRACE(maxval);
        const std::string file = big_p6(701, 409, maxval, rng);
        // The header length is the file size minus the raster size that big_p6 builds.
        const std::size_t header = file.size() - 701u * 409 * 3 * (maxval > 255 ? 2 : 1);
        const std::string path = temp_path(".ppm");
        write_file(path, file);
        FILE* regular = std::fopen(path.c_str(), "rb");
        // A pipe: the size is not known up front, so the storage grows.
        FILE* pipe = popen(("cat " + path).c_str(), "r");
        ASSERT_TRUE(regular && pipe);
        ppm_image* images[] = {ppm_try_readimage(regular, nullptr, nullptr), ppm_try_readimage(pipe, nullptr, nullptr),
                               ppm_try_readimage_memory(file.data(), file.size(), nullptr, nullptr)};
        std::fclose(regular);
        pclose(pipe);
        unlink(path.c_str());
        for (ppm_image* im : images) {
            ASSERT_NE(im, nullptr);
            // The raster must match the file byte for byte. That means 16-bit samples stay
            // big-endian and maxvals such as 200 and 4095 are not rescaled.
            EXPECT_EQ(std::memcmp(im->data, file.data() + header, file.size() - header), 0);
            // And written back, the same file.
            char* out = nullptr;
            std::size_t len = 0;
            FILE* f = open_memstream(&out, &len);
            // The round trip only matches if the writer produces the same "P6\nW H\nM\n" header
            // that big_p6 wrote.
            EXPECT_EQ(ppm_try_writeimage(f, im, 0, nullptr), 0);
            std::fclose(f);
            EXPECT_TRUE(std::string(out, len) == file);
            std::free(out);
            ppm_image_free(im);
        }
    }
}

TEST(Compact, NextImageOfAStreamReusesTheStorageWhenItFits) {
    std::mt19937 rng(3);
    const std::string a = big_p6(40, 30, 255, rng), b = big_p6(40, 30, 255, rng), small = big_p6(7, 5, 255, rng);
    const std::string large = big_p6(80, 60, 255, rng), wide = big_p6(40, 30, 1000, rng);
    // The last image is a with its final byte cut off, so reading it must fail partway through the
    // raster.
    const std::string stream = a + b + small + large + wide + a.substr(0, a.size() - 1);
    // fmemopen takes a non-const buffer, but with "rb" the stream only reads from it.
    FILE* f = fmemopen(const_cast<char*>(stream.data()), stream.size(), "rb");
    ppm_image* im = nullptr;
    pm_status status{};
    // im starts as nullptr, so this first read makes a new image.
    ASSERT_EQ(ppm_try_readimage_into(f, &im, nullptr, &status), 0);
    const unsigned char* first = im->data;
    for (const std::string* next : {&b, &small}) {
        ASSERT_EQ(ppm_try_nextimage(f, nullptr), 1);
        ASSERT_EQ(ppm_try_readimage_into(f, &im, nullptr, &status), 0) << status.message;
        EXPECT_EQ(im->data, first);  // no fresh memory
        // The raster is the last stride*rows bytes of each image's text, after its header.
        EXPECT_EQ(std::memcmp(im->data, next->data() + next->size() - im->stride * im->rows, im->stride * im->rows), 0);
    }
    EXPECT_EQ(im->cols, 7);
    for (const std::string* next : {&large, &wide}) {
        ASSERT_EQ(ppm_try_nextimage(f, nullptr), 1);
        ASSERT_EQ(ppm_try_readimage_into(f, &im, nullptr, &status), 0) << status.message;
        EXPECT_EQ(std::memcmp(im->data, next->data() + next->size() - im->stride * im->rows, im->stride * im->rows), 0);
    }
    EXPECT_EQ(im->maxval, 1000u);
    EXPECT_EQ(im->sample_bytes, 2);
    // A failed read keeps the image, its size as it was; the message names the image.
    ASSERT_EQ(ppm_try_nextimage(f, nullptr), 1);
    // wide and a are both 40 columns, but maxval stays 1000 from wide instead of becoming a's 255.
    // That shows the failed read leaves the previous image's header fields in place.
    EXPECT_EQ(ppm_try_readimage_into(f, &im, nullptr, &status), -1);
    EXPECT_STREQ(status.message, "premature end of file");
    ASSERT_NE(im, nullptr);
    EXPECT_EQ(im->cols, 40);
    EXPECT_EQ(im->maxval, 1000u);
    ppm_image_free(im);
    std::fclose(f);
}

TEST(Compact, NewImagesPixelsAndWrites) {
    pm_status status{};
    // Zero width, negative height, maxval 0 and maxval 65536 are each refused with a message
    // containing "cannot make an image".
    for (auto [cols, rows, maxval] : {std::tuple{0, 1, 255u}, {1, -1, 255u}, {1, 1, 0u}, {1, 1, 65536u}}) {
        EXPECT_EQ(ppm_try_image_new(cols, rows, maxval, &status), nullptr);
        EXPECT_NE(std::string(status.message).find("cannot make an image"), std::string::npos);
    }
    // INT_MAX by INT_MAX at 2 bytes per sample cannot be sized, so this is refused with its own
    // message.
    EXPECT_EQ(ppm_try_image_new(INT_MAX, INT_MAX, 65535, &status), nullptr);
    EXPECT_STREQ(status.message, "image too large");

    ppm_image* im = ppm_try_image_new(3, 2, 100, &status);
    ASSERT_NE(im, nullptr);
    EXPECT_TRUE(ppm_image_getpixel(im, 2, 1) == (pixel{0, 0, 0}));
    ppm_image_setpixel(im, 2, 1, pixel{5, 100, 4000});  // above maxval: stored as maxval
    // x = 3 is one past the last column of a 3-wide image.
    ppm_image_setpixel(im, 3, 0, pixel{9, 9, 9});       // outside: nothing
    ppm_image_setpixel(im, -1, 0, pixel{9, 9, 9});
    EXPECT_TRUE(ppm_image_getpixel(im, 2, 1) == (pixel{5, 100, 100}));
    EXPECT_TRUE(ppm_image_getpixel(im, 0, 2) == (pixel{0, 0, 0}));

    // A sample set past maxval by hand is written as maxval, as the row writer does.
    im->data[0] = 250;
    char* out = nullptr;
    std::size_t len = 0;
    FILE* f = open_memstream(&out, &len);
    ASSERT_EQ(ppm_try_writeimage(f, im, 0, &status), 0);
    std::fclose(f);
    // The raster is 3*2*3 = 18 bytes: 0x64 (250 clamped to 100), 14 zeros, then the last pixel 5,
    // 100, 100.
    EXPECT_EQ(std::string(out, len), raw("P6\n3 2\n100\n\x64") + std::string(14, '\0') + "\x05\x64\x64");
    std::free(out);

    EXPECT_EQ(ppm_try_writeimage(stdout, nullptr, 0, &status), -1);
    // Every write to /dev/full fails, so the writer must report it. The check is skipped where
    // that device cannot be opened.
    FILE* full = std::fopen("/dev/full", "wb");
    if (full != nullptr) {
        EXPECT_EQ(ppm_try_writeimage(full, im, 0, &status), -1);
        EXPECT_NE(std::string(status.message).find("write error"), std::string::npos);
        std::fclose(full);
    }
    ppm_image_free(im);
    // Freeing a null image is called to show it is accepted.
    ppm_image_free(nullptr);
}

}  // namespace
