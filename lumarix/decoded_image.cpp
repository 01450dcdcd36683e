// The door between the format libraries and our images: the size check a
// decoder makes before any pixel memory is taken, put_row for rows coming in
// and pack_row for rows going out, all in a raw PPM row's layout (interleaved
// RGB, 8-bit samples or 16-bit big-endian ones).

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
    const std::size_t row_bytes = lumarix_mul(cols, sizeof(pixel));
    lumarix_mul(row_bytes, rows);
    out.cols = cols;
    out.rows = rows;
    out.wide = wide;
    reserve_up_front(out.image, rows, row_bytes, rows);
}

void put_row(decoded_image& out, std::size_t y, const unsigned char* samples) {
    const std::size_t row_bytes = out.cols * sizeof(pixel);
    reserve_rows(out.image, y + 1, out.rows);
    start_row(out.image, y, row_bytes);
    pixel* row = extend_row(out.image, y, row_bytes, row_bytes);
    if (out.wide)
        widen_packed16(samples, row, out.cols);
    else
        widen_packed8(samples, row, out.cols);
}

void pack_row(const pixel* row, std::size_t cols, pixval maxval, bool wide, unsigned char* out) {
    if (!wide && maxval == 255)
        narrow_packed8(row, out, cols, maxval);
    else if (!wide)
        narrow_row<1, true>(row, out, cols, maxval);
    else if (maxval == 65535)
        narrow_row<2, false>(row, out, cols, maxval);
    else
        narrow_row<2, true>(row, out, cols, maxval);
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
