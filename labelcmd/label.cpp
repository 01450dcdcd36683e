// One label: a filled box turned with the text (unless the background is
// transparent), the text over it, then the pen moved one line on.
//
// The geometry is exact double arithmetic in a fixed grouping, rounded with
// rnd(v) = trunc(v + 0.5): labels must land on the same pixels everywhere.
//
// Under a gravity the pen is not given but found: the upright rectangle of the
// box's pixels (its placement box, drawn or not) is anchored to an edge or
// corner of the image, and a label's lines form one block anchored as a whole.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "ppmd.h"
#include "run.h"

namespace {

using std::numbers::pi;  // 3.141592653589793, the double nearest to pi
using i64 = std::int64_t;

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

int clamped(i64 v) { return static_cast<int>(std::clamp<i64>(v, INT_MIN, INT_MAX)); }

// A pen coordinate moved by `step`, held at the ends of the 32-bit range.
int moved(int coordinate, i64 step) { return clamped(coordinate + step); }

// One line on at `angle` and `size`, along the text's downward direction.
struct advance {
    i64 x, y;
};

advance line_advance(int angle, int size) {
    const double phi = static_cast<double>(static_cast<i64>(angle) + 270) * pi / 180.0;
    return {rnd(std::cos(phi) * size * 1.75), -i64{rnd(std::sin(phi) * size * 1.75)}};
}

// A label's box in the text's own frame, before it is turned and placed: it
// runs along the baseline from L to L + W and spans H up from B below it.
struct box_shape {
    double L, B, W, H;
};

box_shape measure_box(const char* text, const ppmd_text_style& style) {
    const settings& s = label_settings;
    // Empty text has no box of its own; it stands for a line's height at the
    // pen, as wide as the pen's reach on either side, so a blank line of a
    // block takes its room like any other.
    const bool empty = text[0] == '\0';
    const char* measured = empty ? " " : text;
    int left, top, right, bottom;
    ppmd_text_box_styled(s.size, 0, measured, &style, &left, &top, &right, &bottom);
    // The pen's reach past the one-pixel strokes widens the box on both sides.
    ppmd_text_style hairline = ppmd_text_style_default();
    hairline.weight = 1;
    hairline.font = style.font;
    int hair_left, unused_top, unused_right, unused_bottom;
    ppmd_text_box_styled(s.size, 0, measured, &hairline, &hair_left, &unused_top, &unused_right,
                         &unused_bottom);
    i64 reach = static_cast<i64>(hair_left) - left;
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
        const i64 p = s.padding;
        left = clamped(left - p);
        top = clamped(top - p);
        right = clamped(right + p);
        bottom = clamped(bottom + p);
        reach += p;
    }
    if (empty)
        right = clamped(reach);
    // The right edge alone (the box starts at the origin), plus the reach on the left.
    return {static_cast<double>(left), static_cast<double>(bottom), static_cast<double>(right + reach),
            static_cast<double>(static_cast<i64>(bottom) - top)};
}

// The box's corners with the pen at (x, y): bottom-left, top-left, top-right,
// bottom-right, each rounded, the last three from the rounded first.
struct corners {
    int x[4], y[4];
};

corners turn_box(const box_shape& b, int x, int y) {
    const double theta = label_settings.angle * pi / 180.0;
    const double sn = std::sin(theta);
    const double cs = std::cos(theta);
    corners p;
    p.x[0] = rnd((b.L * cs + x) + b.B * sn);
    p.y[0] = rnd((b.B * cs + y) - b.L * sn);
    p.x[1] = rnd(p.x[0] - sn * b.H);
    p.y[1] = rnd(p.y[0] - cs * b.H);
    p.x[2] = rnd((cs * b.W + p.x[0]) - sn * b.H);
    p.y[2] = rnd(p.y[0] - (cs * b.H + sn * b.W));
    p.x[3] = rnd(cs * b.W + p.x[0]);
    p.y[3] = rnd(p.y[0] - sn * b.W);
    return p;
}

// An upright rectangle of pixels, edges inclusive.
struct rect {
    i64 left, top, right, bottom;
};

// The pixels a box covers: its outline runs between the corners, so the
// corners' extremes bound it.
rect bounds(const corners& p) {
    const auto [xmin, xmax] = std::minmax_element(p.x, p.x + 4);
    const auto [ymin, ymax] = std::minmax_element(p.y, p.y + 4);
    return {*xmin, *ymin, *xmax, *ymax};
}

// Fills a box through `proc` (null: set to the pixel at `data`).
void fill_box(const corners& p, ppmd_image_drawproc* proc, const void* data) {
    const image_data& im = image;
    // Released however the drawing ends, a failure handler that throws included.
    const std::unique_ptr<ppmd_fill_object, decltype(&ppmd_fill_destroy)> guard(ppmd_fill_init(),
                                                                                ppmd_fill_destroy);
    ppmd_fill_object* fill = guard.get();
    for (int k = 0; k < 4; ++k) {
        const int n = (k + 1) % 4;
        ppmd_image_line(im.samples, p.x[k], p.y[k], p.x[n], p.y[n], ppmd_image_fill_drawproc, fill);
    }
    ppmd_image_fill(im.samples, fill, proc, data);
}

bool whole(const ppm_alpha& a) { return a.den == 0 || a.num >= a.den; }

// Whether labels get a box: a background colour that shows at all.
bool boxed() {
    const settings& s = label_settings;
    return !s.transparent && (whole(s.background_alpha) || s.background_alpha.num != 0);
}

// The pixels of several boxes, each marked once, over the rectangle they cover.
struct box_marks {
    int left = 0, top = 0, cols = 0;
    std::vector<unsigned char> marked;  // rows of `cols`
};

void mark_pixel(ppm_image*, int x, int y, const void* data) {
    auto* m = const_cast<box_marks*>(static_cast<const box_marks*>(data));
    m->marked[static_cast<std::size_t>(y - m->top) * m->cols + (x - m->left)] = 1;
}

// The boxes of one label's lines in the background colour. See-through ones
// are laid over the image as one layer, so that where they overlap the image
// is not darkened twice.
void fill_boxes(const std::vector<corners>& boxes) {
    const settings& s = label_settings;
    if (whole(s.background_alpha)) {
        for (const corners& p : boxes)
            fill_box(p, nullptr, &s.background);
        return;
    }
    const ppmd_paint paint{s.background, s.background_alpha};
    if (boxes.size() == 1) {
        fill_box(boxes.front(), ppmd_image_blend_drawproc, &paint);
        return;
    }
    rect all{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
    for (const corners& p : boxes) {
        const rect r = bounds(p);
        all = {std::min(all.left, r.left), std::min(all.top, r.top), std::max(all.right, r.right),
               std::max(all.bottom, r.bottom)};
    }
    all = {std::max<i64>(all.left, 0), std::max<i64>(all.top, 0), std::min<i64>(all.right, image.width - 1),
           std::min<i64>(all.bottom, image.height - 1)};
    if (all.left > all.right || all.top > all.bottom)
        return;
    box_marks marks;
    marks.left = static_cast<int>(all.left);
    marks.top = static_cast<int>(all.top);
    marks.cols = static_cast<int>(all.right - all.left + 1);
    marks.marked.assign(static_cast<std::size_t>(all.bottom - all.top + 1) * marks.cols, 0);
    for (const corners& p : boxes)
        fill_box(p, mark_pixel, &marks);
    std::size_t at = 0;
    for (i64 y = all.top; y <= all.bottom; ++y)
        for (i64 x = all.left; x <= all.right; ++x)
            if (marks.marked[at++])
                ppmd_image_blend_drawproc(image.samples, static_cast<int>(x), static_cast<int>(y), &paint);
}

// "image label left top right bottom text", one line a label.
void record(const rect& r, const char* text) {
    char numbers[128];
    std::snprintf(numbers, sizeof numbers, "%llu %llu %lld %lld %lld %lld ",
                  static_cast<unsigned long long>(measuring.image),
                  static_cast<unsigned long long>(measuring.label),
                  static_cast<long long>(r.left), static_cast<long long>(r.top),
                  static_cast<long long>(r.right), static_cast<long long>(r.bottom));
    measuring.lines += numbers;
    measuring.lines += text;
    measuring.lines += '\n';
    ++measuring.label;
}

// A line of a label with its pen, and its measured box when somebody has
// needed it already (else null).
struct placed_line {
    const char* text;
    int x, y;
    const box_shape* shape;
};

// The lines of one label: measured, or drawn as boxes and texts. All the
// boxes come first, as one layer, so that no box covers the line above it.
void put_lines(const std::vector<placed_line>& lines, const ppmd_text_style& style) {
    const settings& s = label_settings;
    const bool with_box = boxed();
    if (measuring.on || with_box) {
        std::vector<corners> boxes;
        for (const placed_line& line : lines) {
            if (!measuring.on && line.text[0] == '\0')
                continue;
            const corners p = turn_box(line.shape != nullptr ? *line.shape : measure_box(line.text, style),
                                       line.x, line.y);
            if (measuring.on)
                record(bounds(p), line.text);
            else
                boxes.push_back(p);
        }
        if (measuring.on)
            return;
        fill_boxes(boxes);
    }
    for (const placed_line& line : lines)
        ppmd_image_text_styled(image.samples, line.x, line.y, s.size, s.angle, line.text, &style, nullptr,
                               &s.colour);
}

// A block's lines, each with its measured box and its pen relative to the
// block's first pen.
struct block_line {
    const char* text;
    box_shape shape;
    i64 dx, dy;
};

// Lays out the lines in the text's frame: each one line step below the one
// before, and its box aligned in the block's width the way the gravity
// aligns the block in the image (left, right or centred).
std::vector<block_line> lay_out(const std::vector<const char*>& texts, const ppmd_text_style& style) {
    const settings& s = label_settings;
    std::vector<block_line> lines;
    lines.reserve(texts.size());
    double widest = 0.0;
    for (const char* text : texts) {
        lines.push_back({text, measure_box(text, style), 0, 0});
        widest = std::max(widest, lines.back().shape.W);
    }
    const advance step = line_advance(s.angle, s.size);
    const double theta = s.angle * pi / 180.0;
    const double sn = std::sin(theta);
    const double cs = std::cos(theta);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        block_line& line = lines[i];
        int along, unused;
        ppmd_anchor(clamped(static_cast<i64>(widest)), 1, s.gravity, 0, 0,
                    clamped(static_cast<i64>(line.shape.W)), 1, &along, &unused);
        // The pen sits L before the box's left edge along the baseline.
        const double u = along - line.shape.L;
        line.dx = static_cast<i64>(i) * step.x + static_cast<i64>(std::floor(u * cs + 0.5));
        line.dy = static_cast<i64>(i) * step.y + static_cast<i64>(std::floor(-u * sn + 0.5));
    }
    return lines;
}

int pen(i64 first, i64 offset) { return clamped(first + offset); }

// The union of the lines' placement boxes with the block's first pen at (x, y).
rect block_box(const std::vector<block_line>& lines, i64 x, i64 y) {
    rect all{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
    for (const block_line& line : lines) {
        const rect r = bounds(turn_box(line.shape, pen(x, line.dx), pen(y, line.dy)));
        all = {std::min(all.left, r.left), std::min(all.top, r.top), std::max(all.right, r.right),
               std::max(all.bottom, r.bottom)};
    }
    return all;
}

// The block's first pen that puts its placement box where the gravity says.
// Where all of it lies at or right of and below the image's origin, the box
// is the pen plus fixed offsets: measured there, it gives the pen at once.
// Elsewhere rounding toward zero makes some steps of two pixels, one for
// one otherwise, and a few corrections reach the place.
void anchor_block(const std::vector<block_line>& lines, i64* x, i64* y) {
    const settings& s = label_settings;
    const rect rough = block_box(lines, 0, 0);
    *x = std::max<i64>(0, 2 - rough.left);
    *y = std::max<i64>(0, 2 - rough.top);
    for (int tries = 0; tries < 8; ++tries) {
        const rect r = block_box(lines, *x, *y);
        int left, top;
        ppmd_anchor(image.width, image.height, s.gravity, s.x, s.y, clamped(r.right - r.left + 1),
                    clamped(r.bottom - r.top + 1), &left, &top);
        if (left == r.left && top == r.top)
            return;
        *x += left - r.left;
        *y += top - r.top;
    }
}

// Lines as one block anchored by the gravity; the next label stacks one line
// step per line further from the anchored edge.
void draw_block(const std::vector<const char*>& texts) {
    settings& s = label_settings;
    const ppmd_text_style style = label_style();
    const std::vector<block_line> lines = lay_out(texts, style);
    i64 x, y;
    anchor_block(lines, &x, &y);
    std::vector<placed_line> placed;
    placed.reserve(lines.size());
    for (const block_line& line : lines)
        placed.push_back({line.text, pen(x, line.dx), pen(y, line.dy), &line.shape});
    put_lines(placed, style);
    s.y = moved(s.y, static_cast<i64>(lines.size()) * line_advance(0, s.size).y);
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
    style.font = s.font;
    return style;
}

void draw_label(const char* text) { draw_lines({text}); }

void draw_lines(const std::vector<std::string>& lines) {
    settings& s = label_settings;
    const ppmd_text_style style = label_style();
    // Wrapped after the line feeds have split the text.
    std::vector<std::string> wrapped;
    for (const std::string& line : lines) {
        if (s.wrap <= 0) {
            wrapped.push_back(line);
            continue;
        }
        for (std::string& part : wrap_label(line.c_str(), s.wrap, style))
            wrapped.push_back(std::move(part));
    }
    if (wrapped.empty())
        return;
    std::vector<const char*> texts;
    texts.reserve(wrapped.size());
    for (const std::string& line : wrapped)
        texts.push_back(line.c_str());
    if (s.gravity != PPMD_GRAVITY_NONE) {
        draw_block(texts);
        return;
    }
    // At the pen, one line step a line.
    std::vector<placed_line> placed;
    placed.reserve(texts.size());
    const advance step = line_advance(s.angle, s.size);
    for (const char* text : texts) {
        placed.push_back({text, s.x, s.y, nullptr});
        s.x = moved(s.x, step.x);
        s.y = moved(s.y, step.y);
    }
    put_lines(placed, style);
}

void draw_text(const char* value) {
    std::vector<std::string> lines(1);
    for (const char* p = value; *p != '\0'; ++p) {
        if (*p == '\n')
            lines.emplace_back();
        else
            lines.back() += *p;
    }
    draw_lines(lines);
}
