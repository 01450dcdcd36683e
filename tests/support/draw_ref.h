// Helpers for the drawing tests: an image that frees itself, a drawing procedure
// that records points, and slow, obviously right references for a line's pixels
// and a polygon's inside, evaluated one pixel at a time for any coordinates.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "ppm.h"

using point_set = std::set<std::pair<long long, long long>>;

// A black image from ppm_allocarray, released on scope exit.
struct canvas {
    int cols, rows;
    pixel** px;
    canvas(int c, int r) : cols(c), rows(r), px(ppm_allocarray(c, r)) {
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                px[y][x] = {0, 0, 0};
    }
    ~canvas() { pm_freearray(px, rows); }
    canvas(const canvas&) = delete;
    canvas& operator=(const canvas&) = delete;

    // The set pixels, shifted by (dx, dy), and only those inside [x0, x1) x [y0, y1).
    point_set marked(long long dx = 0, long long dy = 0, long long x0 = LLONG_MIN,
                     long long y0 = LLONG_MIN, long long x1 = LLONG_MAX,
                     long long y1 = LLONG_MAX) const {
        point_set s;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                if (px[y][x].r != 0 && x + dx >= x0 && x + dx < x1 && y + dy >= y0 && y + dy < y1)
                    s.insert({x + dx, y + dy});
        return s;
    }
};

inline const pixel ink{255, 255, 255};

// Records every point handed to it in the std::vector its client data points to,
// and counts the points it got outside the image.
struct recorded {
    std::vector<std::pair<long long, long long>> points;
    int outside = 0;
};

inline void record_point(pixel**, int cols, int rows, pixval, int x, int y, const void* data) {
    auto* r = const_cast<recorded*>(static_cast<const recorded*>(data));
    if (x < 0 || y < 0 || x >= cols || y >= rows)
        ++r->outside;
    r->points.push_back({x, y});
}

__extension__ typedef __int128 ref_wide;

// floor(n / d) for d != 0.
inline ref_wide ref_floor_div(ref_wide n, ref_wide d) {
    if (d < 0) {
        n = -n;
        d = -d;
    }
    ref_wide q = n / d;
    if (n % d != 0 && n < 0)
        --q;
    return q;
}

// Whether (px, py) is a pixel of the line from (x0, y0) to (x1, y1): along the
// longer axis every whole coordinate between the ends has one pixel, the other
// coordinate being the exact one rounded to nearest, ties to the smaller.
inline bool ref_on_line(long long x0, long long y0, long long x1, long long y1, long long px,
                        long long py) {
    long long dx = x1 - x0, dy = y1 - y0;
    bool x_major = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    if (!x_major) {
        std::swap(x0, y0);
        std::swap(x1, y1);
        std::swap(dx, dy);
        std::swap(px, py);
    }
    if (px < std::min(x0, x1) || px > std::max(x0, x1))
        return false;
    if (dx == 0)
        return py == y0;
    // exact minor = y0 + dy * (px - x0) / dx = N / D; rounded: ceil(N / D - 1/2)
    ref_wide N = static_cast<ref_wide>(y0) * dx + static_cast<ref_wide>(dy) * (px - x0);
    ref_wide D = dx;
    // ceil((2N - D) / (2D)) = -floor((D - 2N) / (2D))
    const ref_wide rounded = -ref_floor_div(D - 2 * N, 2 * D);
    return rounded == py;
}

struct ref_edge {
    long long x0, y0, x1, y1;
};

// Even-odd rule at the pixel centre (px, py): crossings of the row to the left
// of the centre, an edge covering the rows from its upper end, not its lower.
inline bool ref_inside(const std::vector<ref_edge>& edges, long long px, long long py) {
    bool in = false;
    for (ref_edge e : edges) {
        if (e.y0 == e.y1)
            continue;
        if (e.y0 > e.y1)
            e = {e.x1, e.y1, e.x0, e.y0};
        if (py < e.y0 || py >= e.y1)
            continue;
        // crossing x < px  <=>  (x0 - px) * (y1 - y0) + (py - y0) * (x1 - x0) < 0
        const ref_wide v = static_cast<ref_wide>(e.x0 - px) * (e.y1 - e.y0) +
                           static_cast<ref_wide>(py - e.y0) * (e.x1 - e.x0);
        if (v < 0)
            in = !in;
    }
    return in;
}

// The reference fill: outline pixels and inside centres.
inline bool ref_filled(const std::vector<ref_edge>& edges, long long px, long long py) {
    for (const ref_edge& e : edges)
        if (ref_on_line(e.x0, e.y0, e.x1, e.y1, px, py))
            return true;
    return ref_inside(edges, px, py);
}
