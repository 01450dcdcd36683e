// The one way out of an image: writers and encoders read an image of either
// form through an image_view, a row at a time, in the layout they need. A
// compact image's row is handed over in place whenever it already is that
// layout; rows of pixel are narrowed into the caller's scratch.
#pragma once

#include <cstddef>
#include <memory>

#include "ppm.h"

// The image to write: rows of pixel, or a compact image.
struct image_view {
    pixel** rows = nullptr;
    const ppm_image* compact = nullptr;
    std::size_t cols = 0;
    std::size_t rows_count = 0;
    pixval maxval = 0;
    bool grey = false;  // every pixel grey: an encoder that can writes one grey sample a pixel
};

image_view view_of_rows(pixel** pixels, int cols, int rows, pixval maxval);
image_view view_of_image(const ppm_image& image);

// The i-th of the 3 * cols samples of row y, as stored (maybe above maxval).
pixval view_sample(const image_view& image, std::size_t y, std::size_t i);

// Whether a compact image's samples are all within its maxval (a block that
// is one run of rows is checked at once; rows of pixel are clamped anyway).
bool view_in_range(const image_view& image);

// The whole raster as one run of raw PPM rows, when the image already holds
// it so (a compact image whose rows are one block, its samples in range);
// else null.
const unsigned char* raw_block(const image_view& image, bool in_range);

// Pixels x to x + n - 1 of row y as a raw PPM row at the image's own maxval
// (one-byte samples up to 255, else two), each sample clamped to maxval,
// written to `out`.
void copy_raw(const image_view& image, std::size_t y, std::size_t x, std::size_t n, bool in_range,
              unsigned char* out);

// Row y as a raw PPM row at the image's own maxval (one-byte samples up to
// 255, else two), each sample clamped to maxval: a compact image's own row
// when `in_range`, else written into `scratch` (room for cols * 3 or 6 bytes).
const unsigned char* raw_row(const image_view& image, std::size_t y, bool in_range, unsigned char* scratch);

// Whether the image's own rows are already in the layout asked for (16-bit
// when `wide`): then packed_row gives them without copying, stride apart.
bool packed_in_place(const image_view& image, bool wide);

// Row y in the layout asked for: samples scaled to 255 (or to 65535 when
// `wide`) from the image's maxval, rounding, and samples above maxval taken
// as maxval. The image's own row when packed_in_place, else packed into
// `scratch` (room for cols * 3 or 6 bytes).
const unsigned char* packed_row(const image_view& image, std::size_t y, bool wide, unsigned char* scratch);

// The whole image in the 8-bit layout, rows `pitch` bytes apart: the image's
// own block when it already is that, else packed into `scratch`.
const unsigned char* packed_image(const image_view& image, std::unique_ptr<unsigned char[]>& scratch,
                                  std::size_t& pitch);
