// Stroke text. The text is UTF-8 (utf8.h), one glyph per character: Latin,
// Greek and Cyrillic letters and the common signs, a replacement box for
// anything else. A glyph is a few polylines in font units (font_table.inc, y
// down, the baseline at font_baseline, the cell from `left` to `right`); glyphs
// follow one another by their cell widths, and a tab goes on to the next stop.
// A point at u along the baseline and v below it, both in font units, becomes
// a pixel by the text's frame (frame.h):
//   scale:     U = u * height / cap height,  V = v * height / cap height
//   turn:      X = U cos a + V sin a,        Y = V cos a - U sin a
//   round:     floor(. + 0.5), then add the origin in 64-bit integers.
// Letter spacing is in pixels, not font units: a glyph moves along the
// baseline by the spacings before it once scaled, before the turn.
// Each stroke is then an integer line. All of it is double precision until the
// rounding, and glyphs whose turned ink box misses the image are skipped before
// that, so no height, angle or position can overflow.
//
// Drawing and measuring walk the glyphs with the same code and compute every
// extent with the same functions, so the box holds what is drawn.
//
// A pen of weight 1 draws each stroke as a one-pixel integer line. A wider pen,
// an outline or blended edges hand the strokes of all visible glyphs to the
// stroke rasteriser (stroke.h) as one union; the box then grows by the pen's
// reach beyond the stroke points, floor(weight / 2 + outline), on every side.
// The one-pixel pen is the default; the automatic weight, asked for, is about
// 6.5% of the capital height (1.42 font units at a 22-unit capital), so small
// text stays crisp and large text gets body.
//
// This file also holds the text entry points of the library, each with its
// try form: text in an outline font goes to the outline engine (engine.h),
// which borrows this file's glyphs for the characters its fonts lack. A style
// that leaves emoji out has their clusters (emoji.h) dropped here, before
// either engine sees the text; one that asks for colour emoji by name with
// the stroke font has each cluster drawn by the installed colour font at the
// stroke pen's place (whole pixels), taking the colour glyph's advance, while
// the letters keep the stroke font's pen; the box is the union of both.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "base/utf8.h"
#include "draw/draw_core.h"
#include "text/emoji.h"
#include "text/engine.h"
#include "text/frame.h"
#include "text/stroke.h"

namespace {

using i64 = std::int64_t;

struct font_glyph {
    std::int8_t left, right;        // the cell, whose width is the advance
    std::int8_t xmin, xmax;         // the ink's extent
    std::int8_t ymin, ymax;
    std::uint16_t first, count;     // the glyph's entries in font_points
};

struct font_range {
    char32_t first, last;  // a run of code points with glyphs
    std::uint16_t glyph;   // the glyph of `first`; the others follow in order
};

#include "text/font_table.inc"

constexpr int font_cap_height = font_baseline - font_cap_top;

// Font units to pixels, before the turn; monotonic in `units`.
double scaled(const text_frame& f, i64 units) {
    return static_cast<double>(units) * f.h / font_cap_height;
}

// The pen a style gives at a height: weight, outline and blending resolved.
struct pen_style {
    stroke_paint paint;
    i64 reach;  // how far past the stroke points a drawn pixel may lie
};

pen_style resolve(int height, const ppmd_text_style* style) {
    const ppmd_text_style st = style ? *style : ppmd_text_style_default();
    i64 w = st.weight == 0 ? 1 : st.weight;
    if (w < 0) {
        const double automatic = std::floor(std::fabs(static_cast<double>(height)) * 1.42 / 22.0 + 0.5);
        w = automatic < 1.0 ? 1 : static_cast<i64>(std::min<double>(automatic, stroke_weight_limit));
    }
    w = std::min(w, stroke_weight_limit);
    i64 o = st.outline < 0 ? std::max<i64>(1, (w + 1) / 2) : std::min<i64>(st.outline, stroke_weight_limit);
    const bool plain = w == 1 && o == 0 && !st.antialias;
    return {{w, o, st.outline_colour, st.antialias != 0, st.alpha, st.outline_alpha},
            plain ? 0 : (w + 2 * o) / 2};
}

constexpr const font_glyph& glyph_for(char32_t code) {
    // The first run whose last code point is not below `code`.
    const font_range* r = std::lower_bound(
        std::begin(font_ranges), std::end(font_ranges), code,
        [](const font_range& run, char32_t c) { return run.last < c; });
    if (r == std::end(font_ranges) || code < r->first)
        return font_glyphs[font_replacement];
    return font_glyphs[r->glyph + (code - r->first)];
}

// Tab stops every eight spaces from the start of the text.
constexpr i64 tab_width = 8 * static_cast<i64>(glyph_for(U' ').right - glyph_for(U' ').left);

// Where the walk stands: the pen, the left edge of the next glyph's cell in
// font units, and the characters passed, each of which adds the letter
// spacing in pixels after it (the spacing is not in font units: it does not
// scale with the height).
struct walk_pen {
    i64 pen = 0;
    i64 chars = 0;
    // The spacing before the character at this place, in pixels along the baseline.
    double shift(double spacing) const { return static_cast<double>(chars) * spacing; }
    // The spacing inside the text walked so far: between its characters.
    double inside(double spacing) const { return chars > 1 ? static_cast<double>(chars - 1) * spacing : 0.0; }
};

// An emoji of stroke-font text drawn in colour by the colour font: its
// bytes, and its advance in font units (one character for the spacing).
struct colour_emoji {
    std::size_t begin, end;
    i64 advance;
};

// The emoji of stroke-font text that a style asking for colour by name draws
// in colour, with the colour font's style; none for any other text or style,
// or where no colour font is installed (their boxes stand for them).
struct stroke_emoji {
    ppmd_text_style style{};
    std::vector<colour_emoji> list;
};

stroke_emoji stroke_emoji_of(const char* text, const ppmd_text_style* style) {
    stroke_emoji out;
    if (text == nullptr || style == nullptr || style->font != nullptr || style->emoji != PPMD_EMOJI_COLOUR)
        return out;
    // Asked first, so that text without emoji never loads the outline engine.
    const std::vector<emoji_cluster> clusters = emoji_clusters(text);
    if (clusters.empty())
        return out;
    const ppmd_font* colour = outline_emoji_stand_in();
    if (colour == nullptr)
        return out;
    out.style = *style;
    out.style.font = colour;
    out.style.letter_spacing = 0;
    const std::string_view s(text);
    for (const emoji_cluster& e : clusters) {
        const std::string one(s.substr(e.begin, e.end - e.begin));
        const double advance = outline_text_advance(one.c_str(), out.style) * font_cap_height;
        out.list.push_back({e.begin, e.end, static_cast<i64>(std::lround(std::clamp(advance, 0.0, 1e6)))});
    }
    return out;
}

// Where an emoji's origin lands from the text's: whole pixels, as the
// strokes' points are rounded.
void emoji_origin(const text_frame& f, const walk_pen& at, double spacing, i64* dx, i64* dy) {
    const text_point q = frame_turn(f, scaled(f, at.pen) + at.shift(spacing), 0.0);
    *dx = frame_round(q.x);
    *dy = frame_round(q.y);
}

// Calls visit(glyph, at) for every character, at.pen being the left edge of
// the glyph's cell in font units; returns the place after the last glyph. A
// tab moves the pen to the next stop and draws nothing; an emoji of `emoji`
// goes to on_emoji(emoji, at) in place of its characters. between(byte, at)
// is called before the character at byte `byte` and after the last one.
template <typename Visit, typename OnEmoji, typename Between>
walk_pen walk_glyphs(const char* text, std::span<const colour_emoji> emoji, Visit visit, OnEmoji on_emoji,
                     Between between) {
    const std::string_view s(text);
    walk_pen w;
    std::size_t next_emoji = 0;
    for (std::size_t at = 0; at < s.size();) {
        between(at, w);
        if (next_emoji < emoji.size() && emoji[next_emoji].begin == at) {
            const colour_emoji& e = emoji[next_emoji++];
            on_emoji(e, w);
            w.pen += e.advance;
            ++w.chars;
            at = e.end;
            continue;
        }
        const char32_t code = utf8_next(s, at);
        if (code == U'\t') {
            w.pen = (w.pen / tab_width + 1) * tab_width;
            ++w.chars;
            continue;
        }
        const font_glyph& g = glyph_for(code);
        visit(g, w);
        w.pen += g.right - g.left;
        ++w.chars;
    }
    between(s.size(), w);
    return w;
}

template <typename Visit, typename OnEmoji>
walk_pen walk_glyphs(const char* text, std::span<const colour_emoji> emoji, Visit visit, OnEmoji on_emoji) {
    return walk_glyphs(text, emoji, visit, on_emoji, [](std::size_t, const walk_pen&) {});
}

// Calls emit(x0, y0, x1, y1) for every stroke of a glyph in pixels, a lone
// point as a segment of equal ends; `shift` pixels along the baseline (the
// letter spacing before it).
template <typename Emit>
void glyph_strokes(const text_frame& f, const font_glyph& g, i64 pen, double shift, i64 x, i64 y, Emit emit) {
    i64 px = 0, py = 0;
    int stroke_points = 0;
    for (int k = g.first; k < g.first + g.count; ++k) {
        const std::int8_t* pt = font_points[k];
        if (pt[0] == font_pen_up) {
            if (stroke_points == 1)
                emit(px, py, px, py);
            stroke_points = 0;
            continue;
        }
        const text_point q =
            frame_turn(f, scaled(f, pen + pt[0] - g.left) + shift, scaled(f, pt[1] - font_baseline));
        const i64 qx = x + frame_round(q.x), qy = y + frame_round(q.y);
        if (stroke_points > 0)
            emit(px, py, qx, qy);
        px = qx;
        py = qy;
        ++stroke_points;
    }
}

// The glyph's ink in scaled, unturned pixels, `shift` further along the baseline.
text_rect glyph_ink(const text_frame& f, const font_glyph& g, i64 pen, double shift) {
    return {scaled(f, pen + g.xmin - g.left) + shift, scaled(f, pen + g.xmax - g.left) + shift,
            scaled(f, g.ymin - font_baseline), scaled(f, g.ymax - font_baseline)};
}

// The text a style draws: without its emoji when the style leaves them out
// (then `scratch` holds it).
const char* drawn_text(const char* text, const ppmd_text_style* style, std::string* scratch) {
    if (text == nullptr || style == nullptr || style->emoji != PPMD_EMOJI_NONE)
        return text;
    *scratch = emoji_strip(text);
    return scratch->c_str();
}

// Draws `text` into the target: ppmd_text_styled for either form of image.
void draw_text(const draw_target& t, int x, int y, int height, int angle, const char* text,
               const ppmd_text_style* style) {
    const int cols = t.cols(), rows = t.rows();
    std::string stripped;
    text = drawn_text(text, style, &stripped);
    if (text == nullptr || *text == 0 || height == 0 || cols <= 0 || rows <= 0)
        return;
    if (style != nullptr && style->font != nullptr) {
        outline_text_draw(t, x, y, height, angle, text, *style);
        return;
    }
    const text_frame f = text_frame_of(height, angle);
    const pen_style ps = resolve(height, style);
    const double spacing = style != nullptr ? text_spacing(height, *style) : 0.0;
    std::vector<stroke_segment> strokes;
    bool whole_image = false;
    const stroke_emoji emoji = stroke_emoji_of(text, style);
    struct emoji_at {
        const colour_emoji* e;
        i64 x, y;
    };
    std::vector<emoji_at> emoji_places;
    const auto on_emoji = [&](const colour_emoji& e, const walk_pen& at) {
        i64 dx, dy;
        emoji_origin(f, at, spacing, &dx, &dy);
        emoji_places.push_back({&e, x + dx, y + dy});
    };
    walk_glyphs(text, emoji.list, [&](const font_glyph& g, const walk_pen& at) {
        if (g.count == 0 || whole_image)
            return;
        const i64 pen = at.pen;
        const double shift = at.shift(spacing);
        // Skip glyphs off the image while still in double; a pixel of margin
        // covers the rounding.
        const text_rect b = frame_turned_box(f, glyph_ink(f, g, pen, shift));
        const double m = 1.0 + static_cast<double>(ps.reach);
        if (x + b.u1 < -m || x + b.u0 > cols + m || y + b.v1 < -m || y + b.v0 > rows + m)
            return;
        // One-pixel strokes straight to the image, unless an alpha asks for
        // their union to be laid over it once.
        if (ps.reach == 0 && !ps.paint.antialias && (t.has_proc() || alpha_whole(ps.paint.alpha))) {
            glyph_strokes(f, g, pen, shift, x, y,
                          [&](i64 x0, i64 y0, i64 x1, i64 y1) { draw_segment(t, x0, y0, x1, y1); });
            return;
        }
        const std::size_t first = strokes.size();
        glyph_strokes(f, g, pen, shift, x, y, [&](i64 x0, i64 y0, i64 x1, i64 y1) {
            try {
                strokes.push_back({x0, y0, x1, y1});
            } catch (const std::bad_alloc&) {
                lumarix_fail("out of memory drawing text");
            }
        });
        // A glyph whose pen covers the whole image decides every pixel: the
        // glyphs after it would cost time and show nothing.
        whole_image = stroke_covers_image(t, strokes.data() + first, strokes.size() - first, ps.paint);
    }, on_emoji);
    draw_strokes(t, strokes.data(), strokes.size(), ps.paint);
    // The emoji over the letters; one whose origin no int reaches is off every image.
    const std::string_view s(text);
    for (const emoji_at& e : emoji_places)
        if (e.x > INT32_MIN / 2 && e.x < INT32_MAX / 2 && e.y > INT32_MIN / 2 && e.y < INT32_MAX / 2)
            outline_text_draw(t, static_cast<int>(e.x), static_cast<int>(e.y), height, angle,
                              std::string(s.substr(e.e->begin, e.e->end - e.e->begin)).c_str(), emoji.style);
}

// What the stroke font's box gathers from the glyphs: the ink's extent along
// the baseline, and the place after the last glyph, with the letter spacing
// in pixels.
struct stroke_extent {
    double umin = 0.0, umax = 0.0;
    walk_pen end;
    double spacing = 0.0;
    // The colour emoji's boxes where they land (left, top, right, bottom), if any.
    bool emoji = false;
    i64 ebox[4] = {0, 0, 0, 0};
    void add_emoji(const text_frame& f, int height, int angle, const char* text, const stroke_emoji& se,
                   const colour_emoji& e, const walk_pen& at) {
        i64 dx, dy;
        emoji_origin(f, at, spacing, &dx, &dy);
        int b[4];
        outline_text_box(height, angle, std::string(text + e.begin, e.end - e.begin).c_str(), se.style, &b[0],
                         &b[1], &b[2], &b[3]);
        const i64 moved[4] = {b[0] + dx, b[1] + dy, b[2] + dx, b[3] + dy};
        for (int k = 0; k < 4; ++k)
            ebox[k] = !emoji ? moved[k] : k < 2 ? std::min(ebox[k], moved[k]) : std::max(ebox[k], moved[k]);
        emoji = true;
    }
    void add(const text_frame& f, const font_glyph& g, const walk_pen& at) {
        if (g.count == 0)
            return;
        const text_rect ink = glyph_ink(f, g, at.pen, at.shift(spacing));
        umin = std::min({umin, ink.u0, ink.u1});
        umax = std::max({umax, ink.u0, ink.u1});
    }
};

// The box of stroke text that gathered `e`, into box[4].
void stroke_box(const text_frame& f, const stroke_extent& e, int height, const ppmd_text_style* style, int* box) {
    const double advance = scaled(f, e.end.pen) + e.end.inside(e.spacing);
    const double vtop = scaled(f, font_top - font_baseline);
    const double vbottom = scaled(f, font_bottom - font_baseline);
    const text_rect all{std::min(e.umin, advance), std::max(e.umax, advance), std::min(vtop, vbottom),
                        std::max(vtop, vbottom)};
    const text_rect b = frame_turned_box(f, all);
    // Height 0 draws nothing, so it reaches nowhere.
    const i64 reach = height == 0 ? 0 : resolve(height, style).reach;
    box[0] = frame_saturate(frame_round(b.u0) - reach);
    box[1] = frame_saturate(frame_round(b.v0) - reach);
    box[2] = frame_saturate(frame_round(b.u1) + reach);
    box[3] = frame_saturate(frame_round(b.v1) + reach);
    if (e.emoji)
        for (int k = 0; k < 4; ++k)
            box[k] = frame_saturate(k < 2 ? std::min<i64>(box[k], e.ebox[k]) : std::max<i64>(box[k], e.ebox[k]));
}

// The box of ppmd_text_box_styled, into box[4] (left, top, right, bottom).
void text_box(int height, int angle, const char* text, const ppmd_text_style* style, int* box) {
    box[0] = box[1] = box[2] = box[3] = 0;
    std::string stripped;
    text = drawn_text(text, style, &stripped);
    if (text == nullptr || *text == 0)
        return;
    if (style != nullptr && style->font != nullptr) {
        outline_text_box(height, angle, text, *style, &box[0], &box[1], &box[2], &box[3]);
        return;
    }
    const text_frame f = text_frame_of(height, angle);
    stroke_extent e;
    e.spacing = style != nullptr ? text_spacing(height, *style) : 0.0;
    const stroke_emoji emoji = stroke_emoji_of(text, style);
    e.end = walk_glyphs(
        text, emoji.list, [&](const font_glyph& g, const walk_pen& at) { e.add(f, g, at); },
        [&](const colour_emoji& c, const walk_pen& at) { e.add_emoji(f, height, angle, text, emoji, c, at); });
    stroke_box(f, e, height, style, box);
}

// The columns of the boxes at angle 0 of the text's first ends[i] bytes:
// one walk for the stroke font, whose glyphs never depend on what follows.
void prefix_columns(int height, const char* text, std::span<const std::size_t> ends,
                    const ppmd_text_style* style, int* lefts, int* rights) {
    const std::string_view s(text ? text : "");
    for (std::size_t i = 0; i < ends.size(); ++i)
        if (ends[i] > s.size() || (i > 0 && ends[i] < ends[i - 1]))
            lumarix_fail("text beginnings out of order or past the text");
    if (style != nullptr && style->emoji == PPMD_EMOJI_NONE && !emoji_clusters(s).empty()) {
        std::vector<std::size_t> moved(ends.begin(), ends.end());
        const std::string left = emoji_strip(s, &moved);
        ppmd_text_style plain = *style;
        plain.emoji = PPMD_EMOJI_AUTO;
        prefix_columns(height, left.c_str(), moved, &plain, lefts, rights);
        return;
    }
    if (style != nullptr && style->font != nullptr) {
        outline_text_cut_columns(height, text, ends, *style, lefts, rights);
        return;
    }
    const text_frame f = text_frame_of(height, 0);
    stroke_extent e;
    e.spacing = style != nullptr ? text_spacing(height, *style) : 0.0;
    std::size_t next = 0;
    const auto cut = [&](std::size_t at, const walk_pen& w) {
        for (; next < ends.size() && ends[next] <= at; ++next) {
            int box[4] = {0, 0, 0, 0};
            if (ends[next] == at && at > 0) {
                e.end = w;
                stroke_box(f, e, height, style, box);
            } else if (ends[next] > 0) {  // inside a character, which may read otherwise alone
                text_box(height, 0, std::string(s.substr(0, ends[next])).c_str(), style, box);
            }
            lefts[next] = box[0];
            rights[next] = box[2];
        }
    };
    const stroke_emoji emoji = stroke_emoji_of(s.data(), style);
    walk_glyphs(
        s.data(), emoji.list, [&](const font_glyph& g, const walk_pen& at) { e.add(f, g, at); },
        [&](const colour_emoji& c, const walk_pen& at) { e.add_emoji(f, height, 0, s.data(), emoji, c, at); }, cut);
}

// Grows a box in the text's frame to hold the pixels an outline font draws
// turned: ppmd_text_frame_box.
void frame_box(int height, int angle, const char* text, const ppmd_text_style* style, ppmd_frame_box* box) {
    text_rect ink;
    std::string stripped;
    text = drawn_text(text, style, &stripped);
    if (text == nullptr || *text == 0 || style == nullptr || style->font == nullptr ||
        !outline_text_frame_ink(height, angle, text, *style, &ink))
        return;
    // Turning rounds the first corner to a pixel and the others from it, so
    // off the quarter turns a pixel within 1.5 of an edge (the rounding's
    // reach) might fall outside; quarter turns are exact.
    const double m = angle % 90 == 0 ? 0.0 : 1.5;
    const double left = std::min(box->left, std::floor(ink.u0 - m));
    const double right = std::max(box->left + box->width, std::ceil(ink.u1 + m));
    const double bottom = std::max(box->bottom, std::ceil(ink.v1 + m));
    const double top = std::min(box->bottom - box->height, std::floor(ink.v0 - m));
    *box = {left, bottom, right - left, bottom - top};
}

}  // namespace

ppmd_text_style ppmd_text_style_default(void) {
    return ppmd_text_style{1, 0, pixel{0, 0, 0}, 0, ppm_alpha{0, 0}, ppm_alpha{0, 0}, nullptr, 0, PPMD_EMOJI_AUTO};
}

bool stroke_font_has(char32_t code) { return &glyph_for(code) != &font_glyphs[font_replacement]; }

stroke_glyph_extent stroke_glyph_measure(char32_t code) {
    const font_glyph& g = glyph_for(code);
    const double cap = font_cap_height;
    return {(g.right - g.left) / cap, (g.xmin - g.left) / cap, (g.xmax - g.left) / cap,
            (g.ymin - font_baseline) / cap, (g.ymax - font_baseline) / cap, g.count > 0};
}

void stroke_glyph_lines(char32_t code, const text_frame& f, i64 x, i64 y, std::vector<stroke_segment>* out) {
    const i64 limit = draw_coord_limit / 4;
    const auto at = [limit](i64 origin, i64 v) { return std::clamp(origin + v, -limit, limit); };
    glyph_strokes(f, glyph_for(code), 0, 0.0, 0, 0, [&](i64 x0, i64 y0, i64 x1, i64 y1) {
        out->push_back({at(x, x0), at(y, y0), at(x, x1), at(y, y1)});
    });
}

bool stroke_glyph_pixels(char32_t code, const text_frame& f, i64* x0, i64* y0, i64* x1, i64* y1) {
    const font_glyph& g = glyph_for(code);
    if (g.count == 0)
        return false;
    // Rounding keeps order, so the rounded corners of the turned ink box bound
    // every rounded stroke point.
    const text_rect b = frame_turned_box(f, glyph_ink(f, g, 0, 0.0));
    *x0 = frame_round(b.u0);
    *x1 = frame_round(b.u1);
    *y0 = frame_round(b.v0);
    *y1 = frame_round(b.v1);
    return true;
}

void text_pen_widths(int height, const ppmd_text_style* style, i64* weight, i64* outline) {
    const pen_style ps = resolve(height, style);
    *weight = ps.paint.weight;
    *outline = ps.paint.outline;
}

int ppmd_try_text_styled(pixel** pixels, int cols, int rows, pixval maxval, int x, int y, int height, int angle,
                         const char* text, const ppmd_text_style* style, ppmd_drawproc* proc,
                         const void* clientdata, pm_status* status) {
    return lumarix_try(status, [&] {
        draw_text(target_of_rows(pixels, cols, rows, maxval, proc, clientdata), x, y, height, angle, text, style);
    });
}

void ppmd_text_styled(pixel** pixels, int cols, int rows, pixval maxval, int x, int y, int height,
                      int angle, const char* text, const ppmd_text_style* style, ppmd_drawproc* proc,
                      const void* clientdata) {
    lumarix_or_exit([&] {
        draw_text(target_of_rows(pixels, cols, rows, maxval, proc, clientdata), x, y, height, angle, text, style);
    });
}

int ppmd_try_image_text_styled(ppm_image* image, int x, int y, int height, int angle, const char* text,
                               const ppmd_text_style* style, ppmd_image_drawproc* proc, const void* clientdata,
                               pm_status* status) {
    return lumarix_try(status, [&] {
        draw_text(target_of_image(image, proc, clientdata), x, y, height, angle, text, style);
    });
}

void ppmd_image_text_styled(ppm_image* image, int x, int y, int height, int angle, const char* text,
                            const ppmd_text_style* style, ppmd_image_drawproc* proc, const void* clientdata) {
    lumarix_or_exit([&] { draw_text(target_of_image(image, proc, clientdata), x, y, height, angle, text, style); });
}

void ppmd_image_text(ppm_image* image, int x, int y, int height, int angle, const char* text,
                     ppmd_image_drawproc* proc, const void* clientdata) {
    ppmd_image_text_styled(image, x, y, height, angle, text, nullptr, proc, clientdata);
}

void ppmd_text(pixel** pixels, int cols, int rows, pixval maxval, int x, int y, int height,
               int angle, const char* text, ppmd_drawproc* proc, const void* clientdata) {
    ppmd_text_styled(pixels, cols, rows, maxval, x, y, height, angle, text, nullptr, proc, clientdata);
}

int ppmd_try_text_box_styled(int height, int angle, const char* text, const ppmd_text_style* style, int* left,
                             int* top, int* right, int* bottom, pm_status* status) {
    int box[4] = {0, 0, 0, 0};
    const int failed = lumarix_try(status, [&] { text_box(height, angle, text, style, box); });
    if (failed)
        box[0] = box[1] = box[2] = box[3] = 0;
    *left = box[0];
    *top = box[1];
    *right = box[2];
    *bottom = box[3];
    return failed;
}

void ppmd_text_box_styled(int height, int angle, const char* text, const ppmd_text_style* style,
                          int* left, int* top, int* right, int* bottom) {
    int box[4];
    lumarix_or_exit([&] { text_box(height, angle, text, style, box); });
    *left = box[0];
    *top = box[1];
    *right = box[2];
    *bottom = box[3];
}

int ppmd_try_text_prefix_columns(int height, const char* text, const size_t* ends, size_t count,
                                 const ppmd_text_style* style, int* left, int* right, pm_status* status) {
    const int failed = lumarix_try(status, [&] { prefix_columns(height, text, {ends, count}, style, left, right); });
    if (failed) {
        std::fill_n(left, count, 0);
        std::fill_n(right, count, 0);
    }
    return failed;
}

void ppmd_text_prefix_columns(int height, const char* text, const size_t* ends, size_t count,
                              const ppmd_text_style* style, int* left, int* right) {
    lumarix_or_exit([&] { prefix_columns(height, text, {ends, count}, style, left, right); });
}

int ppmd_try_text_frame_box(int height, int angle, const char* text, const ppmd_text_style* style,
                            ppmd_frame_box* box, pm_status* status) {
    return lumarix_try(status, [&] { frame_box(height, angle, text, style, box); });
}

void ppmd_text_frame_box(int height, int angle, const char* text, const ppmd_text_style* style,
                         ppmd_frame_box* box) {
    lumarix_or_exit([&] { frame_box(height, angle, text, style, box); });
}

void ppmd_text_box(int height, int angle, const char* text, int* left, int* top, int* right,
                   int* bottom) {
    ppmd_text_box_styled(height, angle, text, nullptr, left, top, right, bottom);
}

// The names the font calls had before the API took one rule (prefix_try_verb),
// kept for the programs that use them.
int ppmd_font_try_open(const char* spec, ppmd_font** font, pm_status* status) {
    return ppmd_try_font_open(spec, font, status);
}

int ppmd_font_try_open_memory(const void* data, size_t len, int index, ppmd_font** font, pm_status* status) {
    return ppmd_try_font_open_memory(data, len, index, font, status);
}

void ppmd_font_describe(const ppmd_font* font, ppmd_font_info* info) {
    *info = ppmd_font_info{};
    if (font == nullptr)
        std::strcpy(info->family, "builtin");
    else
        outline_font_describe(*font, info);
}

int ppmd_try_font_find(const char* spec, ppmd_font_info* info, pm_status* status) {
    *info = ppmd_font_info{};
    ppmd_font* font = nullptr;
    if (ppmd_try_font_open(spec, &font, status) != 0)
        return -1;
    ppmd_font_describe(font, info);
    ppmd_font_close(font);
    return 0;
}

void ppmd_font_find(const char* spec, ppmd_font_info* info) {
    pm_status status;
    if (ppmd_try_font_find(spec, info, &status) != 0)
        pm_error("%s", status.message);
}

ppmd_font* ppmd_font_open(const char* spec) {
    ppmd_font* font = nullptr;
    pm_status status;
    if (ppmd_try_font_open(spec, &font, &status) != 0)
        pm_error("%s", status.message);
    return font;
}
