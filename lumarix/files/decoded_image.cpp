// The door between the format libraries and our images: the size check a
// decoder makes before any pixel memory is taken, the compact image it writes
// its rows into, and rows going out packed in a raw PPM row's layout
// (interleaved RGB, 8-bit samples or 16-bit big-endian ones).

#include <algorithm>
#include <cstring>

#include "base/failure.h"
#include "files/image_codecs.h"
#include "pnm/pnm_convert.h"

namespace {

// Samples brought from maxval to 255 (or to 65535 when `wide`), rounding to
// nearest, each above maxval taken as maxval; `sample(i)` gives the i-th of
// the row's 3 * cols. Only maxvals other than the formats' own come here:
// rare enough to go sample by sample.
template <class Sample>
void rescale_row(Sample sample, std::size_t cols, pixval maxval, bool wide, unsigned char* out) {
    const std::uint64_t top = wide ? 65535 : 255;
    const int bytes = wide ? 2 : 1;
    for (std::size_t i = 0; i < 3 * cols; ++i) {
        const pixval v = std::min(sample(i), maxval);
        store_sample(out + i * bytes, static_cast<pixval>((v * top + maxval / 2) / maxval), bytes);
    }
}

}  // namespace

void start_decoded(decoded_image& out, std::uint32_t cols, std::uint32_t rows, bool wide, std::size_t input_len) {
    if (cols == 0 || rows == 0)
        lumarix_fail("image of %u x %u pixels: nothing to read", cols, rows);
    // The same bounds as a PNM header's: each side below 2^31.
    if (cols > 0x7fffffffu || rows > 0x7fffffffu)
        lumarix_fail("image too large: %u x %u pixels", cols, rows);
    const std::uint64_t pixels = std::uint64_t{cols} * rows;
    const std::size_t raster = lumarix_mul(pixels, wide ? 6 : 3);
    if (pixels > large_image_pixels && raster / max_expansion > input_len)
        lumarix_fail("image too large: %u x %u pixels declared by %zu bytes", cols, rows, input_len);
    out.cols = cols;
    out.rows = rows;
    out.wide = wide;
    out.stride = std::size_t{cols} * (wide ? 6 : 3);
    out.image.reset(compact_new());
    compact_grow(out.image.get(), raster, raster);
}

compact_image* finish_decoded(decoded_image& out) {
    compact_image* image = out.image.get();
    image->cols = static_cast<int>(out.cols);
    image->rows = static_cast<int>(out.rows);
    image->maxval = out.wide ? 65535 : 255;
    image->sample_bytes = out.wide ? 2 : 1;
    image->stride = out.stride;
    return out.image.release();
}

bool packed_in_place(const image_view& image, bool wide) {
    return image.compact != nullptr && image.maxval == (wide ? 65535u : 255u) &&
           image.compact->sample_bytes == (wide ? 2 : 1);
}

const unsigned char* packed_row(const image_view& image, std::size_t y, bool wide, unsigned char* scratch) {
    if (image.compact != nullptr) {
        const unsigned char* row = image.compact->data + y * image.compact->stride;
        if (packed_in_place(image, wide))
            return row;
        const int bytes = image.compact->sample_bytes;
        rescale_row([&](std::size_t i) { return load_sample(row + i * bytes, bytes); }, image.cols, image.maxval,
                    wide, scratch);
    } else if (image.maxval == (wide ? 65535u : 255u)) {
        pnm::pick_narrower(wide)(image.rows[y], scratch, image.cols, image.maxval);
    } else {
        // The row as the flat run of samples it is in memory (see ppm.h).
        const auto* samples = reinterpret_cast<const unsigned char*>(image.rows[y]);
        rescale_row(
            [&](std::size_t i) {
                pixval v;
                std::memcpy(&v, samples + i * sizeof v, sizeof v);
                return v;
            },
            image.cols, image.maxval, wide, scratch);
    }
    return scratch;
}

const unsigned char* packed_image(const image_view& image, std::unique_ptr<unsigned char[]>& scratch,
                                  std::size_t& pitch) {
    if (packed_in_place(image, false)) {
        pitch = image.compact->stride;
        return image.compact->data;
    }
    pitch = image.cols * 3;
    scratch = scratch_bytes(lumarix_mul(pitch, image.rows_count));
    for (std::size_t y = 0; y < image.rows_count; ++y)
        packed_row(image, y, false, scratch.get() + y * pitch);
    return scratch.get();
}

file_kind kind_of(const unsigned char* data, std::size_t len) {
    if (len >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0)
        return file_kind::png;
    if (len >= 3 && std::memcmp(data, "\xff\xd8\xff", 3) == 0)
        return file_kind::jpeg;
    if (len >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0)
        return file_kind::webp;
    return file_kind::pnm;
}
