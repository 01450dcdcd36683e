// Integer lines. A line is first put in a standard form (major axis, slope as
// a / n, tie rule; see draw_core.h), then clipped exactly: the first and last
// visible points come from closed formulas in 128-bit integers, and only the
// points between them are stepped through. So a line between far-off end points
// costs what its visible part costs, and shows exactly the pixels the same line
// would have on an unbounded canvas.

#include <algorithm>
#include <cstdint>
#include <limits>

#include "draw/draw_core.h"
#include "base/failure.h"

namespace {

using i64 = std::int64_t;

bool fits_i64(draw_wide v) {
    return v >= std::numeric_limits<i64>::min() && v <= std::numeric_limits<i64>::max();
}

// Steps through points ilo..ihi of the line, handing each to `plot(major, minor)`.
template <typename Plot>
void step_points(const line_geom& g, i64 ilo, i64 ihi, Plot plot) {
    if (g.n == 0) {
        plot(g.major, g.minor);
        return;
    }
    const i64 two_n = 2 * g.n, two_a = 2 * g.a;
    const draw_wide num = static_cast<draw_wide>(two_a) * ilo + g.bias;
    i64 m = draw_floor_div(num, two_n);
    i64 r = static_cast<i64>(num - static_cast<draw_wide>(m) * two_n);  // 0 <= r < 2n
    for (i64 i = ilo; i <= ihi; ++i) {
        plot(g.major + i, g.minor + g.step * m);
        r += two_a;  // two_a <= two_n, so one carry at most
        if (r >= two_n) {
            r -= two_n;
            ++m;
        }
    }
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

void draw_segment(const draw_target& t, i64 x0, i64 y0, i64 x1, i64 y1) {
    if (t.records_fill()) {
        fill_record(t.clientdata, x0, y0, x1, y1);
        return;
    }
    if (t.cols() <= 0 || t.rows() <= 0)
        return;
    const line_geom g = line_setup(x0, y0, x1, y1);
    const i64 major_size = g.x_major ? t.cols() : t.rows();
    const i64 minor_size = g.x_major ? t.rows() : t.cols();

    i64 ilo = std::max<i64>(0, -g.major);
    i64 ihi = std::min(g.n, major_size - 1 - g.major);
    if (ilo > ihi)
        return;
    const i64 minor_end = g.minor + g.step * g.a;
    const bool minor_inside = g.minor >= 0 && g.minor < minor_size && minor_end >= 0 &&
                              minor_end < minor_size;
    if (!minor_inside) {
        const i64 mlo = g.step >= 0 ? -g.minor : g.minor - (minor_size - 1);
        const i64 mhi = g.step >= 0 ? minor_size - 1 - g.minor : g.minor;
        i64 jlo, jhi;
        if (!line_range(g, mlo, mhi, &jlo, &jhi))
            return;
        ilo = std::max(ilo, jlo);
        ihi = std::min(ihi, jhi);
        if (ilo > ihi)
            return;
    }
    if (g.x_major)
        step_points(g, ilo, ihi, [&](i64 major, i64 minor) { draw_point(t, major, minor); });
    else
        step_points(g, ilo, ihi, [&](i64 major, i64 minor) { draw_point(t, minor, major); });
}

int ppmd_try_line(pixel** pixels, int cols, int rows, pixval maxval, int x0, int y0, int x1, int y1,
                  ppmd_drawproc* proc, const void* clientdata, pm_status* status) {
    return lumarix_try(status, [&] {
        draw_segment(target_of_rows(pixels, cols, rows, maxval, proc, clientdata), x0, y0, x1, y1);
    });
}

int ppmd_try_image_line(ppm_image* image, int x0, int y0, int x1, int y1, ppmd_image_drawproc* proc,
                        const void* clientdata, pm_status* status) {
    return lumarix_try(status, [&] { draw_segment(target_of_image(image, proc, clientdata), x0, y0, x1, y1); });
}

void ppmd_line(pixel** pixels, int cols, int rows, pixval maxval, int x0, int y0, int x1, int y1,
               ppmd_drawproc* proc, const void* clientdata) {
    // Recording into a fill object may run out of memory.
    lumarix_or_exit([&] { draw_segment(target_of_rows(pixels, cols, rows, maxval, proc, clientdata), x0, y0, x1, y1); });
}

void ppmd_image_line(ppm_image* image, int x0, int y0, int x1, int y1, ppmd_image_drawproc* proc,
                     const void* clientdata) {
    lumarix_or_exit([&] { draw_segment(target_of_image(image, proc, clientdata), x0, y0, x1, y1); });
}
