// Text placement: a text's box together with the pen's reach, a box in the
// text's own frame turned and rounded onto pixels, and lines anchored to an
// image by a gravity, one at a time or as a block.
//
// A turned box's corners are exact double arithmetic in one fixed grouping,
// rounded with rnd(v) = trunc(v + 0.5) (not round-to-nearest for negatives),
// the last three from the rounded first: labels must land on the same pixels
// everywhere. Anchoring is ppmd_anchor's integer arithmetic (draw/place.h) on
// the upright rectangle of the pixels a block's turned boxes cover.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "base/failure.h"
#include "draw/place.h"
#include "ppmd.h"
#include "text/engine.h"

namespace {

using std::numbers::pi;  // 3.141592653589793, the double nearest to pi
using i64 = std::int64_t;

int saturate(i64 v) { return static_cast<int>(std::clamp<i64>(v, INT_MIN, INT_MAX)); }

// v + 0.5 truncated toward zero, saturated to the 32-bit range.
int rnd(double v) {
    const double t = std::trunc(v + 0.5);
    if (t >= 2147483647.0)
        return INT_MAX;
    if (t <= -2147483648.0)
        return INT_MIN;
    return static_cast<int>(t);
}

// ppmd_text_box_styled, raising an outline font's failure instead of ending
// the run; the stroke font cannot fail.
void styled_box(int height, int angle, const char* text, const ppmd_text_style* style, int* left, int* top,
                int* right, int* bottom) {
    if (style != nullptr && style->font != nullptr && text != nullptr && *text != '\0')
        outline_text_box(height, angle, text, *style, left, top, right, bottom);
    else
        ppmd_text_box_styled(height, angle, text, style, left, top, right, bottom);
}

// The box with `style`'s pen, and how far that pen reaches past the one-pixel
// strokes: the left edges of the two boxes apart.
void measure(int height, int angle, const char* text, const ppmd_text_style* style, ppmd_text_metrics* m) {
    styled_box(height, angle, text, style, &m->left, &m->top, &m->right, &m->bottom);
    ppmd_text_style hairline = ppmd_text_style_default();
    hairline.weight = 1;
    hairline.font = style != nullptr ? style->font : nullptr;
    hairline.letter_spacing = style != nullptr ? style->letter_spacing : 0;
    hairline.emoji = style != nullptr ? style->emoji : PPMD_EMOJI_AUTO;
    int hair_left, unused_top, unused_right, unused_bottom;
    styled_box(height, angle, text, &hairline, &hair_left, &unused_top, &unused_right, &unused_bottom);
    m->reach = saturate(i64{hair_left} - m->left);
}

// An upright rectangle of pixels, edges inclusive.
struct rect {
    i64 left, top, right, bottom;
};

int pen(i64 first, i64 offset) { return saturate(first + offset); }

// The union of the lines' rectangles with the block's first pen at (x, y).
rect block_box(const ppmd_frame_box* boxes, const i64* dx, const i64* dy, std::size_t count, int angle, i64 x,
               i64 y) {
    rect all{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
    for (std::size_t i = 0; i < count; ++i) {
        ppmd_corners p;
        ppmd_frame_box_turn(&boxes[i], angle, pen(x, dx[i]), pen(y, dy[i]), &p);
        all = {std::min<i64>(all.left, p.left), std::min<i64>(all.top, p.top), std::max<i64>(all.right, p.right),
               std::max<i64>(all.bottom, p.bottom)};
    }
    return all;
}

// The gravity whose alignment `align` asks for along a line: its own, or
// west, centre or east.
int aligning_gravity(int gravity, int align) {
    switch (align) {
    case PPMD_ALIGN_LEFT:
    case PPMD_ALIGN_JUSTIFY: return PPMD_GRAVITY_WEST;
    case PPMD_ALIGN_CENTER: return PPMD_GRAVITY_CENTER;
    case PPMD_ALIGN_RIGHT: return PPMD_GRAVITY_EAST;
    default: return gravity;
    }
}

// The block's pens, as ppmd_text_block_align says.
void anchor_block(int cols, int rows, int gravity, int align, int dx, int dy, int angle, double step_x,
                  double step_y, const ppmd_frame_box* boxes, std::size_t count, int* x, int* y) {
    // Each line's pen from the block's first: one line step a line, and
    // along the baseline so that its box stands in the block's width as
    // the alignment says (left, right or centred).
    std::vector<i64> off_x(count), off_y(count);
    double widest = 0.0, widest_left = 0.0;
    for (std::size_t i = 0; i < count; ++i)
        if (i == 0 || boxes[i].width > widest) {
            widest = std::max(widest, boxes[i].width);
            widest_left = boxes[i].left;
        }
    const double theta = angle * pi / 180.0;
    const double sn = std::sin(theta);
    const double cs = std::cos(theta);
    const i64 sx = static_cast<i64>(step_x), sy = static_cast<i64>(step_y);
    const bool anchored = gravity_known(gravity);
    const int aligning = aligning_gravity(gravity, align);
    for (std::size_t i = 0; i < count; ++i) {
        off_x[i] = static_cast<i64>(i) * sx;
        off_y[i] = static_cast<i64>(i) * sy;
        if (!gravity_known(aligning))
            continue;
        i64 along, unused;
        anchor_box(saturate(static_cast<i64>(widest)), 1, aligning, 0, 0,
                   saturate(static_cast<i64>(boxes[i].width)), 1, &along, &unused);
        // The pen sits `left` before the box's left edge along the baseline;
        // at a pen of its own, the block's edge is the widest line's.
        const double u = static_cast<double>(saturate(along)) - boxes[i].left + (anchored ? 0.0 : widest_left);
        off_x[i] += static_cast<i64>(std::floor(u * cs + 0.5));
        off_y[i] += static_cast<i64>(std::floor(-u * sn + 0.5));
    }
    i64 first_x = dx, first_y = dy;
    if (anchored && count > 0) {
        // Where all of the block lies at or right of and below the image's
        // origin, its rectangle is the pen plus fixed offsets: measured
        // there, it gives the pen at once. Elsewhere rounding toward zero
        // makes some steps of two pixels, one for one otherwise, and a few
        // corrections reach the place.
        const rect rough = block_box(boxes, off_x.data(), off_y.data(), count, angle, 0, 0);
        first_x = std::max<i64>(0, 2 - rough.left);
        first_y = std::max<i64>(0, 2 - rough.top);
        for (int tries = 0; tries < 8; ++tries) {
            const rect r = block_box(boxes, off_x.data(), off_y.data(), count, angle, first_x, first_y);
            i64 left, top;
            anchor_box(cols, rows, gravity, dx, dy, saturate(r.right - r.left + 1),
                       saturate(r.bottom - r.top + 1), &left, &top);
            left = saturate(left);
            top = saturate(top);
            if (left == r.left && top == r.top)
                break;
            first_x += left - r.left;
            first_y += top - r.top;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        x[i] = pen(first_x, off_x[i]);
        y[i] = pen(first_y, off_y[i]);
    }
}

}  // namespace

int ppmd_try_text_measure(int height, int angle, const char* text, const ppmd_text_style* style,
                          ppmd_text_metrics* metrics, pm_status* status) {
    *metrics = ppmd_text_metrics{};
    return lumarix_try(status, [&] { measure(height, angle, text, style, metrics); });
}

void ppmd_text_measure(int height, int angle, const char* text, const ppmd_text_style* style,
                       ppmd_text_metrics* metrics) {
    *metrics = ppmd_text_metrics{};
    lumarix_or_exit([&] { measure(height, angle, text, style, metrics); });
}

void ppmd_text_anchor(int cols, int rows, int gravity, int dx, int dy, int height, int angle,
                      const char* text, const ppmd_text_style* style, int* x, int* y) {
    if (!gravity_known(gravity)) {
        *x = dx;
        *y = dy;
        return;
    }
    int l, t, r, b;
    ppmd_text_box_styled(height, angle, text, style, &l, &t, &r, &b);
    i64 left, top;
    anchor_box(cols, rows, gravity, dx, dy, i64{r} - l + 1, i64{b} - t + 1, &left, &top);
    // The box is the origin plus fixed offsets, so the origin follows exactly.
    *x = saturate(left - l);
    *y = saturate(top - t);
}

void ppmd_frame_box_turn(const ppmd_frame_box* box, int angle, int x, int y, ppmd_corners* corners) {
    const double theta = angle * pi / 180.0;
    const double sn = std::sin(theta);
    const double cs = std::cos(theta);
    const double L = box->left, B = box->bottom, W = box->width, H = box->height;
    ppmd_corners& p = *corners;
    p.x[0] = rnd((L * cs + x) + B * sn);
    p.y[0] = rnd((B * cs + y) - L * sn);
    p.x[1] = rnd(p.x[0] - sn * H);
    p.y[1] = rnd(p.y[0] - cs * H);
    p.x[2] = rnd((cs * W + p.x[0]) - sn * H);
    p.y[2] = rnd(p.y[0] - (cs * H + sn * W));
    p.x[3] = rnd(cs * W + p.x[0]);
    p.y[3] = rnd(p.y[0] - sn * W);
    // The outline runs between the corners, so their extremes bound its pixels.
    p.left = *std::min_element(p.x, p.x + 4);
    p.right = *std::max_element(p.x, p.x + 4);
    p.top = *std::min_element(p.y, p.y + 4);
    p.bottom = *std::max_element(p.y, p.y + 4);
}

int ppmd_try_text_block_anchor(int cols, int rows, int gravity, int dx, int dy, int angle, double step_x,
                               double step_y, const ppmd_frame_box* boxes, size_t count, int* x, int* y,
                               pm_status* status) {
    return ppmd_try_text_block_align(cols, rows, gravity, PPMD_ALIGN_GRAVITY, dx, dy, angle, step_x, step_y, boxes,
                                     count, x, y, status);
}

void ppmd_text_block_anchor(int cols, int rows, int gravity, int dx, int dy, int angle, double step_x,
                            double step_y, const ppmd_frame_box* boxes, size_t count, int* x, int* y) {
    ppmd_text_block_align(cols, rows, gravity, PPMD_ALIGN_GRAVITY, dx, dy, angle, step_x, step_y, boxes, count, x,
                          y);
}

int ppmd_try_text_block_align(int cols, int rows, int gravity, int align, int dx, int dy, int angle,
                              double step_x, double step_y, const ppmd_frame_box* boxes, size_t count, int* x,
                              int* y, pm_status* status) {
    return lumarix_try(status, [&] {
        anchor_block(cols, rows, gravity, align, dx, dy, angle, step_x, step_y, boxes, count, x, y);
    });
}

void ppmd_text_block_align(int cols, int rows, int gravity, int align, int dx, int dy, int angle, double step_x,
                           double step_y, const ppmd_frame_box* boxes, size_t count, int* x, int* y) {
    lumarix_or_exit([&] { anchor_block(cols, rows, gravity, align, dx, dy, angle, step_x, step_y, boxes, count, x, y); });
}
