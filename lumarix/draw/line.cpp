// Integer lines. A line is first put in a standard form (major axis, slope as
// a / n, tie rule; see draw_core.h and line_geom.cpp), then clipped exactly:
// the first and last visible points come from closed formulas in 128-bit
// integers, and only the points between them are stepped through. So a line between far-off end points
// costs what its visible part costs, and shows exactly the pixels the same line
// would have on an unbounded canvas.

#include <algorithm>
#include <cstdint>

#include "draw/draw_core.h"
#include "base/failure.h"

namespace {

using i64 = std::int64_t;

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
