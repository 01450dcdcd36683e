// A label's box as a designer sets it: the box of a text's frame turned as
// ppmd_frame_box_turn turns it, its corners rounded, a border inside its
// edges, and the box of a block of lines.
//
// A box is a rectangle in the frame of its first corner, the rounded bottom
// left: u along the baseline from 0 to W, v up from 0 to H (the extents
// between the rounded corners), each widened by
// half a pixel, so that at angle 0 the pixel centres inside are exactly the
// pixels the turned corners bound. A pixel's distance to the rounded rectangle
// (negative inside) is measured from the rectangle's centre with |u| and |v|,
// so the four corners are mirror images to the last bit; hard edges keep the
// centres at distance 0 or less, blended ones a coverage of 1/2 - distance.
// The border is the ring between that shape and the same shape moved in by
// its width, so a straight border is exactly its width in pixels.
//
// Several boxes make one layer: on each visible row the fill's coverage and
// the outer shape's are the largest any box gives, and each pixel is written
// once, the fill first, then the border by what the fill leaves.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "base/failure.h"
#include "draw/draw_core.h"
#include "ppmd.h"

namespace {

using std::numbers::pi;  // 3.141592653589793, the double nearest to pi
using i64 = std::int64_t;

// One box's shape on the pixel grid.
struct shape {
    double x0, y0;      // the first corner's pixel
    double c, s;        // the angle's cosine and sine
    double half_w, half_h;  // half the box's extent along and across the baseline, pixels
    double mid_u, mid_v;    // the centre in the corner's frame
    double radius;
    double border;
    i64 left, top, right, bottom;  // the pixels it may touch
};

// The signed distance from (u, v), taken from the centre, to a rectangle of
// half extents a and b whose corners are rounded to r.
double rounded_distance(double u, double v, double a, double b, double r) {
    const double qx = std::fabs(u) - (a - r), qy = std::fabs(v) - (b - r);
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - r;
}

double coverage(double distance, bool antialias) {
    if (!antialias)
        return distance <= 0.0 ? 1.0 : 0.0;
    return std::clamp(0.5 - distance, 0.0, 1.0);
}

shape shape_of(const ppmd_frame_box& box, int angle, int x, int y, const ppmd_box_style& style) {
    ppmd_corners p;
    ppmd_frame_box_turn(&box, angle, x, y, &p);
    const double theta = angle * pi / 180.0;
    shape sh;
    sh.x0 = p.x[0];
    sh.y0 = p.y[0];
    sh.c = std::cos(theta);
    sh.s = std::sin(theta);
    // The extents between the rounded corners, which left of or above the
    // image may be a pixel more than the box's own: the square box is the
    // polygon those corners bound.
    const double w = std::max((p.x[3] - sh.x0) * sh.c - (p.y[3] - sh.y0) * sh.s, 0.0);
    const double h = std::max(-((p.x[1] - sh.x0) * sh.s + (p.y[1] - sh.y0) * sh.c), 0.0);
    sh.half_w = (w + 1.0) / 2.0;
    sh.half_h = (h + 1.0) / 2.0;
    sh.mid_u = w / 2.0;
    sh.mid_v = h / 2.0;
    sh.radius = std::min({static_cast<double>(style.radius), sh.half_w, sh.half_h});
    sh.border = style.border_width;
    // Centres up to a pixel past the rounded corners may still lie inside.
    sh.left = i64{p.left} - 1;
    sh.top = i64{p.top} - 1;
    sh.right = i64{p.right} + 1;
    sh.bottom = i64{p.bottom} + 1;
    return sh;
}

// The coverage of the whole shape and of its inside within the border at
// pixel (px, py).
struct cover {
    double outer, inner;
};

cover cover_at(const shape& sh, i64 px, i64 py, bool antialias) {
    const double dx = static_cast<double>(px) - sh.x0, dy = static_cast<double>(py) - sh.y0;
    const double u = (dx * sh.c - dy * sh.s) - sh.mid_u;
    const double v = -(dx * sh.s + dy * sh.c) - sh.mid_v;
    const double outer = coverage(rounded_distance(u, v, sh.half_w, sh.half_h, sh.radius), antialias);
    if (sh.border <= 0.0 || outer == 0.0)
        return {outer, outer};
    const double a = sh.half_w - sh.border, b = sh.half_h - sh.border;
    if (a <= 0.0 || b <= 0.0)
        return {outer, 0.0};
    const double r = std::min({std::max(sh.radius - sh.border, 0.0), a, b});
    return {outer, std::min(outer, coverage(rounded_distance(u, v, a, b, r), antialias))};
}

void draw_boxes(const draw_surface& surface, const ppmd_frame_box* boxes, std::size_t count, int angle, const int* x,
                const int* y, const ppmd_box_style* style) {
    if (count == 0)
        return;
    if (surface.pixels == nullptr && surface.bytes == nullptr)
        lumarix_fail("a box needs an image");
    if (boxes == nullptr || x == nullptr || y == nullptr || style == nullptr)
        lumarix_fail("a box needs its boxes, pens and style");
    if (style->radius < 0 || style->border_width < 0)
        lumarix_fail("a box's radius and border width must be 0 or more");
    const bool bordered = style->border_width > 0;
    if (!style->filled && !bordered)
        return;
    std::vector<shape> shapes;
    shapes.reserve(count);
    i64 left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    for (std::size_t i = 0; i < count; ++i) {
        shapes.push_back(shape_of(boxes[i], angle, x[i], y[i], *style));
        const shape& sh = shapes.back();
        left = std::min(left, sh.left);
        top = std::min(top, sh.top);
        right = std::max(right, sh.right);
        bottom = std::max(bottom, sh.bottom);
    }
    left = std::max<i64>(left, 0);
    top = std::max<i64>(top, 0);
    right = std::min<i64>(right, i64{surface.cols} - 1);
    bottom = std::min<i64>(bottom, i64{surface.rows} - 1);
    if (left > right || top > bottom)
        return;
    const bool antialias = style->antialias != 0;
    const std::size_t width = static_cast<std::size_t>(right - left + 1);
    std::vector<cover> row(width);
    for (i64 py = top; py <= bottom; ++py) {
        std::fill(row.begin(), row.end(), cover{0.0, 0.0});
        for (const shape& sh : shapes) {
            if (py < sh.top || py > sh.bottom)
                continue;
            for (i64 px = std::max(sh.left, left); px <= std::min(sh.right, right); ++px) {
                const cover c = cover_at(sh, px, py, antialias);
                cover& at = row[static_cast<std::size_t>(px - left)];
                at = {std::max(at.outer, c.outer), std::max(at.inner, c.inner)};
            }
        }
        // Runs the fill covers whole are written as spans, the rest a pixel at a time.
        std::size_t i = 0;
        while (i < width) {
            const cover c = row[i];
            if (style->filled && c.inner >= 1.0) {
                std::size_t end = i;
                while (end + 1 < width && row[end + 1].inner >= 1.0)
                    ++end;
                if (alpha_whole(style->fill.alpha))
                    surface_span(surface, py, left + static_cast<i64>(i), left + static_cast<i64>(end),
                                 style->fill.colour);
                else
                    surface_blend_span(surface, py, left + static_cast<i64>(i), left + static_cast<i64>(end),
                                       style->fill.colour, style->fill.alpha);
                i = end + 1;
                continue;
            }
            const i64 px = left + static_cast<i64>(i);
            if (style->filled && c.inner > 0.0)
                surface_blend(surface, px, py, style->fill.colour, c.inner, style->fill.alpha);
            const double ring = bordered ? c.outer - c.inner : 0.0;
            if (ring > 0.0)
                surface_blend(surface, px, py, style->border.colour, ring, style->border.alpha);
            ++i;
        }
    }
}

// A null image is no surface, which draw_boxes refuses.
draw_surface surface_of(ppm_image* image) { return image != nullptr ? surface_of_image(*image) : draw_surface{}; }

}  // namespace

void ppmd_text_block_box(const ppmd_frame_box* boxes, size_t count, int angle, const int* x, const int* y,
                         ppmd_frame_box* block) {
    *block = {0.0, 0.0, 0.0, 0.0};
    if (count == 0 || boxes == nullptr || x == nullptr || y == nullptr)
        return;
    // A frame point (u, w), w down, sits at (x + u c + w s, y - u s + w c);
    // each pen's offset from the first, taken back into the frame, moves its box.
    const double theta = angle * pi / 180.0;
    const double c = std::cos(theta), s = std::sin(theta);
    double lo_u = 0, hi_u = 0, lo_w = 0, hi_w = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double dx = static_cast<double>(i64{x[i]} - x[0]), dy = static_cast<double>(i64{y[i]} - y[0]);
        const double u = dx * c - dy * s, w = dx * s + dy * c;
        const ppmd_frame_box& b = boxes[i];
        const double l = b.left + u, r = b.left + b.width + u, bot = b.bottom + w, top = b.bottom - b.height + w;
        if (i == 0 || l < lo_u)
            lo_u = l;
        if (i == 0 || r > hi_u)
            hi_u = r;
        if (i == 0 || top < lo_w)
            lo_w = top;
        if (i == 0 || bot > hi_w)
            hi_w = bot;
    }
    // Off the axes the offsets are not whole, and each line's corners were
    // rounded on their own: out to whole pixels, and one more on every side.
    if (angle % 90 != 0) {
        lo_u = std::floor(lo_u) - 1;
        lo_w = std::floor(lo_w) - 1;
        hi_u = std::ceil(hi_u) + 1;
        hi_w = std::ceil(hi_w) + 1;
    }
    *block = {lo_u, hi_w, hi_u - lo_u, hi_w - lo_w};
}

int ppmd_try_boxes(pixel** pixels, int cols, int rows, pixval maxval, const ppmd_frame_box* boxes, size_t count,
                   int angle, const int* x, const int* y, const ppmd_box_style* style, pm_status* status) {
    return lumarix_try(status, [&] {
        draw_boxes(surface_of_rows(pixels, cols, rows, maxval), boxes, count, angle, x, y, style);
    });
}

void ppmd_boxes(pixel** pixels, int cols, int rows, pixval maxval, const ppmd_frame_box* boxes, size_t count,
                int angle, const int* x, const int* y, const ppmd_box_style* style) {
    lumarix_or_exit([&] {
        draw_boxes(surface_of_rows(pixels, cols, rows, maxval), boxes, count, angle, x, y, style);
    });
}

int ppmd_try_image_boxes(ppm_image* image, const ppmd_frame_box* boxes, size_t count, int angle, const int* x,
                         const int* y, const ppmd_box_style* style, pm_status* status) {
    return lumarix_try(status, [&] { draw_boxes(surface_of(image), boxes, count, angle, x, y, style); });
}

void ppmd_image_boxes(ppm_image* image, const ppmd_frame_box* boxes, size_t count, int angle, const int* x,
                      const int* y, const ppmd_box_style* style) {
    lumarix_or_exit([&] { draw_boxes(surface_of(image), boxes, count, angle, x, y, style); });
}
