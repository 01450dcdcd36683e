// Polygon fill. ppmd_line, given ppmd_fill_drawproc, records each whole segment
// as an edge (it is not clipped, so edges off the image still count). ppmd_fill
// then fills, row by row over the visible rows only:
//   - the outline: on each row, the pixels that ppmd_line draws there for each
//     edge (a run for a shallow edge, one pixel for a steep one);
//   - the interior: the pixel centres inside the polygon by the even-odd rule,
//     found from the edges' exact crossings of the row (an edge covers the rows
//     from its upper end up to, not including, its lower end).
// Every quantity for a row comes from closed formulas, so the first visible row
// costs what any other does, and each span is clamped to the image before it is
// written; each pixel is written once.

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "draw/draw_core.h"
#include "base/failure.h"

namespace {

using i64 = std::int64_t;

struct fill_edge {
    i64 x0, y0, x1, y1;
};

// Where an edge crosses a row: x = q + r / d, with 0 <= r < d.
struct crossing {
    i64 q, r, d;
};

bool before(const crossing& a, const crossing& b) {
    if (a.q != b.q)
        return a.q < b.q;
    return static_cast<draw_wide>(a.r) * b.d < static_cast<draw_wide>(b.r) * a.d;
}

struct span {
    i64 lo, hi;
};

}  // namespace

struct ppmd_fill_object {
    std::vector<fill_edge> edges;
};

void fill_record(const void* fill, i64 x0, i64 y0, i64 x1, i64 y1) {
    // The fill object reaches us as drawing-procedure client data, hence const.
    auto* f = const_cast<ppmd_fill_object*>(static_cast<const ppmd_fill_object*>(fill));
    if (f == nullptr)
        return;
    try {
        f->edges.push_back({x0, y0, x1, y1});
    } catch (const std::bad_alloc&) {
        lumarix_fail("out of memory recording a polygon");
    }
}

ppmd_fill_object* ppmd_try_fill_new(pm_status* status) {
    auto* f = new (std::nothrow) ppmd_fill_object;
    lumarix_set_status(status, f == nullptr ? "out of memory for a polygon" : nullptr);
    return f;
}

ppmd_fill_object* ppmd_fill_new(void) {
    return lumarix_or_exit([] {
        ppmd_fill_object* f = ppmd_try_fill_new(nullptr);
        if (f == nullptr)
            lumarix_fail("out of memory for a polygon");
        return f;
    });
}

ppmd_fill_object* ppmd_fill_init(void) { return ppmd_fill_new(); }

void ppmd_fill_drawproc(pixel**, int, int, pixval, int x, int y, const void* clientdata) {
    lumarix_or_exit([&] { fill_record(clientdata, x, y, x, y); });
}

void ppmd_image_fill_drawproc(ppm_image*, int x, int y, const void* clientdata) {
    lumarix_or_exit([&] { fill_record(clientdata, x, y, x, y); });
}

void fill_polygon(const draw_target& t, const ppmd_fill_object* fill) {
    const int cols = t.cols(), rows = t.rows();
    if (fill == nullptr || fill->edges.empty() || cols <= 0 || rows <= 0)
        return;

    i64 ymin = fill->edges.front().y0, ymax = ymin;
    for (const fill_edge& e : fill->edges) {
        ymin = std::min({ymin, e.y0, e.y1});
        ymax = std::max({ymax, e.y0, e.y1});
    }
    const i64 first_row = std::max<i64>(ymin, 0);
    const i64 last_row = std::min<i64>(ymax, rows - 1);
    if (first_row > last_row)
        return;

    std::vector<line_geom> outline;
    std::vector<fill_edge> sloped;  // non-horizontal edges, upper end first
    std::vector<crossing> cross;
    std::vector<span> spans;
    try {
        outline.reserve(fill->edges.size());
        sloped.reserve(fill->edges.size());
        cross.reserve(fill->edges.size());
        spans.reserve(2 * fill->edges.size());
        for (const fill_edge& e : fill->edges) {
            outline.push_back(line_setup(e.x0, e.y0, e.x1, e.y1));
            if (e.y0 < e.y1)
                sloped.push_back(e);
            else if (e.y1 < e.y0)
                sloped.push_back({e.x1, e.y1, e.x0, e.y0});
        }
    } catch (const std::bad_alloc&) {
        lumarix_fail("out of memory filling a polygon");
    }

    for (i64 y = first_row; y <= last_row; ++y) {
        spans.clear();
        cross.clear();
        for (const line_geom& g : outline) {
            span s;
            if (line_on_row(g, y, &s.lo, &s.hi))
                spans.push_back(s);
        }
        for (const fill_edge& e : sloped) {
            if (y < e.y0 || y >= e.y1)
                continue;
            const i64 d = e.y1 - e.y0;
            const draw_wide num = static_cast<draw_wide>(y - e.y0) * (e.x1 - e.x0);
            const i64 q = draw_floor_div(num, d);
            const i64 r = static_cast<i64>(num - static_cast<draw_wide>(q) * d);
            cross.push_back({e.x0 + q, r, d});
        }
        std::sort(cross.begin(), cross.end(), before);
        for (std::size_t k = 0; k + 1 < cross.size(); k += 2) {
            // Centres from ceil(left crossing) to floor(right crossing).
            const i64 lo = cross[k].q + (cross[k].r > 0 ? 1 : 0);
            const i64 hi = cross[k + 1].q;
            if (lo <= hi)
                spans.push_back({lo, hi});
        }
        for (span& s : spans) {
            s.lo = std::max<i64>(s.lo, 0);
            s.hi = std::min<i64>(s.hi, cols - 1);
        }
        std::sort(spans.begin(), spans.end(), [](const span& a, const span& b) { return a.lo < b.lo; });
        i64 next = 0;  // the first column not yet written on this row
        for (const span& s : spans) {
            draw_run(t, y, std::max(s.lo, next), s.hi);
            next = std::max(next, s.hi + 1);
        }
    }
}

int ppmd_try_fill(pixel** pixels, int cols, int rows, pixval maxval, ppmd_fill_object* fill, ppmd_drawproc* proc,
                  const void* clientdata, pm_status* status) {
    return lumarix_try(status, [&] { fill_polygon(target_of_rows(pixels, cols, rows, maxval, proc, clientdata), fill); });
}

void ppmd_fill(pixel** pixels, int cols, int rows, pixval maxval, ppmd_fill_object* fill,
               ppmd_drawproc* proc, const void* clientdata) {
    lumarix_or_exit([&] { fill_polygon(target_of_rows(pixels, cols, rows, maxval, proc, clientdata), fill); });
}

int ppmd_try_image_fill(ppm_image* image, ppmd_fill_object* fill, ppmd_image_drawproc* proc, const void* clientdata,
                        pm_status* status) {
    return lumarix_try(status, [&] { fill_polygon(target_of_image(image, proc, clientdata), fill); });
}

void ppmd_image_fill(ppm_image* image, ppmd_fill_object* fill, ppmd_image_drawproc* proc,
                     const void* clientdata) {
    lumarix_or_exit([&] { fill_polygon(target_of_image(image, proc, clientdata), fill); });
}

void ppmd_fill_free(ppmd_fill_object* fill) { delete fill; }

void ppmd_fill_destroy(ppmd_fill_object* fill) { ppmd_fill_free(fill); }
