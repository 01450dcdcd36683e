// One label: a filled box turned with the text (unless the background is
// transparent), the text over it, then the pen moved one line on.
//
// The geometry is exact double arithmetic in a fixed grouping, rounded with
// rnd(v) = trunc(v + 0.5): labels must land on the same pixels everywhere.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "ppmd.h"
#include "run.h"

namespace {

using std::numbers::pi;  // 3.141592653589793, the double nearest to pi

// v + 0.5 truncated toward zero (not round-to-nearest for negatives: the line
// advance depends on that), saturated to the 32-bit range.
int rnd(double v) {
    const double t = std::trunc(v + 0.5);
    if (t >= 2147483647.0)
        return INT_MAX;
    if (t <= -2147483648.0)
        return INT_MIN;
    return static_cast<int>(t);
}

// A pen coordinate moved by `step`, held at the ends of the 32-bit range.
int moved(int coordinate, std::int64_t step) {
    return static_cast<int>(std::clamp<std::int64_t>(coordinate + step, INT_MIN, INT_MAX));
}

}  // namespace

ppmd_text_style label_style() {
    const settings& s = label_settings;
    ppmd_text_style style = ppmd_text_style_default();
    style.weight = s.weight;
    style.outline = s.outlined ? -1 : 0;  // automatic width
    style.outline_colour = s.outline_colour;
    style.antialias = s.antialias ? 1 : 0;
    style.alpha = s.colour_alpha;
    style.outline_alpha = s.outline_alpha;
    return style;
}

namespace {

// A box's corners: bottom-left, top-left, top-right, bottom-right.
struct box_corners {
    int x[4], y[4];
};

// The box of a label at the pen, turned with the text.
box_corners label_box(const char* text, const ppmd_text_style& style) {
    const settings& s = label_settings;
    int left, top, right, bottom;
    ppmd_text_box_styled(s.size, 0, text, &style, &left, &top, &right, &bottom);
    // The pen's reach past the one-pixel strokes widens the box on both sides.
    ppmd_text_style hairline = ppmd_text_style_default();
    hairline.weight = 1;
    int hair_left, unused_top, unused_right, unused_bottom;
    ppmd_text_box_styled(s.size, 0, text, &hairline, &hair_left, &unused_top, &unused_right,
                         &unused_bottom);
    std::int64_t reach = static_cast<std::int64_t>(hair_left) - left;
    // Turning the box rounds its corners, which may shave a pixel or two off
    // its edges; a wide or blended pen's ink reaches the edge, so keep it clear.
    if ((reach > 0 || s.antialias) && s.angle % 90 != 0) {
        constexpr int pad = 2;
        left = left > INT_MIN + pad ? left - pad : INT_MIN;
        top = top > INT_MIN + pad ? top - pad : INT_MIN;
        right = right < INT_MAX - pad ? right + pad : INT_MAX;
        bottom = bottom < INT_MAX - pad ? bottom + pad : INT_MAX;
        reach += pad;
    }
    // Padding: room around the text on every side, in the text's frame.
    if (s.padding > 0) {
        const std::int64_t p = s.padding;
        auto out = [](std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX)); };
        left = out(left - p);
        top = out(top - p);
        right = out(right + p);
        bottom = out(bottom + p);
        reach += p;
    }
    const double L = left, B = bottom;
    // The right edge alone (the box starts at the origin), plus the reach on the left.
    const double W = static_cast<double>(right + reach);
    const double H = static_cast<double>(static_cast<std::int64_t>(bottom) - top);

    const double theta = s.angle * pi / 180.0;
    const double sn = std::sin(theta);
    const double cs = std::cos(theta);

    const int x1 = rnd((L * cs + s.x) + B * sn);
    const int y1 = rnd((B * cs + s.y) - L * sn);
    const int x2 = rnd(x1 - sn * H);
    const int y2 = rnd(y1 - cs * H);
    const int x3 = rnd((cs * W + x1) - sn * H);
    const int y3 = rnd(y1 - (cs * H + sn * W));
    const int x4 = rnd(cs * W + x1);
    const int y4 = rnd(y1 - sn * W);

    return {{x1, x2, x3, x4}, {y1, y2, y3, y4}};
}

// Fills a box: its four edges recorded, then the quadrilateral filled through
// `proc` (null: set to the pixel at `data`).
void fill_box(const box_corners& b, ppmd_drawproc* proc, const void* data) {
    const image_data& im = image;
    // Released however the drawing ends, a failure handler that throws included.
    const std::unique_ptr<ppmd_fill_object, decltype(&ppmd_fill_destroy)> guard(ppmd_fill_init(),
                                                                                ppmd_fill_destroy);
    ppmd_fill_object* fill = guard.get();
    for (int k = 0; k < 4; ++k)
        ppmd_line(im.pixels, im.width, im.height, im.maxval, b.x[k], b.y[k], b.x[(k + 1) % 4], b.y[(k + 1) % 4],
                  ppmd_fill_drawproc, fill);
    ppmd_fill(im.pixels, im.width, im.height, im.maxval, fill, proc, data);
}

bool whole(const ppm_alpha& a) { return a.den == 0 || a.num >= a.den; }

// Whether a label gets a box: a background colour that shows at all.
bool boxed() {
    const settings& s = label_settings;
    return !s.transparent && (s.background_alpha.den == 0 || s.background_alpha.num != 0);
}

// One label's box in the background colour; a see-through one is laid over the
// image once.
void draw_box(const char* text, const ppmd_text_style& style) {
    const settings& s = label_settings;
    const ppmd_paint paint{s.background, s.background_alpha};
    if (whole(s.background_alpha))
        fill_box(label_box(text, style), nullptr, &s.background);
    else
        fill_box(label_box(text, style), ppmd_blend_drawproc, &paint);
}

// The pixels of several boxes, each marked once, over the rows they cover.
struct box_marks {
    int first_row = 0, rows = 0;
    std::vector<unsigned char> marked;  // rows * image width
};

void mark_pixel(pixel**, int cols, int, pixval, int x, int y, const void* data) {
    auto* m = const_cast<box_marks*>(static_cast<const box_marks*>(data));
    m->marked[static_cast<std::size_t>(y - m->first_row) * cols + x] = 1;
}

// See-through boxes of the lines of one label laid over the image as one layer,
// so that where they overlap the image is not darkened twice.
void draw_box_layer(const std::vector<box_corners>& boxes) {
    const settings& s = label_settings;
    if (boxes.empty())
        return;
    int top = INT_MAX, bottom = INT_MIN;
    for (const box_corners& b : boxes)
        for (int k = 0; k < 4; ++k) {
            top = std::min(top, b.y[k]);
            bottom = std::max(bottom, b.y[k]);
        }
    top = std::max(top, 0);
    bottom = std::min(bottom, image.height - 1);
    if (top > bottom)
        return;
    box_marks marks;
    marks.first_row = top;
    marks.rows = bottom - top + 1;
    marks.marked.assign(static_cast<std::size_t>(marks.rows) * image.width, 0);
    for (const box_corners& b : boxes)
        fill_box(b, mark_pixel, &marks);
    const ppmd_paint paint{s.background, s.background_alpha};
    for (int r = 0; r < marks.rows; ++r)
        for (int x = 0; x < image.width; ++x)
            if (marks.marked[static_cast<std::size_t>(r) * image.width + x])
                ppmd_blend_drawproc(image.pixels, image.width, image.height, image.maxval, x, top + r, &paint);
}

// The pen one line on, along the text's downward direction.
void advance_pen() {
    settings& s = label_settings;
    const double phi = static_cast<double>(static_cast<std::int64_t>(s.angle) + 270) * pi / 180.0;
    s.x = moved(s.x, rnd(std::cos(phi) * s.size * 1.75));
    s.y = moved(s.y, -std::int64_t{rnd(std::sin(phi) * s.size * 1.75)});
}

// The text at the pen, then the pen one line on.
void draw_text_and_advance(const char* text, const ppmd_text_style& style) {
    const settings& s = label_settings;
    ppmd_text_styled(image.pixels, image.width, image.height, image.maxval, s.x, s.y, s.size, s.angle,
                     text, &style, nullptr, &s.colour);
    advance_pen();
}

}  // namespace

void draw_label(const char* text) {
    const ppmd_text_style style = label_style();
    if (boxed() && text[0] != '\0')
        draw_box(text, style);
    draw_text_and_advance(text, style);
}

void draw_wrapped_label(const char* text) {
    if (label_settings.wrap <= 0) {
        draw_label(text);
        return;
    }
    const std::vector<std::string> lines = wrap_label(text, label_settings.wrap, label_style());
    if (lines.size() == 1) {
        draw_label(lines.front().c_str());
        return;
    }
    // The lines of one label: all their boxes first, as one layer, so that no
    // box covers the line above it; then the texts.
    settings& s = label_settings;
    const ppmd_text_style style = label_style();
    if (boxed()) {
        const int x = s.x, y = s.y;
        std::vector<box_corners> boxes;
        for (const std::string& line : lines) {
            if (!line.empty())
                boxes.push_back(label_box(line.c_str(), style));
            advance_pen();
        }
        s.x = x;
        s.y = y;
        if (whole(s.background_alpha)) {
            for (const box_corners& b : boxes)
                fill_box(b, nullptr, &s.background);
        } else {
            draw_box_layer(boxes);
        }
    }
    for (const std::string& line : lines)
        draw_text_and_advance(line.c_str(), style);
}
