// One label: a filled box turned with the text (unless the background is
// transparent), the text over it, then the pen moved one line on.
//
// The geometry is exact double arithmetic in a fixed grouping, rounded with
// rnd(v) = trunc(v + 0.5): labels must land on the same pixels everywhere.
//
// The turning of a box and the anchoring are the library's (ppmd_frame_box_turn,
// ppmd_text_block_anchor); this file decides the box's shape in the text's
// frame, the order of drawing and the line advance. Under a gravity the pen is
// not given but found: the upright rectangle of the box's pixels (its placement
// box, drawn or not) is anchored to an edge or corner of the image, and a
// label's lines form one block anchored as a whole.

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
#include "label.h"
#include "wrap.h"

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

// One line on at `angle` and `size`, along the text's downward direction,
// and the line spacing on top, rounded on its own to the nearest pixel (not
// by rnd, which would take one off a level text's whole spacing).
struct advance {
    i64 x, y;
};

advance line_advance(int angle, int size, int spacing) {
    const double phi = static_cast<double>(static_cast<i64>(angle) + 270) * pi / 180.0;
    return {i64{rnd(std::cos(phi) * size * 1.75)} + std::llround(std::cos(phi) * spacing),
            -i64{rnd(std::sin(phi) * size * 1.75)} - std::llround(std::sin(phi) * spacing)};
}

// A label's box in the text's own frame, before it is turned and placed: it
// runs along the baseline from its left edge as wide as the right edge plus
// the pen's reach, and from its bottom up to its top.
ppmd_frame_box measure_box(const settings& s, const char* text, const ppmd_text_style& style) {
    // Empty text has no box of its own; it stands for a line's height at the
    // pen, as wide as the pen's reach on either side, so a blank line of a
    // block takes its room like any other.
    const bool empty = text[0] == '\0';
    ppmd_text_metrics m;
    ppmd_text_measure(s.size, 0, empty ? " " : text, &style, &m);
    int left = m.left, top = m.top, right = m.right, bottom = m.bottom;
    i64 reach = m.reach;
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
    ppmd_frame_box box{static_cast<double>(left), static_cast<double>(bottom), static_cast<double>(right + reach),
                       static_cast<double>(static_cast<i64>(bottom) - top)};
    // Turned, an outline font's glyphs land on pixels of their own: the
    // library grows the box to hold them.
    if (!empty)
        ppmd_text_frame_box(s.size, s.angle, text, &style, &box);
    return box;
}

// An upright rectangle of pixels, edges inclusive.
struct rect {
    i64 left, top, right, bottom;
};

// The pixels a turned box covers.
rect bounds(const ppmd_corners& p) { return {p.left, p.top, p.right, p.bottom}; }

// Fills a box through `proc` (null: set to the pixel at `data`).
void fill_box(ppm_image* image, const ppmd_corners& p, ppmd_image_drawproc* proc, const void* data) {
    // Released however the drawing ends, a failure handler that throws included.
    const std::unique_ptr<ppmd_fill_object, decltype(&ppmd_fill_destroy)> guard(ppmd_fill_init(),
                                                                                ppmd_fill_destroy);
    ppmd_fill_object* fill = guard.get();
    for (int k = 0; k < 4; ++k) {
        const int n = (k + 1) % 4;
        ppmd_image_line(image, p.x[k], p.y[k], p.x[n], p.y[n], ppmd_image_fill_drawproc, fill);
    }
    ppmd_image_fill(image, fill, proc, data);
}

bool whole(const ppm_alpha& a) { return a.den == 0 || a.num >= a.den; }

// Whether labels get a box: a background colour that shows at all.
bool boxed(const settings& s) {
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
void fill_boxes(const image_data& im, const settings& s, const std::vector<ppmd_corners>& boxes) {
    if (whole(s.background_alpha)) {
        for (const ppmd_corners& p : boxes)
            fill_box(im.samples, p, nullptr, &s.background);
        return;
    }
    const ppmd_paint paint{s.background, s.background_alpha};
    if (boxes.size() == 1) {
        fill_box(im.samples, boxes.front(), ppmd_image_blend_drawproc, &paint);
        return;
    }
    rect all{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
    for (const ppmd_corners& p : boxes) {
        const rect r = bounds(p);
        all = {std::min(all.left, r.left), std::min(all.top, r.top), std::max(all.right, r.right),
               std::max(all.bottom, r.bottom)};
    }
    all = {std::max<i64>(all.left, 0), std::max<i64>(all.top, 0), std::min<i64>(all.right, im.width - 1),
           std::min<i64>(all.bottom, im.height - 1)};
    if (all.left > all.right || all.top > all.bottom)
        return;
    box_marks marks;
    marks.left = static_cast<int>(all.left);
    marks.top = static_cast<int>(all.top);
    marks.cols = static_cast<int>(all.right - all.left + 1);
    marks.marked.assign(static_cast<std::size_t>(all.bottom - all.top + 1) * marks.cols, 0);
    for (const ppmd_corners& p : boxes)
        fill_box(im.samples, p, mark_pixel, &marks);
    std::size_t at = 0;
    for (i64 y = all.top; y <= all.bottom; ++y)
        for (i64 x = all.left; x <= all.right; ++x)
            if (marks.marked[at++])
                ppmd_image_blend_drawproc(im.samples, static_cast<int>(x), static_cast<int>(y), &paint);
}

// "image label left top right bottom text", one line a label.
void record(measure_state& measuring, const rect& r, const char* text) {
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
    const ppmd_frame_box* shape;
};

// Whether the box takes more than the square fill of each line: rounded
// corners, a border, or one box around the block.
bool designed(const settings& s) { return s.radius > 0 || s.bordered || s.block_box; }

// The boxes of one label's lines as designed: one around the block or one a
// line, rounded and bordered by the library; a square plain block box is
// filled as a line's box would be.
void draw_designed_boxes(const image_data& im, const settings& s, const std::vector<placed_line>& lines,
                         const ppmd_text_style& style) {
    std::vector<ppmd_frame_box> shapes;
    std::vector<int> xs, ys;
    for (const placed_line& line : lines) {
        // A blank line takes its room in a block, and has no box of its own.
        if (!s.block_box && line.text[0] == '\0')
            continue;
        shapes.push_back(line.shape != nullptr ? *line.shape : measure_box(s, line.text, style));
        xs.push_back(line.x);
        ys.push_back(line.y);
    }
    if (shapes.empty())
        return;
    if (s.block_box) {
        ppmd_frame_box block;
        ppmd_text_block_box(shapes.data(), shapes.size(), s.angle, xs.data(), ys.data(), &block);
        shapes.assign(1, block);
        xs.resize(1);
        ys.resize(1);
    }
    if (s.radius == 0 && !s.bordered) {
        if (boxed(s)) {
            ppmd_corners p;
            ppmd_frame_box_turn(&shapes.front(), s.angle, xs.front(), ys.front(), &p);
            fill_boxes(im, s, {p});
        }
        return;
    }
    ppmd_box_style box{};
    box.filled = boxed(s) ? 1 : 0;
    box.fill = {s.background, s.background_alpha};
    box.radius = s.radius;
    box.border_width = s.bordered ? s.border_width : 0;
    box.border = {s.border_colour, s.border_alpha};
    box.antialias = s.antialias ? 1 : 0;
    ppmd_image_boxes(im.samples, shapes.data(), shapes.size(), s.angle, xs.data(), ys.data(), &box);
}

// The shadows of one label's lines, over its boxes and under its texts.
void draw_shadows(const image_data& im, const settings& s, const std::vector<placed_line>& lines,
                  const ppmd_text_style& style) {
    const ppmd_shadow shadow{{s.shadow_colour, s.shadow_alpha}, s.shadow_dx, s.shadow_dy, s.shadow_blur};
    for (const placed_line& line : lines)
        ppmd_image_text_shadow(im.samples, line.x, line.y, s.size, s.angle, line.text, &style, &shadow);
}

// The lines of one label: measured, or drawn as boxes, shadows and texts. All the
// boxes come first, as one layer, so that no box covers the line above it.
void put_lines(const label_target& t, const std::vector<placed_line>& lines, const ppmd_text_style& style) {
    const settings& s = *t.pen;
    measure_state& measuring = *t.measuring;
    if (!measuring.on && designed(s)) {
        draw_designed_boxes(*t.image, s, lines, style);
    } else if (measuring.on || boxed(s)) {
        std::vector<ppmd_corners> boxes;
        for (const placed_line& line : lines) {
            if (!measuring.on && line.text[0] == '\0')
                continue;
            const ppmd_frame_box shape = line.shape != nullptr ? *line.shape : measure_box(s, line.text, style);
            ppmd_corners p;
            ppmd_frame_box_turn(&shape, s.angle, line.x, line.y, &p);
            if (measuring.on)
                record(measuring, bounds(p), line.text);
            else
                boxes.push_back(p);
        }
        if (measuring.on)
            return;
        fill_boxes(*t.image, s, boxes);
    }
    if (s.shadowed)
        draw_shadows(*t.image, s, lines, style);
    for (const placed_line& line : lines)
        ppmd_image_text_styled(t.image->samples, line.x, line.y, s.size, s.angle, line.text, &style, nullptr,
                               &s.colour);
}

// Lines as one block anchored by the gravity (or at the pen), each line's box
// aligned in the block's width as -align says, by default the way the
// gravity aligns the block in the image; the next label stacks one line step
// per line further from the anchored edge.
void draw_block(const label_target& t, const std::vector<const char*>& texts) {
    settings& s = *t.pen;
    const ppmd_text_style style = label_style(s);
    std::vector<ppmd_frame_box> shapes;
    shapes.reserve(texts.size());
    for (const char* text : texts)
        shapes.push_back(measure_box(s, text, style));
    const advance step = line_advance(s.angle, s.size, s.line_spacing);
    std::vector<int> xs(texts.size()), ys(texts.size());
    ppmd_text_block_align(t.image->width, t.image->height, s.gravity, s.align, s.x, s.y, s.angle,
                          static_cast<double>(step.x), static_cast<double>(step.y), shapes.data(), shapes.size(),
                          xs.data(), ys.data());
    std::vector<placed_line> placed;
    placed.reserve(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        placed.push_back({texts[i], xs[i], ys[i], &shapes[i]});
    put_lines(t, placed, style);
    // Anchored, the next label stacks under the block; at the pen, the pen
    // moves one step a line, as for lines that are not aligned.
    if (s.gravity != PPMD_GRAVITY_NONE) {
        s.y = moved(s.y, static_cast<i64>(texts.size()) * line_advance(0, s.size, s.line_spacing).y);
        return;
    }
    s.x = moved(s.x, static_cast<i64>(texts.size()) * step.x);
    s.y = moved(s.y, static_cast<i64>(texts.size()) * step.y);
}

}  // namespace

ppmd_text_style label_style(const settings& s) {
    ppmd_text_style style = ppmd_text_style_default();
    style.weight = s.weight;
    style.outline = s.outlined ? -1 : 0;  // automatic width
    style.outline_colour = s.outline_colour;
    style.antialias = s.antialias ? 1 : 0;
    style.alpha = s.colour_alpha;
    style.outline_alpha = s.outline_alpha;
    style.font = s.font;
    style.letter_spacing = s.letter_spacing;
    style.emoji = s.emoji;
    return style;
}

void draw_label(const label_target& t, const char* text) { draw_lines(t, {text}); }

void draw_lines(const label_target& t, const std::vector<std::string>& lines) {
    if (!t.shown)
        return;
    settings& s = *t.pen;
    const ppmd_text_style style = label_style(s);
    // Wrapped after the line feeds have split the text.
    std::vector<std::string> wrapped;
    for (const std::string& line : lines) {
        if (s.wrap <= 0) {
            wrapped.push_back(line);
            continue;
        }
        for (std::string& part : wrap_label(line.c_str(), s.wrap, s.size, style))
            wrapped.push_back(std::move(part));
    }
    if (wrapped.empty())
        return;
    std::vector<const char*> texts;
    texts.reserve(wrapped.size());
    for (const std::string& line : wrapped)
        texts.push_back(line.c_str());
    // Aligned lines at the pen are a block too, its widest line at the pen.
    if (s.gravity != PPMD_GRAVITY_NONE || (s.align != PPMD_ALIGN_GRAVITY && texts.size() > 1)) {
        draw_block(t, texts);
        return;
    }
    // At the pen, one line step a line.
    std::vector<placed_line> placed;
    placed.reserve(texts.size());
    const advance step = line_advance(s.angle, s.size, s.line_spacing);
    for (const char* text : texts) {
        placed.push_back({text, s.x, s.y, nullptr});
        s.x = moved(s.x, step.x);
        s.y = moved(s.y, step.y);
    }
    put_lines(t, placed, style);
}

void draw_text(const label_target& t, const char* value) {
    std::vector<std::string> lines(1);
    for (const char* p = value; *p != '\0'; ++p) {
        if (*p == '\n')
            lines.emplace_back();
        else
            lines.back() += *p;
    }
    draw_lines(t, lines);
}
