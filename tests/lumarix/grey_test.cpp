// Grey stays grey: an image read from a grey file (PGM, PBM, grey PNG, a JPEG
// of one component) is written to PNG and JPEG as a grey file while every
// pixel is grey, in colour once anything coloured is drawn on it; a colour
// file stays colour however grey its pixels look. The check on the pixels,
// cut short to the box of changes on a tracked image, must agree with a look
// at every pixel.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "lumarix.h"
#include "testutil.h"

namespace {

const std::string formats_dir = FIXTURE_DIR "/formats/";

// A PNM of `w` x `h` whose sample at (x, y) is a smooth ramp, as a photo's
// grey is: P5 at `maxval`, P2 (plain), P4 (bits), or P6 with the ramp's grey
// in all three samples.
std::string pnm(const char* magic, int w, int h, int maxval = 255) {
    std::string out = std::string(magic) + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    const bool bits = magic[1] == '4';
    if (!bits)
        out += std::to_string(maxval) + "\n";
    for (int y = 0; y < h; ++y) {
        unsigned char byte = 0;
        for (int x = 0; x < w; ++x) {
            const int v = (x * 7 + y * 5) * maxval / (7 * w + 5 * h);
            if (bits) {
                byte = static_cast<unsigned char>(byte << 1 | ((x + y) % 3 == 0));
                if (x % 8 == 7 || x == w - 1) {
                    out += static_cast<char>(byte << (x % 8 == 7 ? 0 : 7 - x % 8));
                    byte = 0;
                }
            } else if (magic[1] == '2') {
                out += std::to_string(v) + (x == w - 1 ? "\n" : " ");
            } else {
                for (int k = 0; k < (magic[1] == '6' ? 3 : 1); ++k) {
                    if (maxval > 255)
                        out += static_cast<char>(v >> 8);
                    out += static_cast<char>(v);
                }
            }
        }
    }
    return out;
}

ppm_image* read_image_bytes(const std::string& bytes) {
    pm_status status{};
    ppm_image* image = ppm_try_readimage_memory(bytes.data(), bytes.size(), nullptr, &status);
    EXPECT_NE(image, nullptr) << status.message;
    return image;
}

// The file an image makes under a name with `ending`, at `quality`.
std::string written(const ppm_image* image, const char* ending, int quality = 0) {
    const std::string path = temp_path(ending);
    pm_status status{};
    EXPECT_EQ(ppm_try_writeimagefile(path.c_str(), image, quality, &status), 0) << status.message;
    std::string bytes = read_file(path);
    std::remove(path.c_str());
    return bytes;
}

// A PNG's colour type (IHDR's), or -1 for no PNG.
int png_colour_type(const std::string& b) {
    return b.size() > 25 && b.compare(1, 3, "PNG") == 0 ? static_cast<unsigned char>(b[25]) : -1;
}

// A JPEG's segment of marker `want` (its bytes after the length), or empty.
std::string jpeg_segment(const std::string& b, int want) {
    for (std::size_t i = 2; i + 4 <= b.size();) {
        const int m = static_cast<unsigned char>(b[i + 1]);
        if (static_cast<unsigned char>(b[i]) != 0xff || m == 0xda)
            return {};
        const std::size_t len = static_cast<unsigned char>(b[i + 2]) << 8 | static_cast<unsigned char>(b[i + 3]);
        if (m == want)
            return b.substr(i + 4, len - 2);
        i += 2 + len;
    }
    return {};
}

// The components of a JPEG's (baseline) frame, or -1.
int jpeg_components(const std::string& b) {
    const std::string sof = jpeg_segment(b, 0xc0);
    return sof.size() > 5 ? static_cast<unsigned char>(sof[5]) : -1;
}

bool brute_grey(const ppm_image* image) {
    for (int y = 0; y < image->rows; ++y)
        for (int x = 0; x < image->cols; ++x) {
            const pixel p = ppm_image_getpixel(image, x, y);
            if (p.r != p.g || p.g != p.b)
                return false;
        }
    return true;
}

struct source_case {
    const char* name;
    std::string bytes;
    bool grey;
};

std::vector<source_case> sources() {
    return {
        {"png grey 8", read_file(formats_dir + "png-grey8.png"), true},
        {"png grey 16", read_file(formats_dir + "png-grey16.png"), true},
        {"png grey 1-bit", read_file(formats_dir + "png-grey1.png"), true},
        {"jpeg grey", read_file(formats_dir + "jpeg-grey.jpg"), true},
        {"pgm", pnm("P5", 37, 21), true},
        {"pgm 16-bit", pnm("P5", 37, 21, 1000), true},
        {"plain pgm", pnm("P2", 19, 9, 15), true},
        {"pbm", pnm("P4", 21, 11), true},
        {"png rgb", read_file(formats_dir + "png-rgb8.png"), false},
        {"png palette", read_file(formats_dir + "png-palette.png"), false},
        {"jpeg colour", read_file(formats_dir + "jpeg-baseline.jpg"), false},
        // Colour-typed, however grey its pixels: a colour file stays one.
        {"ppm of grey pixels", pnm("P6", 37, 21), false},
    };
}

enum class drawing { none, grey, red };

// Draws on the image: grey pixels and a grey box, or the same with one red
// pixel at the far corner.
void draw(ppm_image* image, drawing d) {
    if (d == drawing::none)
        return;
    const pixval m = image->maxval;
    for (int y = 1; y < 4 && y < image->rows; ++y)
        for (int x = 2; x < 9 && x < image->cols; ++x)
            ppm_image_setpixel(image, x, y, pixel{m / 3, m / 3, m / 3});
    if (d == drawing::red)
        ppm_image_setpixel(image, image->cols - 1, image->rows - 1, pixel{m, 0, 0});
}

// Every source with every drawing to PNG and JPEG: grey out exactly when the
// source was grey and nothing in colour was drawn (the pixel check held
// against a look at every pixel, tracked or not). A grey PNG holds the very
// samples a colour one would; a grey JPEG encoded whole is coded at the
// quality asked for (the same luminance table as in colour), with a restart
// marker each MCU row.
TEST(GreyTest, GreySourcesStayGreyUntilColourIsDrawn) {
    for (const source_case& s : sources())
        for (drawing d : {drawing::none, drawing::grey, drawing::red}) {
            SCOPED_TRACE(std::string(s.name) + ", drawing " + std::to_string(int(d)));
            const bool grey = s.grey && d != drawing::red;
            ppm_image* untracked = read_image_bytes(s.bytes);
            ppm_image* image = read_image_bytes(s.bytes);
            ASSERT_NE(untracked, nullptr);
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(ppm_image_grey_source(image), s.grey ? 1 : 0);
            ppm_image_track_changes(image);
            draw(untracked, d);
            draw(image, d);
            EXPECT_EQ(ppm_image_is_grey(untracked), brute_grey(untracked) ? 1 : 0);
            EXPECT_EQ(ppm_image_is_grey(image), brute_grey(image) ? 1 : 0);
            ppm_image_free(untracked);

            const std::string png = written(image, ".png");
            EXPECT_EQ(png_colour_type(png), grey ? 0 : 2);
            for (int quality : {0, 75}) {
                SCOPED_TRACE(quality);
                const std::string jpeg = written(image, ".jpg", quality);
                EXPECT_EQ(jpeg_components(jpeg), grey ? 1 : 3);
                if (quality == 0)
                    continue;  // a JPEG source may be patched, in its own way
                EXPECT_FALSE(jpeg_segment(jpeg, 0xdd).empty()) << "no restart interval";
                if (grey && d == drawing::none) {
                    ppm_image_set_grey_source(image, 0);
                    const std::string colour = written(image, ".jpg", quality);
                    ppm_image_set_grey_source(image, 1);
                    ASSERT_EQ(jpeg_components(colour), 3);
                    EXPECT_EQ(jpeg_segment(jpeg, 0xdb).substr(0, 65), jpeg_segment(colour, 0xdb).substr(0, 65));
                }
            }
            // Read back, the grey PNG gives the samples the image holds, at
            // the maxval a colour PNG would have.
            ppm_image* back = read_image_bytes(png);
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->maxval, image->maxval > 255 ? 65535u : 255u);
            bool same = back->cols == image->cols && back->rows == image->rows;
            for (int y = 0; same && y < back->rows; ++y)
                for (int x = 0; same && x < back->cols; ++x) {
                    const pixel p = ppm_image_getpixel(image, x, y), q = ppm_image_getpixel(back, x, y);
                    const auto scaled = [&](pixval v) {
                        return static_cast<pixval>((std::uint64_t{v} * back->maxval + image->maxval / 2) / image->maxval);
                    };
                    same = q == pixel{scaled(p.r), scaled(p.g), scaled(p.b)};
                }
            EXPECT_TRUE(same);
            EXPECT_EQ(ppm_image_grey_source(back), grey ? 1 : 0);
            ppm_image_free(back);
            ppm_image_free(image);
        }
}

// The mark is the caller's to set and clear; a new image has none, a turned
// one keeps it, and PPM, WebP and GIF files are what they were.
TEST(GreyTest, TheMarkIsTheCallersToControl) {
    EXPECT_EQ(ppm_image_grey_source(nullptr), 0);
    EXPECT_EQ(ppm_image_is_grey(nullptr), 0);
    ppm_image_set_grey_source(nullptr, 1);

    ppm_image* fresh = ppm_image_new(9, 5, 255);
    EXPECT_EQ(ppm_image_grey_source(fresh), 0);
    EXPECT_EQ(ppm_image_is_grey(fresh), 1);
    EXPECT_EQ(png_colour_type(written(fresh, ".png")), 2);
    ppm_image_set_grey_source(fresh, 7);
    EXPECT_EQ(ppm_image_grey_source(fresh), 1);
    EXPECT_EQ(png_colour_type(written(fresh, ".png")), 0);
    EXPECT_EQ(jpeg_components(written(fresh, ".jpg")), 1);

    pm_status status{};
    for (int orientation = 1; orientation <= 8; ++orientation) {
        ppm_image* turned = ppm_try_image_orient(fresh, orientation, 1, &status);
        ASSERT_NE(turned, nullptr) << status.message;
        EXPECT_EQ(ppm_image_grey_source(turned), 1);
        ppm_image_free(turned);
    }
    const std::string ppm = written(fresh, ".ppm");
    EXPECT_EQ(ppm.compare(0, 2, "P6"), 0);
    ppm_image_set_grey_source(fresh, 0);
    EXPECT_EQ(written(fresh, ".ppm"), ppm);
    EXPECT_EQ(png_colour_type(written(fresh, ".png")), 2);
    ppm_image_free(fresh);
}

// Against a look at every pixel, over long runs of changes: set pixels of
// any colour, samples written through `data` and then touched, on tracked
// images read grey (where only the box of changes is looked at) and on
// untracked ones; 8- and 16-bit.
TEST(GreyTest, TheCheckAgreesWithEveryPixel) {
    std::mt19937 random(28);
    for (const char* file : {"png-grey8.png", "png-grey16.png"})
        for (bool tracked : {false, true}) {
            SCOPED_TRACE(std::string(file) + (tracked ? ", tracked" : ""));
            ppm_image* image = read_image_bytes(read_file(formats_dir + file));
            ASSERT_NE(image, nullptr);
            if (tracked)
                ppm_image_track_changes(image);
            std::vector<std::pair<int, int>> coloured;
            for (int step = 0; step < 300; ++step) {
                const int x = static_cast<int>(random() % image->cols), y = static_cast<int>(random() % image->rows);
                const pixval v = static_cast<pixval>(random() % (image->maxval + 1));
                const int kind = static_cast<int>(random() % 4);
                if (kind == 0) {
                    ppm_image_setpixel(image, x, y, pixel{v, v, v});
                } else if (kind == 1) {
                    // One sample's low byte, off by one: the least a colour can differ.
                    pixel p = ppm_image_getpixel(image, x, y);
                    p.b = p.b == 0 ? 1 : p.b - 1;
                    ppm_image_setpixel(image, x, y, p);
                } else if (kind == 2) {
                    unsigned char* at = image->data + static_cast<std::size_t>(y) * image->stride +
                                        static_cast<std::size_t>(x) * 3 * image->sample_bytes;
                    at[image->sample_bytes * (random() % 3)] ^= 1;
                    ppm_image_touch(image, x, y, 1, 1);
                } else {
                    // Grey again where it was made colour.
                    const pixel p = ppm_image_getpixel(image, x, y);
                    ppm_image_setpixel(image, x, y, pixel{p.r, p.r, p.r});
                }
                ASSERT_EQ(ppm_image_is_grey(image), brute_grey(image) ? 1 : 0) << "step " << step;
            }
            ppm_image_free(image);
        }
}

// A stream's images each say what they were read from, in either order.
TEST(GreyTest, EachImageOfAStreamIsJudgedAlone) {
    const std::string path = temp_path(".pnm");
    write_file(path, pnm("P5", 8, 4) + pnm("P6", 8, 4) + pnm("P5", 8, 4) + pnm("P5", 16, 4, 1000) +
                         read_file(formats_dir + "png-rgb8.png") + read_file(formats_dir + "jpeg-grey.jpg"));
    pm_status status{};
    FILE* file = pm_try_openr(path.c_str(), &status);
    ASSERT_NE(file, nullptr) << status.message;
    ppm_image* image = nullptr;
    std::vector<int> seen;
    do {
        ASSERT_EQ(ppm_try_readimage_into(file, &image, nullptr, &status), 0) << status.message;
        seen.push_back(ppm_image_grey_source(image));
    } while (ppm_nextimage(file));
    EXPECT_EQ(seen, (std::vector<int>{1, 0, 1, 1, 0, 1}));
    ppm_image_free(image);
    pm_close(file);
    std::remove(path.c_str());
}

}  // namespace
