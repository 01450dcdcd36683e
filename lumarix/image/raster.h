// Sample layouts: the only code that knows how samples are laid out in
// memory. A raster arrives as interleaved samples of one of a few kinds, one
// byte each up to maxval 255 and two (most significant first) above, or as
// PBM bits, eight a byte, 1 black. An image holds them in one of two forms:
// rows of pixel, each sample widened to 32 bits, or a compact image, three
// samples a pixel in the raster's own bytes (grey copied to all three, bits
// made 0 black or 1 white, alpha dropped). Every conversion in returns the
// largest sample it saw, so that a reader checks maxval once per piece. And
// back: rows of pixel narrowed into a raw RGB raster.
#pragma once

#include <cstddef>

#include "ppm.h"

// One sample of a compact image: one byte, or two with the most significant first.
inline void store_sample(unsigned char* out, pixval v, int sample_bytes) {
    if (sample_bytes == 1) {
        out[0] = static_cast<unsigned char>(v);
    } else {
        out[0] = static_cast<unsigned char>(v >> 8);
        out[1] = static_cast<unsigned char>(v);
    }
}

inline pixval load_sample(const unsigned char* in, int sample_bytes) {
    return sample_bytes == 1 ? pixval{in[0]} : (pixval{in[0]} << 8 | in[1]);
}

// One pixel of a compact image at `in`: three samples.
inline pixel load_pixel(const unsigned char* in, int sample_bytes) {
    return {load_sample(in, sample_bytes), load_sample(in + sample_bytes, sample_bytes),
            load_sample(in + 2 * sample_bytes, sample_bytes)};
}

// A colour into a compact image's three samples at `out`, each sample above
// maxval stored as maxval (as writing rows of pixel would).
inline void store_pixel(unsigned char* out, const pixel& c, pixval maxval, int sample_bytes) {
    store_sample(out, c.r < maxval ? c.r : maxval, sample_bytes);
    store_sample(out + sample_bytes, c.g < maxval ? c.g : maxval, sample_bytes);
    store_sample(out + 2 * sample_bytes, c.b < maxval ? c.b : maxval, sample_bytes);
}

// The first byte of pixel (x, y), inside the compact image.
inline unsigned char* compact_at(const ppm_image& image, std::size_t x, std::size_t y) {
    return image.data + y * image.stride + x * 3 * static_cast<std::size_t>(image.sample_bytes);
}

// How the pixels of a raster lie in its bytes.
enum class raster_kind { bits, grey, grey_alpha, rgb, rgb_alpha };

struct raster_layout {
    raster_kind kind = raster_kind::rgb;
    int sample_bytes = 1;  // 1 or 2; bits: 1

    int depth() const {
        switch (kind) {
        case raster_kind::grey_alpha: return 2;
        case raster_kind::rgb: return 3;
        case raster_kind::rgb_alpha: return 4;
        default: return 1;
        }
    }
    // Bytes of `n` pixels; for bits, of a whole row of `n`.
    std::size_t bytes_of(std::size_t n) const {
        return kind == raster_kind::bits ? (n + 7) / 8 : n * static_cast<std::size_t>(depth() * sample_bytes);
    }
    // A compact image's own layout: RGB samples as they are.
    bool compact() const { return kind == raster_kind::rgb; }
};

// Interleaved RGB of one-byte samples, or of two when `wide`: the layout of
// a raw PPM row, of a compact image, and of the format libraries' rows.
inline raster_layout rgb_layout(bool wide) { return {raster_kind::rgb, wide ? 2 : 1}; }

// `n` pixels of a raster at `in` into rows of pixel at `out`.
using widener = pixval (*)(const unsigned char* in, pixel* out, std::size_t n);
widener pick_widener(const raster_layout& l);

// `n` pixels of a raster at `in` into compact samples at `out`. Null for a
// raster that already is compact: its bytes are the image's, checked with
// largest_sample.
using packer = pixval (*)(const unsigned char* in, unsigned char* out, std::size_t n);
packer pick_packer(const raster_layout& l);

// `n` pixels at `in` into raw RGB samples at `out`, two bytes each (most
// significant first) when `wide`, else one; each sample clamped to maxval.
using narrower = void (*)(const pixel* in, unsigned char* out, std::size_t n, pixval maxval);
narrower pick_narrower(bool wide);

// The largest of `count` samples of `sample_bytes` bytes each at `in`.
pixval largest_sample(const unsigned char* in, std::size_t count, int sample_bytes);
