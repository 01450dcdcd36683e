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
//
// A label is laid out (wrapped, its pens and boxes found) before anything is
// drawn, so that "-fit" can measure it at the sizes it tries exactly as it
// will be drawn; a justified line is drawn a word at a time.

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
#include "justify.h"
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
// needed it already (else null); a justified line has its words apart.
struct placed_line {
    const char* text;
    int x, y;
    const ppmd_frame_box* shape;
    const std::vector<line_piece>* pieces = nullptr;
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

// Calls `draw` with each piece of ink a line is drawn in and its pen: the
// line whole, or a justified line's words, each at its distance along the
// baseline.
template <class Draw>
void each_piece(const settings& s, const placed_line& line, Draw&& draw) {
    if (line.pieces == nullptr) {
        draw(line.text, line.x, line.y);
        return;
    }
    const double theta = s.angle * pi / 180.0;
    const double sn = std::sin(theta), cs = std::cos(theta);
    for (const line_piece& piece : *line.pieces) {
        const double u = static_cast<double>(piece.offset);
        draw(piece.text.c_str(), moved(line.x, static_cast<i64>(std::floor(u * cs + 0.5))),
             moved(line.y, static_cast<i64>(std::floor(-u * sn + 0.5))));
    }
}

// The shadows of one label's lines, over its boxes and under its texts.
void draw_shadows(const image_data& im, const settings& s, const std::vector<placed_line>& lines,
                  const ppmd_text_style& style) {
    const ppmd_shadow shadow{{s.shadow_colour, s.shadow_alpha}, s.shadow_dx, s.shadow_dy, s.shadow_blur};
    for (const placed_line& line : lines)
        each_piece(s, line, [&](const char* text, int x, int y) {
            ppmd_image_text_shadow(im.samples, x, y, s.size, s.angle, text, &style, &shadow);
        });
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
        each_piece(s, line, [&](const char* text, int x, int y) {
            ppmd_image_text_styled(t.image->samples, x, y, s.size, s.angle, text, &style, nullptr, &s.colour);
        });
}

// One label's lines laid out at the settings' size without drawing: wrapped
// after the line feeds have split the text, each with its pen. A block (under
// a gravity, or aligned lines at the pen) has every line's box measured;
// justified lines have their words apart and their boxes as wide as the
// widest.
struct label_layout {
    std::vector<std::string> lines;
    std::vector<bool> wrapped;  // the line ends where wrapping broke it, not where the text did
    bool block = false;
    std::vector<ppmd_frame_box> shapes;  // a block's, one a line
    std::vector<std::vector<line_piece>> pieces;  // a justified line's words, else empty
    std::vector<placed_line> placed;
};

void lay_out(const image_data& im, const settings& s, const std::vector<std::string>& lines,
             const ppmd_text_style& style, label_layout& out) {
    for (const std::string& line : lines) {
        if (s.wrap <= 0) {
            out.lines.push_back(line);
            out.wrapped.push_back(false);
            continue;
        }
        for (std::string& part : wrap_label(line.c_str(), s.wrap, s.size, style)) {
            out.lines.push_back(std::move(part));
            out.wrapped.push_back(true);
        }
        out.wrapped.back() = false;
    }
    const std::size_t count = out.lines.size();
    if (count == 0)
        return;
    const advance step = line_advance(s.angle, s.size, s.line_spacing);
    // Aligned lines at the pen are a block too, its widest line at the pen.
    out.block = s.gravity != PPMD_GRAVITY_NONE || (s.align != PPMD_ALIGN_GRAVITY && count > 1);
    out.placed.reserve(count);
    if (!out.block) {
        // At the pen, one line step a line.
        int x = s.x, y = s.y;
        for (const std::string& line : out.lines) {
            out.placed.push_back({line.c_str(), x, y, nullptr});
            x = moved(x, step.x);
            y = moved(y, step.y);
        }
        return;
    }
    out.shapes.reserve(count);
    for (const std::string& line : out.lines)
        out.shapes.push_back(measure_box(s, line.c_str(), style));
    out.pieces.resize(count);
    if (s.align == PPMD_ALIGN_JUSTIFY) {
        // Every line that wrapping broke is stretched to the widest, a line
        // of one word excepted; a paragraph's last line stays as it is.
        double widest = 0.0;
        for (const ppmd_frame_box& shape : out.shapes)
            widest = std::max(widest, shape.width);
        for (std::size_t i = 0; i + 1 < count; ++i)
            if (out.wrapped[i] && out.shapes[i].width < widest) {
                const int extra = clamped(static_cast<i64>(widest - out.shapes[i].width));
                out.pieces[i] = justify_line(out.lines[i].c_str(), s.size, style, extra);
                if (!out.pieces[i].empty())
                    out.shapes[i].width = widest;
            }
    }
    std::vector<int> xs(count), ys(count);
    ppmd_text_block_align(im.width, im.height, s.gravity, s.align, s.x, s.y, s.angle, static_cast<double>(step.x),
                          static_cast<double>(step.y), out.shapes.data(), count, xs.data(), ys.data());
    for (std::size_t i = 0; i < count; ++i)
        out.placed.push_back({out.lines[i].c_str(), xs[i], ys[i], &out.shapes[i],
                              out.pieces[i].empty() ? nullptr : &out.pieces[i]});
}

// The upright rectangle of the pixels a laid-out label's boxes cover: each
// line's, or the one box around the block that "-box block" draws.
rect layout_bounds(const settings& s, const label_layout& l, const ppmd_text_style& style) {
    std::vector<ppmd_frame_box> shapes;
    std::vector<int> xs, ys;
    for (const placed_line& line : l.placed) {
        shapes.push_back(line.shape != nullptr ? *line.shape : measure_box(s, line.text, style));
        xs.push_back(line.x);
        ys.push_back(line.y);
    }
    if (s.block_box && !shapes.empty()) {
        ppmd_frame_box block;
        ppmd_text_block_box(shapes.data(), shapes.size(), s.angle, xs.data(), ys.data(), &block);
        shapes.assign(1, block);
    }
    rect all{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        ppmd_corners p;
        ppmd_frame_box_turn(&shapes[i], s.angle, xs[i], ys[i], &p);
        all = {std::min<i64>(all.left, p.left), std::min<i64>(all.top, p.top), std::max<i64>(all.right, p.right),
               std::max<i64>(all.bottom, p.bottom)};
    }
    return all;
}

// What "-fit" measures at each size it tries: the label laid out there.
struct fit_probe {
    const image_data* image;
    settings pen;
    const std::vector<std::string>* lines;
};

int probe_size(int size, void* data, int* width, int* height, pm_status*) {
    fit_probe& probe = *static_cast<fit_probe*>(data);
    probe.pen.size = size;
    const ppmd_text_style style = label_style(probe.pen);
    label_layout l;
    lay_out(*probe.image, probe.pen, *probe.lines, style, l);
    *width = *height = 0;
    if (l.placed.empty())
        return 0;
    const rect r = layout_bounds(probe.pen, l, style);
    *width = clamped(r.right - r.left + 1);
    *height = clamped(r.bottom - r.top + 1);
    return 0;
}

// The size "-fit" gives the label: the largest whose box fits, from size 1
// up; a box that does not fit even at 1 ends the run, as any option would
// that cannot do what it says.
int fitted_size(const image_data& im, const settings& s, const std::vector<std::string>& lines) {
    fit_probe probe{&im, s, &lines};
    const i64 bound = i64{s.fit_width} + s.fit_height + 2 * i64{s.padding} + 1;
    int size = 0;
    pm_status status;
    if (ppmd_try_fit_size(s.fit_width, s.fit_height, 1, clamped(bound), probe_size, &probe, &size, &status) != 0)
        pm_error("-fit: %s", status.message);
    return size;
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
    // Fitted, the label is drawn and the pen moves at the size found for it.
    const int given_size = s.size;
    if (s.fit_width > 0)
        s.size = fitted_size(*t.image, s, lines);
    const ppmd_text_style style = label_style(s);
    label_layout l;
    lay_out(*t.image, s, lines, style, l);
    const std::size_t count = l.placed.size();
    if (count > 0) {
        put_lines(t, l.placed, style);
        // Anchored, the next label stacks under the block; at the pen, the
        // pen moves one step a line.
        if (s.gravity != PPMD_GRAVITY_NONE) {
            s.y = moved(s.y, static_cast<i64>(count) * line_advance(0, s.size, s.line_spacing).y);
        } else {
            const advance step = line_advance(s.angle, s.size, s.line_spacing);
            s.x = moved(s.x, static_cast<i64>(count) * step.x);
            s.y = moved(s.y, static_cast<i64>(count) * step.y);
        }
    }
    s.size = given_size;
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
