// Raster conversion (raster.h). Each loop is built for AVX2 and for any
// x86-64 and picked when the program starts: AVX2's wider loads and stores
// make the 8-bit loops about a third faster.

#include "image/raster.h"

#include <algorithm>
#include <cstring>

#include "base/hot_loop.h"

namespace {

template <int Bytes>
pixval sample_at(const unsigned char* p) {
    if constexpr (Bytes == 1)
        return p[0];
    else
        return static_cast<pixval>(p[0]) << 8 | p[1];
}

// Widens `n` pixels of Depth samples each into `out`; returns the largest
// sample seen, so that the caller checks maxval once per piece.
template <int Bytes, int Depth, bool Grey>
[[gnu::always_inline]] inline pixval widen(const unsigned char* in, pixel* out, std::size_t n) {
    pixval top = 0;
    if constexpr (!Grey && Depth == 3) {
        // The row as the flat run of samples it is in memory, each sample
        // copied into its bytes (see the layout assertion in ppm.h).
        auto* samples = reinterpret_cast<unsigned char*>(out);
        for (std::size_t i = 0; i < 3 * n; ++i) {
            const pixval v = sample_at<Bytes>(in + i * Bytes);
            std::memcpy(samples + i * sizeof v, &v, sizeof v);
            top = std::max(top, v);
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char* s = in + i * Depth * Bytes;
            for (int k = 0; k < Depth; ++k)
                top = std::max(top, sample_at<Bytes>(s + k * Bytes));
            if constexpr (Grey) {
                const pixval v = sample_at<Bytes>(s);
                out[i] = {v, v, v};
            } else {
                out[i] = {sample_at<Bytes>(s), sample_at<Bytes>(s + Bytes), sample_at<Bytes>(s + 2 * Bytes)};
            }
        }
    }
    return top;
}

// PBM bits, most significant first, 1 black: black becomes 0, white 1.
pixval widen_bits(const unsigned char* in, pixel* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const pixval v = ((in[i >> 3] >> (7 - (i & 7))) & 1u) ^ 1u;
        out[i] = {v, v, v};
    }
    return 0;
}

#define LUMARIX_WIDENER(name, bytes, depth, grey)                                  \
    LUMARIX_HOT_LOOP pixval name(const unsigned char* in, pixel* out, std::size_t n) { \
        return widen<bytes, depth, grey>(in, out, n);                              \
    }
LUMARIX_WIDENER(widen_grey8, 1, 1, true)
LUMARIX_WIDENER(widen_grey16, 2, 1, true)
LUMARIX_WIDENER(widen_grey_alpha8, 1, 2, true)
LUMARIX_WIDENER(widen_grey_alpha16, 2, 2, true)
LUMARIX_WIDENER(widen_rgb8, 1, 3, false)
LUMARIX_WIDENER(widen_rgb16, 2, 3, false)
LUMARIX_WIDENER(widen_rgb_alpha8, 1, 4, false)
LUMARIX_WIDENER(widen_rgb_alpha16, 2, 4, false)
#undef LUMARIX_WIDENER

// Compact samples: `Depth` file samples a pixel of `Bytes` bytes each, grey
// copied to all three, alpha dropped; the bytes are kept as they are.
template <int Bytes, int Depth, bool Grey>
[[gnu::always_inline]] inline pixval pack(const unsigned char* in, unsigned char* out, std::size_t n) {
    pixval top = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char* s = in + i * Depth * Bytes;
        unsigned char* o = out + i * 3 * Bytes;
        for (int k = 0; k < Depth; ++k)
            top = std::max(top, sample_at<Bytes>(s + k * Bytes));
        for (int k = 0; k < 3; ++k)
            for (int b = 0; b < Bytes; ++b)
                o[k * Bytes + b] = s[(Grey ? 0 : k) * Bytes + b];
    }
    return top;
}

pixval pack_bits(const unsigned char* in, unsigned char* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const auto v = static_cast<unsigned char>(((in[i >> 3] >> (7 - (i & 7))) & 1u) ^ 1u);
        out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = v;
    }
    return 0;
}

#define LUMARIX_PACKER(name, bytes, depth, grey)                                                \
    LUMARIX_HOT_LOOP pixval name(const unsigned char* in, unsigned char* out, std::size_t n) { \
        return pack<bytes, depth, grey>(in, out, n);                                           \
    }
LUMARIX_PACKER(pack_grey8, 1, 1, true)
LUMARIX_PACKER(pack_grey16, 2, 1, true)
LUMARIX_PACKER(pack_grey_alpha8, 1, 2, true)
LUMARIX_PACKER(pack_grey_alpha16, 2, 2, true)
LUMARIX_PACKER(pack_rgb_alpha8, 1, 4, false)
LUMARIX_PACKER(pack_rgb_alpha16, 2, 4, false)
#undef LUMARIX_PACKER

// The row taken as the flat run of samples it is in memory, each sample
// copied out of its bytes, so that no access goes past the member it starts at.
template <int Bytes>
[[gnu::always_inline]] inline void narrow(const pixel* in, unsigned char* out, std::size_t n, pixval maxval) {
    const auto* samples = reinterpret_cast<const unsigned char*>(in);
    for (std::size_t i = 0; i < 3 * n; ++i) {
        pixval v;
        std::memcpy(&v, samples + i * sizeof v, sizeof v);
        v = std::min(v, maxval);
        if constexpr (Bytes == 1) {
            out[i] = static_cast<unsigned char>(v);
        } else {
            out[2 * i] = static_cast<unsigned char>(v >> 8);
            out[2 * i + 1] = static_cast<unsigned char>(v);
        }
    }
}
LUMARIX_HOT_LOOP void narrow8(const pixel* in, unsigned char* out, std::size_t n, pixval maxval) {
    narrow<1>(in, out, n, maxval);
}
LUMARIX_HOT_LOOP void narrow16(const pixel* in, unsigned char* out, std::size_t n, pixval maxval) {
    narrow<2>(in, out, n, maxval);
}

template <int Bytes>
[[gnu::always_inline]] inline pixval largest(const unsigned char* in, std::size_t count) {
    pixval top = 0;
    for (std::size_t i = 0; i < count; ++i)
        top = std::max(top, sample_at<Bytes>(in + i * Bytes));
    return top;
}
LUMARIX_HOT_LOOP pixval largest8(const unsigned char* in, std::size_t count) { return largest<1>(in, count); }
LUMARIX_HOT_LOOP pixval largest16(const unsigned char* in, std::size_t count) { return largest<2>(in, count); }

}  // namespace

widener pick_widener(const raster_layout& l) {
    const bool wide = l.sample_bytes == 2;
    switch (l.kind) {
    case raster_kind::bits: return widen_bits;
    case raster_kind::grey: return wide ? widen_grey16 : widen_grey8;
    case raster_kind::grey_alpha: return wide ? widen_grey_alpha16 : widen_grey_alpha8;
    case raster_kind::rgb: return wide ? widen_rgb16 : widen_rgb8;
    case raster_kind::rgb_alpha: break;
    }
    return wide ? widen_rgb_alpha16 : widen_rgb_alpha8;
}

narrower pick_narrower(bool wide) { return wide ? narrow16 : narrow8; }

packer pick_packer(const raster_layout& l) {
    const bool wide = l.sample_bytes == 2;
    switch (l.kind) {
    case raster_kind::bits: return pack_bits;
    case raster_kind::grey: return wide ? pack_grey16 : pack_grey8;
    case raster_kind::grey_alpha: return wide ? pack_grey_alpha16 : pack_grey_alpha8;
    case raster_kind::rgb: return nullptr;
    case raster_kind::rgb_alpha: break;
    }
    return wide ? pack_rgb_alpha16 : pack_rgb_alpha8;
}

pixval largest_sample(const unsigned char* in, std::size_t count, int sample_bytes) {
    return sample_bytes == 1 ? largest8(in, count) : largest16(in, count);
}
