// The door between the format libraries and our images: the size check a
// decoder makes before any pixel memory is taken, the compact image it writes
// its rows into, and rows going out packed in a raw PPM row's layout
// (interleaved RGB, 8-bit samples or 16-bit big-endian ones).

#include <algorithm>
#include <cstring>

#include "failure.h"
#include "hot_loop.h"
#include "image_codecs.h"

namespace {

template <int Bytes>
[[gnu::always_inline]] inline void widen_row(const unsigned char* in, pixel* out, std::size_t cols) {
    // The row as the flat run of samples it is in memory (see ppm.h).
    auto* samples = reinterpret_cast<unsigned char*>(out);
    for (std::size_t i = 0; i < 3 * cols; ++i) {
        const pixval v = Bytes == 1 ? in[i] : static_cast<pixval>(in[2 * i]) << 8 | in[2 * i + 1];
        std::memcpy(samples + i * sizeof v, &v, sizeof v);
    }
}

// Named apart from the PNM reader's and writer's loops: clang names the
// resolvers of cloned functions without regard to the anonymous namespace.
LUMARIX_HOT_LOOP void widen_packed8(const unsigned char* in, pixel* out, std::size_t cols) { widen_row<1>(in, out, cols); }
LUMARIX_HOT_LOOP void widen_packed16(const unsigned char* in, pixel* out, std::size_t cols) { widen_row<2>(in, out, cols); }

// Samples above maxval are taken as maxval, as the PPM writer does; a maxval
// other than the target's is scaled, rounding to nearest.
template <int Bytes, bool Scale>
[[gnu::always_inline]] inline void narrow_row(const pixel* in, unsigned char* out, std::size_t cols, pixval maxval) {
    const auto* samples = reinterpret_cast<const unsigned char*>(in);
    constexpr std::uint64_t top = Bytes == 1 ? 255 : 65535;
    for (std::size_t i = 0; i < 3 * cols; ++i) {
        pixval v;
        std::memcpy(&v, samples + i * sizeof v, sizeof v);
        v = std::min(v, maxval);
        if constexpr (Scale)
            v = static_cast<pixval>((v * top + maxval / 2) / maxval);
        if constexpr (Bytes == 1) {
            out[i] = static_cast<unsigned char>(v);
        } else {
            out[2 * i] = static_cast<unsigned char>(v >> 8);
            out[2 * i + 1] = static_cast<unsigned char>(v);
        }
    }
}

LUMARIX_HOT_LOOP void narrow_packed8(const pixel* in, unsigned char* out, std::size_t cols, pixval maxval) {
    narrow_row<1, false>(in, out, cols, maxval);
}

// A compact row (samples of `sample_bytes` bytes, at most maxval) in the
// other layout, or at another maxval: rare enough to go sample by sample.
void repack_row(const unsigned char* in, int sample_bytes, std::size_t cols, pixval maxval, bool wide,
                unsigned char* out) {
    const std::uint64_t top = wide ? 65535 : 255;
    for (std::size_t i = 0; i < 3 * cols; ++i) {
        const pixval v = std::min(load_sample(in + i * sample_bytes, sample_bytes), maxval);
        store_sample(out + i * (wide ? 2 : 1), static_cast<pixval>((v * top + maxval / 2) / maxval), wide ? 2 : 1);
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

void unpack_row(const unsigned char* in, bool wide, pixel* out, std::size_t cols) {
    if (wide)
        widen_packed16(in, out, cols);
    else
        widen_packed8(in, out, cols);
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
        repack_row(row, image.compact->sample_bytes, image.cols, image.maxval, wide, scratch);
    } else if (!wide && image.maxval == 255) {
        narrow_packed8(image.rows[y], scratch, image.cols, image.maxval);
    } else if (!wide) {
        narrow_row<1, true>(image.rows[y], scratch, image.cols, image.maxval);
    } else if (image.maxval == 65535) {
        narrow_row<2, false>(image.rows[y], scratch, image.cols, image.maxval);
    } else {
        narrow_row<2, true>(image.rows[y], scratch, image.cols, image.maxval);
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
