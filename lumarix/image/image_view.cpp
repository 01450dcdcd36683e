// Image views (image_view.h): rows of either form going out in a raw PPM
// row's layout (interleaved RGB, 8-bit samples or 16-bit big-endian ones).

#include "image/image_view.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "image/image_memory.h"
#include "image/raster.h"

namespace {

// Samples brought from maxval to 255 (or to 65535 when `wide`), rounding to
// nearest, each above maxval taken as maxval. Only maxvals other than the
// formats' own come here: rare enough to go sample by sample.
void rescale_row(const image_view& image, std::size_t y, bool wide, unsigned char* out) {
    // The target scale is 64-bit, so `v * top` is computed in 64 bits and even 65535 * 65535 fits.
    // Adding half of maxval before the division rounds to nearest. For example, maxval 1023 at 8
    // bits turns 512 into (512 * 255 + 511) / 1023 = 128.
    const std::uint64_t top = wide ? 65535 : 255;
    const int bytes = wide ? 2 : 1;
    for (std::size_t i = 0; i < 3 * image.cols; ++i) {
        // Clamping before scaling keeps every result at or below `top`.
        const pixval v = std::min(view_sample(image, y, i), image.maxval);
        store_sample(out + i * bytes, static_cast<pixval>((v * top + image.maxval / 2) / image.maxval), bytes);
    }
}

}  // namespace

// `compact` stays null, so every reader below takes this view's `rows` branch.
image_view view_of_rows(pixel** pixels, int cols, int rows, pixval maxval) {
    image_view view;
    view.rows = pixels;
    view.cols = static_cast<std::size_t>(cols);
    view.rows_count = static_cast<std::size_t>(rows);
    view.maxval = maxval;
    return view;
}

// `rows` stays null; the readers test `compact` first and read its bytes.
image_view view_of_image(const ppm_image& image) {
    image_view view;
    view.compact = &image;
    view.cols = static_cast<std::size_t>(image.cols);
    view.rows_count = static_cast<std::size_t>(image.rows);
    view.maxval = image.maxval;
    return view;
}

// For a compact image, sample i sits i * sample_bytes bytes into row y. Row pointers hold whole
// pixels instead: i / 3 picks the pixel and i % 3 the channel, so i = 4 gives pixel 1's green.
pixval view_sample(const image_view& image, std::size_t y, std::size_t i) {
    if (image.compact != nullptr) {
        const int sb = image.compact->sample_bytes;
        return load_sample(image.compact->data + y * image.compact->stride + i * sb, sb);
    }
    const pixel& p = image.rows[y][i / 3];
    return i % 3 == 0 ? p.r : i % 3 == 1 ? p.g : p.b;
}

// Nothing needs scanning for rows of pixel, or when maxval is the sample width's full scale, since
// then no stored sample can exceed it.
bool view_in_range(const image_view& image) {
    const ppm_image* c = image.compact;
    if (c == nullptr || c->maxval == (c->sample_bytes == 1 ? 255u : 65535u))
        return true;
    const std::size_t row = image.cols * 3 * static_cast<std::size_t>(c->sample_bytes);
    // When the stride equals the row's bytes, the rows are contiguous and one scan covers
    // rows_count * cols * 3 samples. Otherwise each row is scanned alone, skipping the padding,
    // and the scan stops at the first row out of range.
    if (c->stride == row)
        return largest_sample(c->data, image.rows_count * row / c->sample_bytes, c->sample_bytes) <= c->maxval;
    for (std::size_t y = 0; y < image.rows_count; ++y)
        if (largest_sample(c->data + y * c->stride, 3 * image.cols, c->sample_bytes) > c->maxval)
            return false;
    return true;
}

const unsigned char* raw_block(const image_view& image, bool in_range) {
    const ppm_image* c = image.compact;
    // A block is only handed out when it needs neither clamping nor stride removal. Rows of pixel
    // always get null.
    if (c == nullptr || !in_range || c->stride != image.cols * 3 * static_cast<std::size_t>(c->sample_bytes))
        return nullptr;
    return c->data;
}

void copy_raw(const image_view& image, std::size_t y, std::size_t x, std::size_t n, bool in_range,
              unsigned char* out) {
    const ppm_image* c = image.compact;
    if (c == nullptr) {
        // Rows of pixel go through the narrower: two-byte samples once maxval is above 255, each
        // clamped to maxval. In this form `in_range` plays no part.
        pick_narrower(image.maxval > 255)(image.rows[y] + x, out, n, image.maxval);
        return;
    }
    const int sb = c->sample_bytes;
    const unsigned char* at = c->data + y * c->stride + x * 3 * sb;
    // Samples already within maxval are the raw row's bytes, so they are copied unchanged.
    if (in_range) {
        std::memcpy(out, at, n * 3 * sb);
        return;
    }
    // Otherwise each sample is clamped to maxval and stored at its own width.
    for (std::size_t i = 0; i < 3 * n; ++i)
        store_sample(out + i * sb, std::min(load_sample(at + i * sb, sb), image.maxval), sb);
}

// Returns a pointer into the image's own data, leaving `scratch` untouched, only for a compact
// image in range; every other case is narrowed into `scratch`.
const unsigned char* raw_row(const image_view& image, std::size_t y, bool in_range, unsigned char* scratch) {
    if (image.compact != nullptr && in_range)
        return image.compact->data + y * image.compact->stride;
    copy_raw(image, y, 0, image.cols, in_range, scratch);
    return scratch;
}

// Both conditions must hold. The full-scale maxval means no rescaling is needed, and the stored
// width must match the width asked for.
bool packed_in_place(const image_view& image, bool wide) {
    return image.compact != nullptr && image.maxval == (wide ? 65535u : 255u) &&
           image.compact->sample_bytes == (wide ? 2 : 1);
}

const unsigned char* packed_row(const image_view& image, std::size_t y, bool wide, unsigned char* scratch) {
    // At full-scale maxval, rescaling is the identity, so rows of pixel only need narrowing.
    // pick_narrower then chooses 8 or 16 bits to match `wide`. Passing true is sound for a compact
    // image here, because packed_in_place means no sample can exceed maxval.
    if (image.maxval == (wide ? 65535u : 255u) && (image.compact == nullptr || packed_in_place(image, wide)))
        return raw_row(image, y, true, scratch);
    // Every other case is rescaled into `scratch`, such as maxval 1023, or 16-bit samples asked
    // for at 8 bits.
    rescale_row(image, y, wide, scratch);
    return scratch;
}

const unsigned char* packed_image(const image_view& image, std::unique_ptr<unsigned char[]>& scratch,
                                  std::size_t& pitch) {
    // The image's own block is returned with its stride as the pitch, which may exceed cols * 3.
    if (packed_in_place(image, false)) {
        pitch = image.compact->stride;
        return image.compact->data;
    }
    // Otherwise the rows are packed tightly into a fresh buffer of cols * 3 * rows_count bytes,
    // which replaces whatever `scratch` held.
    pitch = image.cols * 3;
    scratch.reset(new unsigned char[lumarix_mul(pitch, image.rows_count)]);
    for (std::size_t y = 0; y < image.rows_count; ++y)
        packed_row(image, y, false, scratch.get() + y * pitch);
    return scratch.get();
}
