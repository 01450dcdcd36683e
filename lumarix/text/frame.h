// Internal to the text code: the one frame transform of text, shared by both
// engines. A text has its own frame: u along the baseline and v below it, in
// pixels once an engine has scaled its font units by the height. A point of
// that frame becomes an offset in the image by the turn
//   X = u cos a + v sin a,   Y = v cos a - u sin a
// and then the origin's translation. The stroke engine rounds each turned
// point to a pixel (frame_round) and adds the origin in integers; the outline
// engine adds its glyph's origin before handing the outline to the rasteriser
// (frame_turn_from). Boxes are turned here too (frame_turned_box), so a box and
// the ink it holds meet the same arithmetic.
//
// All of it is double precision, and the order of each sum is part of the
// contract: the images are exact to the last bit, so an expression here is
// never rearranged.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "draw/draw_core.h"

// The scale and the turn of one text.
struct text_frame {
    double h;     // pixels per unit of the engine's scale (the capital height)
    double c, s;  // cos a, sin a
};

// The frame of `height` and `angle` (degrees): quarter turns exactly, so that
// upright text at 90 degrees has straight stems.
inline text_frame text_frame_of(int height, int angle) {
    text_frame f{static_cast<double>(height), 1.0, 0.0};
    const std::int64_t a = (static_cast<std::int64_t>(angle) % 360 + 360) % 360;
    switch (a) {
    case 0: break;
    case 90: f.c = 0.0; f.s = 1.0; break;
    case 180: f.c = -1.0; f.s = 0.0; break;
    case 270: f.c = 0.0; f.s = -1.0; break;
    default: {
        const double rad = static_cast<double>(a) * std::numbers::pi / 180.0;
        f.c = std::cos(rad);
        f.s = std::sin(rad);
    }
    }
    return f;
}

struct text_point {
    double x, y;
};

// (u, v) turned, from the frame's origin.
inline text_point frame_turn(const text_frame& f, double u, double v) {
    return {u * f.c + v * f.s, v * f.c - u * f.s};
}

// (u, v) turned and added to (ox, oy), the sums taken left to right.
inline text_point frame_turn_from(const text_frame& f, double ox, double oy, double u, double v) {
    return {ox + u * f.c + v * f.s, oy + v * f.c - u * f.s};
}

// An upright rectangle of the text's frame (u0 <= u1, v0 <= v1), or, turned,
// of the image.
struct text_rect {
    double u0, u1, v0, v1;
};

// The upright box around a rectangle of the text's frame once turned.
inline text_rect frame_turned_box(const text_frame& f, const text_rect& r) {
    const text_point p[4] = {frame_turn(f, r.u0, r.v0), frame_turn(f, r.u1, r.v0), frame_turn(f, r.u0, r.v1),
                             frame_turn(f, r.u1, r.v1)};
    text_rect b{p[0].x, p[0].x, p[0].y, p[0].y};
    for (const text_point& q : p) {
        b.u0 = std::min(b.u0, q.x);
        b.u1 = std::max(b.u1, q.x);
        b.v0 = std::min(b.v0, q.y);
        b.v1 = std::max(b.v1, q.y);
    }
    return b;
}

// The one rounding of a turned point to a pixel offset, clamped far beyond
// any image so that adding an origin cannot overflow.
inline std::int64_t frame_round(double v) {
    constexpr double limit = static_cast<double>(draw_coord_limit / 4);
    if (!(v > -limit))
        return -draw_coord_limit / 4;
    if (v >= limit)
        return draw_coord_limit / 4;
    return static_cast<std::int64_t>(std::floor(v + 0.5));
}

// A box edge as the public calls give it: saturated to int (NaN as INT_MIN).
inline int frame_saturate(std::int64_t v) {
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

inline int frame_saturate(double v) {
    if (!(v > INT_MIN))
        return INT_MIN;
    if (v >= INT_MAX)
        return INT_MAX;
    return static_cast<int>(v);
}
