// Blending a colour over a pixel. With an alpha below whole the result is exact:
// the coverage, a double, is m / 2^e exactly, the alpha num / den, and
//   bg + floor((fg - bg) * m * num / (den * 2^e) + 1/2)
// is formed in 128-bit integers (64 will do at full coverage). A coverage below 2^-40 moves no sample of a
// 32-bit range by half a step, so it leaves the pixel as it is, which bounds e.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "draw/draw_surface.h"
#include "ppmd.h"

namespace {

__extension__ typedef __int128 i128;
__extension__ typedef unsigned __int128 u128;

i128 floor_div(i128 n, i128 d) {  // d > 0
    i128 q = n / d;
    if (n % d != 0 && n < 0)
        --q;
    return q;
}

}  // namespace

namespace {

// floor(n / d) for a divisor fixed across a pixel's three samples: a multiply
// by the reciprocal, then at most two corrections.
struct divisor {
    std::uint64_t d, inverse;
    explicit divisor(std::uint64_t value) : d(value), inverse(~std::uint64_t{0} / value) {}
    std::uint64_t of(std::uint64_t n) const {
        std::uint64_t q = static_cast<std::uint64_t>((static_cast<u128>(n) * inverse) >> 64);
        while ((q + 1) * d <= n)
            ++q;
        return q;
    }
};

// bg + floor((fg - bg) * num / den + 1/2) at full coverage, in 64 bits:
// samples and den below 2^31.
pixval blend_whole(pixval bg, pixval fg, std::uint64_t num, std::uint64_t den, const divisor& twice_den) {
    if (fg >= bg)
        return bg + static_cast<pixval>(twice_den.of(2 * std::uint64_t{fg - bg} * num + den));
    // Half up towards a smaller value: bg - ceil((2 (bg - fg) num - den) / (2 den)).
    const std::int64_t x = 2 * static_cast<std::int64_t>(bg - fg) * static_cast<std::int64_t>(num) -
                           static_cast<std::int64_t>(den);
    return bg - (x <= 0 ? 0 : static_cast<pixval>(twice_den.of(static_cast<std::uint64_t>(x) + twice_den.d - 1)));
}

constexpr pixval small = 0x7fffffff;

}  // namespace

pixval blend_partial(pixval bg, pixval fg, double coverage, const ppm_alpha& a) {
    if (a.num == 0 || !(coverage > 0x1p-40))
        return bg;
    if (coverage >= 1.0 && bg <= small && fg <= small && a.den <= small)
        return blend_whole(bg, fg, a.num, a.den, divisor(2 * std::uint64_t{a.den}));
    std::int64_t m = 1;
    int e = 0;
    if (coverage < 1.0) {
        int exponent;
        const double f = std::frexp(coverage, &exponent);  // coverage = f * 2^exponent
        m = static_cast<std::int64_t>(std::ldexp(f, 53));
        e = 53 - exponent;
    }
    const i128 d = static_cast<i128>(fg) - bg;
    const i128 den = static_cast<i128>(a.den) << e;
    return static_cast<pixval>(bg + floor_div(2 * d * m * a.num + den, 2 * den));
}

pixel blend_partial(const pixel& bg, const pixel& fg, double coverage, const ppm_alpha& a) {
    if (a.num == 0 || !(coverage >= 1.0) || a.den > small || std::max({bg.r, bg.g, bg.b, fg.r, fg.g, fg.b}) > small)
        return {blend_partial(bg.r, fg.r, coverage, a), blend_partial(bg.g, fg.g, coverage, a),
                blend_partial(bg.b, fg.b, coverage, a)};
    const divisor twice_den(2 * std::uint64_t{a.den});
    return {blend_whole(bg.r, fg.r, a.num, a.den, twice_den), blend_whole(bg.g, fg.g, a.num, a.den, twice_den),
            blend_whole(bg.b, fg.b, a.num, a.den, twice_den)};
}

namespace {

// A run laid over at a partial alpha, through one sink.
template <class Sink>
void blend_run(const Sink& sink, std::int64_t y, std::int64_t lo, std::int64_t hi, const pixel& c, const ppm_alpha& a) {
    if (a.den > small || std::max({c.r, c.g, c.b}) > small) {
        for (std::int64_t x = lo; x <= hi; ++x)
            sink.set(x, y, blend_partial(sink.get(x, y), c, 1.0, a));
        return;
    }
    // One reciprocal for the whole run; samples of an image stay below 2^16.
    const divisor twice_den(2 * std::uint64_t{a.den});
    for (std::int64_t x = lo; x <= hi; ++x) {
        const pixel p = sink.get(x, y);
        if (std::max({p.r, p.g, p.b}) > small) {
            sink.set(x, y, blend_partial(p, c, 1.0, a));
            continue;
        }
        sink.set(x, y, {blend_whole(p.r, c.r, a.num, a.den, twice_den), blend_whole(p.g, c.g, a.num, a.den, twice_den),
                        blend_whole(p.b, c.b, a.num, a.den, twice_den)});
    }
}

}  // namespace

void surface_blend_span(const draw_surface& s, std::int64_t y, std::int64_t lo, std::int64_t hi, const pixel& c,
                        const ppm_alpha& a) {
    if (alpha_whole(a)) {
        surface_span(s, y, lo, hi, c);
        return;
    }
    if (a.num == 0)
        return;
    if (s.planar) {
        for (std::int64_t x = lo; x <= hi; ++x)
            planar_blend(*s.planar, x, y, c, s.maxval, static_cast<double>(a.num) / a.den);
        return;
    }
    with_sink(s, [&](const auto& sink) { blend_run(sink, y, lo, hi, c, a); });
}

pixel ppmd_blend(pixel bg, pixel fg, double coverage, ppm_alpha alpha) {
    if (!(coverage > 0.0))
        return bg;
    return blend_pixel(bg, fg, coverage > 1.0 ? 1.0 : coverage, alpha);
}

void ppmd_blend_drawproc(pixel** pixels, int, int, pixval, int x, int y, const void* clientdata) {
    const ppmd_paint* paint = static_cast<const ppmd_paint*>(clientdata);
    pixels[y][x] = blend_pixel(pixels[y][x], paint->colour, 1.0, paint->alpha);
}

void ppmd_image_blend_drawproc(ppm_image* image, int x, int y, const void* clientdata) {
    const ppmd_paint* paint = static_cast<const ppmd_paint*>(clientdata);
    surface_blend(surface_of_image(*image), x, y, paint->colour, 1.0, paint->alpha);
}
