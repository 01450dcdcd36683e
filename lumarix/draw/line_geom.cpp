// The exact geometry of an integer line (draw_core.h), shared by line
// tracing (line.cpp) and polygon fill (fill.cpp): the standard form, the
// minor coordinate of a point, the points whose minor coordinate lies in a
// range, and the pixels on one row. Products are formed in 128 bits, and
// quotients come back to 64 only where they fit.

#include <algorithm>
#include <cstdint>
#include <limits>

#include "draw/draw_core.h"

namespace {

using i64 = std::int64_t;

bool fits_i64(draw_wide v) {
    return v >= std::numeric_limits<i64>::min() && v <= std::numeric_limits<i64>::max();
}

}  // namespace

std::int64_t draw_floor_div(draw_wide num, draw_wide den) {
    if (fits_i64(num) && fits_i64(den)) {
        const i64 n = static_cast<i64>(num), d = static_cast<i64>(den);
        i64 q = n / d;
        if (n % d != 0 && n < 0)
            --q;
        return q;
    }
    draw_wide q = num / den;
    if (num % den != 0 && num < 0)
        --q;
    return static_cast<i64>(q);
}

line_geom line_setup(i64 x0, i64 y0, i64 x1, i64 y1) {
    line_geom g{};
    const i64 adx = x1 >= x0 ? x1 - x0 : x0 - x1;
    const i64 ady = y1 >= y0 ? y1 - y0 : y0 - y1;
    g.x_major = adx >= ady;
    if (g.x_major) {
        if (x1 < x0) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        g.major = x0;
        g.minor = y0;
        g.n = adx;
        g.a = ady;
        g.step = y1 > y0 ? 1 : y1 < y0 ? -1 : 0;
    } else {
        if (y1 < y0) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        g.major = y0;
        g.minor = x0;
        g.n = ady;
        g.a = adx;
        g.step = x1 > x0 ? 1 : x1 < x0 ? -1 : 0;
    }
    // Rounding a / n * i to nearest: half down when the minor coordinate grows with
    // m, half up when it shrinks; either way a tie goes to the smaller coordinate.
    g.bias = g.step > 0 ? g.n - 1 : g.n;
    return g;
}

std::int64_t line_minor_at(const line_geom& g, i64 i) {
    if (g.a == 0)
        return 0;
    return draw_floor_div(static_cast<draw_wide>(2 * g.a) * i + g.bias, 2 * g.n);
}

bool line_range(const line_geom& g, i64 mlo, i64 mhi, i64* ilo, i64* ihi) {
    mlo = std::max<i64>(mlo, 0);
    mhi = std::min(mhi, g.a);
    if (mlo > mhi)
        return false;
    if (g.a == 0) {
        *ilo = 0;
        *ihi = g.n;
        return true;
    }
    // With a <= n, m(i) climbs from 0 to a by steps of 0 or 1, so every m in
    // [0, a] is taken: m(i) >= mlo  <=>  2ai + bias >= 2n * mlo, and
    // m(i) <= mhi  <=>  2ai + bias <= 2n * (mhi + 1) - 1.
    const draw_wide two_n = 2 * static_cast<draw_wide>(g.n);
    const draw_wide two_a = 2 * static_cast<draw_wide>(g.a);
    const i64 lo = -draw_floor_div(g.bias - two_n * mlo, two_a);
    const i64 hi = draw_floor_div(two_n * (static_cast<draw_wide>(mhi) + 1) - 1 - g.bias, two_a);
    *ilo = std::max<i64>(lo, 0);
    *ihi = std::min(hi, g.n);
    return *ilo <= *ihi;
}

bool line_on_row(const line_geom& g, i64 y, i64* lo, i64* hi) {
    if (g.x_major) {
        const i64 m = g.step >= 0 ? y - g.minor : g.minor - y;
        i64 ilo, ihi;
        if (!line_range(g, m, m, &ilo, &ihi))
            return false;
        *lo = g.major + ilo;
        *hi = g.major + ihi;
        return true;
    }
    const i64 i = y - g.major;
    if (i < 0 || i > g.n)
        return false;
    *lo = *hi = g.minor + g.step * line_minor_at(g, i);
    return true;
}

