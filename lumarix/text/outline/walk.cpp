// Text in an outline font, drawn and measured by one walk over its laid-out
// glyphs: the engine's two entries behind the text layer's interface
// (text/engine.h). Binds no outside library; it puts together the layout
// (layout.cpp), the glyphs as pixels (raster.cpp) and the text layer's frame
// and writer.
//
// The walk finds for every glyph with ink its ink box, its size at the frame
// and where it lands: whole pixels and a quarter-pixel phase that follow from
// the layout, the height, the angle and the letter spacing alone (the spacing
// is pixels along the baseline, a glyph moved by its slot's count of them). Drawing takes each glyph near
// the image there and hands its spans, clipped to the image, to the writer
// (text/coverage.h), which merges them per row and lays the ring under the
// text. Measuring takes every glyph at the same place with the same spans, so
// the box holds what is drawn at any origin:
//   - across from 0 to the advance, widened to any ink beyond; down from the
//     tallest ascender to the deepest descender of the faces used (and any ink
//     beyond), the pen's reach around it, turned by the frame;
//   - then widened to each glyph's pixels where it lands: what the phase,
//     emboldening, the ring and the stroke font's rounding add to the ink,
//     however odd the font's metrics.
// A character no face has is the stroke font's glyph, drawn with its
// one-pixel strokes as fully covered spans. A colour face's glyph is a picture
// (colour.cpp) whose pixels go to the writer's colour layer, on top; its box
// holds every pixel that is not wholly transparent. Its halo is its alpha
// grown by the outline's width, in the ring's layer; drawn as text, its alpha
// is the coverage of a glyph in the text's colour.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "text/coverage.h"
#include "text/outline/outline.h"

using namespace outline;

namespace {

// A glyph's size in pixels: its ink box turned, around its origin, and the
// larger side of that box with the pen's reach on both sides, which decides
// whether it is kept (at most cached_extent), drawn in tiles, or left out (at
// least glyph_extent_limit).
struct glyph_size {
    text_rect b;
    double extent;
};

glyph_size size_of(const text_frame& fr, const text_rect& ink, const font_pen& pen) {
    const text_rect scaled{ink.u0 * fr.h, ink.u1 * fr.h, ink.v0 * fr.h, ink.v1 * fr.h};
    const text_rect b = frame_turned_box(fr, {std::min(scaled.u0, scaled.u1), std::max(scaled.u0, scaled.u1),
                                              std::min(scaled.v0, scaled.v1), std::max(scaled.v0, scaled.v1)});
    return {b, std::max(b.u1 - b.u0, b.v1 - b.v0) + 2 * (pen.reach + 2)};
}

// The glyph's origin from the text's, in pixels (y down), the baseline being
// the bottom edge of row y; the letter spacings before it (`spacing` pixels
// each) move it along the baseline, whole pixels exactly when level.
text_point glyph_offset(const text_frame& fr, const laid_glyph& g, double spacing) {
    const text_point q = frame_turn(fr, g.u, g.v);
    const double shift = g.slot * spacing;
    return {q.x * fr.h + shift * fr.c, q.y * fr.h - shift * fr.s};
}

// False for a glyph too far away for any image.
bool place_glyph(const text_frame& fr, const laid_glyph& g, double spacing, glyph_place* p) {
    const text_point d = glyph_offset(fr, g, spacing);
    const double du = d.x, dv = d.y;
    constexpr double far = 0x1p52;
    if (!(std::fabs(du) < far && std::fabs(dv) < far))
        return false;
    const double fx = std::floor(du), fy = std::floor(dv);
    p->px = static_cast<int>(std::lround((du - fx) * 4));
    p->py = static_cast<int>(std::lround((dv - fy) * 4));
    p->ox = static_cast<i64>(fx);
    p->oy = 1 + static_cast<i64>(fy);
    if (p->px == 4) {
        p->px = 0;
        p->ox += 1;
    }
    if (p->py == 4) {
        p->py = 0;
        p->oy += 1;
    }
    // The stroke font puts its baseline points in row y.
    p->sx = static_cast<i64>(fx);
    p->sy = static_cast<i64>(std::floor(dv + 0.5));
    return true;
}

// One glyph with ink as the walk finds it; `placed` is false for a glyph too
// large or too far for any image, which is drawn nowhere.
struct glyph_at {
    const laid_glyph* g;
    text_rect ink;  // capital heights from the glyph's origin
    glyph_size size;
    glyph_place p;
    bool placed;
};

// The one walk over a layout's glyphs, for drawing and measuring alike.
template <class Visit>
void walk(ppmd_font& f, const text_layout& l, const text_frame& fr, const font_pen& pen, double spacing,
          Visit visit) {
    for (const laid_glyph& g : l.glyphs) {
        glyph_at at{&g, {}, {}, {}, false};
        if (!ink_rect(f, g, &at.ink))
            continue;
        at.size = size_of(fr, at.ink, pen);
        at.placed = at.size.extent < glyph_extent_limit && place_glyph(fr, g, spacing, &at.p);
        visit(at);
    }
}

// Each layer of a placed outline glyph, the ring first: layer(n, entry, k, large).
template <class Layer>
void each_layer(ppmd_font& f, const glyph_at& at, const text_frame& fr, const font_pen& pen, bool halo, Layer layer) {
    const double k = unit_scale(f, at.g->face) * fr.h;
    const bool large = !(at.size.extent <= cached_extent);
    for (int n = halo ? 1 : 0; n >= 0; --n)
        layer(n, glyph_entry(f, *at.g, k, fr, at.p, pen, n, large), k, large);
}

// Whether a style draws emoji as text: a colour glyph's shape in the text's colour.
bool plain_emoji(const ppmd_text_style& style) { return style.emoji == PPMD_EMOJI_TEXT; }

// The halo's radius around a colour glyph: the outline's width (0: none).
int colour_halo(const font_pen& pen, bool halo) { return halo ? static_cast<int>(pen.halo) : 0; }

// Whether a glyph is a colour face's picture.
bool is_colour(const ppmd_font& f, const laid_glyph& g) {
    return g.face >= 0 && colour_picture(*f.faces[static_cast<std::size_t>(g.face)], g.id);
}

// A colour glyph's pixels where it lands: kept whole when small, else made
// for the part inside `clip` (from its origin pixel) alone. `use` sees it
// before anything else is made.
template <class Use>
void with_colour(ppmd_font& f, const glyph_at& at, const text_frame& fr, const i64* clip, Use use) {
    const double k = unit_scale(f, at.g->face) * fr.h;
    if (at.size.extent <= colour_cached_extent || clip == nullptr) {
        use(colour_entry(f, *at.g, k, fr, at.p, !(at.size.extent <= colour_cached_extent)));
        return;
    }
    colour_glyph part;
    colour_pixels(f, *at.g, k, fr, at.p.px, at.p.py, clip, &part);
    use(static_cast<const colour_glyph&>(part));
}

// A colour glyph's pixels at its origin pixel (ox, oy), clipped to the image,
// appended as rows with their bytes.
void add_colour(std::vector<colour_span>& out, std::vector<std::uint8_t>& bytes, const colour_glyph& e, i64 ox,
                i64 oy, int cols, int rows) {
    for (i64 r = 0; r < e.h; ++r) {
        const i64 y = oy + e.y0 + r;
        if (y < 0 || y >= rows)
            continue;
        const i64 x0 = std::max<i64>(ox + e.x0, 0), x1 = std::min<i64>(ox + e.x0 + e.w - 1, cols - 1);
        if (x0 > x1)
            continue;
        const auto from = e.rgba.begin() + (r * e.w + (x0 - ox - e.x0)) * 4;
        out.push_back({y, static_cast<std::int32_t>(x0), static_cast<std::int32_t>(x1), bytes.size()});
        bytes.insert(bytes.end(), from, from + (x1 - x0 + 1) * 4);
    }
}

// A glyph's spans at its origin pixel (ox, oy), clipped to the image.
void add_spans(std::vector<coverage_span>& out, const std::vector<cov_span>& spans, i64 ox, i64 oy, int cols,
               int rows, std::uint8_t layer) {
    for (const cov_span& sp : spans) {
        const i64 y = oy + sp.y;
        if (y < 0 || y >= rows)
            continue;
        const i64 x0 = std::max<i64>(ox + sp.x, 0), x1 = std::min<i64>(ox + sp.x + sp.len - 1, cols - 1);
        if (x0 > x1)
            continue;
        out.push_back({y, static_cast<std::int32_t>(x0), static_cast<std::int32_t>(x1), sp.cov, layer});
    }
}

void draw_locked(ppmd_font& f, const draw_target& t, int x, int y, int height, int angle, const char* text,
                 const ppmd_text_style& style) {
    const text_layout& l = layout_of(f, text, plain_emoji(style));
    const text_frame fr = text_frame_of(height, angle);
    const font_pen pen = pen_of(height, style);
    const double spacing = text_spacing(height, style);
    const bool halo = style.outline != 0 && pen.halo > 0 && !t.has_proc();
    const bool plain = plain_emoji(style);
    const int cols = t.cols(), rows = t.rows();
    std::vector<coverage_span> spans;
    std::vector<cov_span> scratch;
    std::vector<stroke_segment> strokes;
    std::vector<colour_span> colours;
    std::vector<std::uint8_t> colour_bytes;
    // Emboldening moves a sharp corner further than its strength (FreeType
    // allows a few times it): a glyph that far off the image may still reach in.
    const double margin = pen.reach + 3 * pen.bold + 2;
    walk(f, l, fr, pen, spacing, [&](const glyph_at& at) {
        const text_rect& b = at.size.b;
        const text_point d = glyph_offset(fr, *at.g, spacing);
        // The glyph's origin in the image: (x, y) is the pixel above the baseline's start.
        const double gx = x + d.x, gy = y + 1.0 + d.y;
        if (!(gx + b.u1 > -margin && gx + b.u0 < cols + margin && gy + b.v1 > -margin && gy + b.v0 < rows + margin) ||
            !at.placed)
            return;
        const glyph_place& p = at.p;
        if (at.g->face < 0) {
            strokes.clear();
            stroke_glyph_lines(at.g->id, fr, x + p.sx, y + p.sy, &strokes);
            for (const stroke_segment& s : strokes)
                coverage_add_line(spans, cols, rows, s.x0, s.y0, s.x1, s.y1);
            return;
        }
        const i64 ix = x + p.ox, iy = y + p.oy;
        if (is_colour(f, *at.g)) {
            // The halo's reach past the image still rings what is inside.
            const int r = colour_halo(pen, halo);
            const i64 image[4] = {-ix - r, -iy - r, cols - ix + r, rows - iy + r};
            with_colour(f, at, fr, image, [&](const colour_glyph& e) {
                if (r > 0) {
                    scratch.clear();
                    colour_coverage(e, r, &scratch);
                    add_spans(spans, scratch, ix, iy, cols, rows, 1);
                }
                if (plain) {
                    scratch.clear();
                    colour_coverage(e, 0, &scratch);
                    add_spans(spans, scratch, ix, iy, cols, rows, 0);
                    return;
                }
                add_colour(colours, colour_bytes, e, ix, iy, cols, rows);
            });
            return;
        }
        each_layer(f, at, fr, pen, halo, [&](int layer, const cached_glyph& e, double k, bool large) {
            const auto tag = static_cast<std::uint8_t>(layer);
            if (!large) {
                add_spans(spans, e.spans, ix, iy, cols, rows, tag);
                return;
            }
            // A large glyph: drawn in tiles that FreeType's span coordinates
            // reach, each clipped to the image and to the glyph.
            constexpr i64 tile = 8192;
            const pixel_bounds reach = e.ink;
            if (reach.empty())
                return;
            const i64 gx0 = std::max<i64>(0, ix + reach.x0), gx1 = std::min<i64>(cols, ix + reach.x1 + 1);
            const i64 gy0 = std::max<i64>(0, iy + reach.y0), gy1 = std::min<i64>(rows, iy + reach.y1 + 1);
            for (i64 ty = gy0; ty < gy1; ty += tile)
                for (i64 tx = gx0; tx < gx1; tx += tile) {
                    const i64 clip[4] = {0, 0, std::min(tile, gx1 - tx), std::min(tile, gy1 - ty)};
                    scratch.clear();
                    glyph_spans(f, *at.g, k, fr, p.px, p.py, ix - tx, iy - ty, pen, layer == 1, clip, &scratch);
                    add_spans(spans, scratch, tx, ty, cols, rows, tag);
                }
        });
    });
    const text_paint paint = text_paint_of(t, &style);
    coverage_write_spans(t, paint, style.antialias != 0, spans);
    coverage_write_colour(t, paint, colours, colour_bytes);
}

// What a box gathers from the glyphs: their ink from the fonts' metrics, in
// unturned pixels (capital heights times the height, then the letter
// spacing), and their pixels where they land.
struct box_ink {
    text_rect ink{INFINITY, -INFINITY, INFINITY, -INFINITY};
    pixel_bounds drawn;
};

void add_glyph(ppmd_font& f, const glyph_at& at, const text_frame& fr, const font_pen& pen, bool halo, int height,
               double spacing, box_ink* b) {
    const laid_glyph& g = *at.g;
    // Scaling keeps order, so the extremes scaled are the scaled extremes.
    const double h = height, shift = g.slot * spacing;
    const double u0 = (g.u + at.ink.u0) * h + shift, u1 = (g.u + at.ink.u1) * h + shift;
    const double v0 = (g.v + at.ink.v0) * h, v1 = (g.v + at.ink.v1) * h;
    b->ink.u0 = std::min({b->ink.u0, u0, u1});
    b->ink.u1 = std::max({b->ink.u1, u0, u1});
    b->ink.v0 = std::min({b->ink.v0, v0, v1});
    b->ink.v1 = std::max({b->ink.v1, v0, v1});
    if (height == 0 || !at.placed)
        return;
    const glyph_place& p = at.p;
    if (g.face < 0) {
        i64 x0, y0, x1, y1;
        if (stroke_glyph_pixels(g.id, fr, &x0, &y0, &x1, &y1))
            b->drawn.add(p.sx + x0, p.sy + y0, p.sx + x1, p.sy + y1);
        return;
    }
    if (is_colour(f, g)) {
        const int r = colour_halo(pen, halo);
        with_colour(f, at, fr, nullptr, [&](const colour_glyph& e) {
            if (!e.ink.empty())
                b->drawn.add(p.ox + e.ink.x0 - r, p.oy + e.ink.y0 - r, p.ox + e.ink.x1 + r, p.oy + e.ink.y1 + r);
        });
        return;
    }
    each_layer(f, at, fr, pen, halo, [&](int, const cached_glyph& e, double, bool) {
        if (!e.ink.empty())
            b->drawn.add(p.ox + e.ink.x0, p.oy + e.ink.y0, p.ox + e.ink.x1, p.oy + e.ink.y1);
    });
}

// The box of glyphs gathered in `b`, laid out to `advance` (capital heights,
// then `spaced` pixels of letter spacing) between `top` and `bottom`, into
// box[4] (left, top, right, bottom).
void finish_box(const box_ink& g, double advance, double spaced, double top, double bottom, int height,
                const text_frame& fr, const font_pen& pen, int* box) {
    // The rasteriser's coverage may reach a sliver past an ink edge that falls
    // on a pixel's border: the ink counts a little wider than it is.
    constexpr double sliver = 1.0 / 32;
    const double h = height;
    const auto grown = [](const text_rect& r, double grow) {
        return text_rect{std::min(r.u0, r.u1) - grow, std::max(r.u0, r.u1) + grow, std::min(r.v0, r.v1) - grow,
                         std::max(r.v0, r.v1) + grow};
    };
    const double reach = height == 0 ? 0 : pen.reach;
    text_rect b = frame_turned_box(fr, grown({0 * h, advance * h + spaced, top * h, bottom * h}, reach));
    const text_rect& ink = g.ink;
    if (ink.u0 <= ink.u1) {
        const text_rect bi = frame_turned_box(fr, grown(ink, reach + sliver));
        b = {std::min(b.u0, bi.u0), std::max(b.u1, bi.u1), std::min(b.v0, bi.v0), std::max(b.v1, bi.v1)};
    }
    i64 l0 = std::min(frame_saturate(std::floor(b.u0)), 0), r0 = frame_saturate(std::max(std::ceil(b.u1) - 1, 0.0));
    i64 t0 = frame_saturate(std::floor(1 + b.v0)), b0 = frame_saturate(std::ceil(1 + b.v1) - 1);
    // Text of no height across the rows (no ink and no advance, turned a
    // quarter; or drawn at height 0) still has the origin's row, as it has
    // the origin's column.
    t0 = std::min(t0, b0);
    const pixel_bounds& drawn = g.drawn;
    if (!drawn.empty()) {
        l0 = std::min(l0, drawn.x0);
        t0 = std::min(t0, drawn.y0);
        r0 = std::max(r0, drawn.x1);
        b0 = std::max(b0, drawn.y1);
    }
    box[0] = frame_saturate(l0);
    box[1] = frame_saturate(t0);
    box[2] = frame_saturate(r0);
    box[3] = frame_saturate(b0);
}

void box_locked(ppmd_font& f, int height, int angle, const char* text, const ppmd_text_style& style, int* box) {
    const text_layout& l = layout_of(f, text, plain_emoji(style));
    const text_frame fr = text_frame_of(height, angle);
    const font_pen pen = pen_of(height, style);
    const double spacing = text_spacing(height, style);
    const bool halo = style.outline != 0 && pen.halo > 0;
    // One walk: the ink from the fonts' metrics, and each glyph's pixels where
    // it lands, as drawn.
    box_ink b;
    walk(f, l, fr, pen, spacing, [&](const glyph_at& at) { add_glyph(f, at, fr, pen, halo, height, spacing, &b); });
    finish_box(b, l.advance, spacing_inside(l.slots, spacing), l.top, l.bottom, height, fr, pen, box);
}

// The boxes at angle 0 of the text's beginnings: one layout and one walk,
// the box of each beginning taken as the walk passes its last glyph; a
// beginning whose layout is not the whole's beginning is measured alone.
void cut_boxes_locked(ppmd_font& f, int height, const char* text, std::span<const std::size_t> ends,
                      const ppmd_text_style& style, int* lefts, int* rights) {
    std::vector<layout_cut> cuts;
    const text_layout l = lay_out_cuts(f, text, plain_emoji(style), ends, &cuts);
    const text_frame fr = text_frame_of(height, 0);
    const font_pen pen = pen_of(height, style);
    const double spacing = text_spacing(height, style);
    const bool halo = style.outline != 0 && pen.halo > 0;
    box_ink b;
    std::size_t next = 0;
    const auto finish_to = [&](std::size_t glyphs) {
        for (; next < cuts.size() && (cuts[next].glyphs <= glyphs || !cuts[next].safe); ++next) {
            const layout_cut& c = cuts[next];
            int box[4] = {0, 0, 0, 0};
            if (!c.safe) {
                if (ends[next] > 0)
                    box_locked(f, height, 0, std::string(text, ends[next]).c_str(), style, box);
            } else if (ends[next] > 0) {
                finish_box(b, c.advance, spacing_inside(c.slots, spacing), c.top, c.bottom, height, fr, pen, box);
            }
            lefts[next] = box[0];
            rights[next] = box[2];
        }
    };
    walk(f, l, fr, pen, spacing, [&](const glyph_at& at) {
        finish_to(static_cast<std::size_t>(at.g - l.glyphs.data()));
        add_glyph(f, at, fr, pen, halo, height, spacing, &b);
    });
    finish_to(l.glyphs.size());
}

// The pixels drawn at angle `angle` with the pen at (0, 0), each (x, y) given
// to add(x, y) or, for a row of them, its two ends (what is linear along a row
// is extreme at its ends). A pixel counts as drawn as the writer draws it:
// half covered, or at all when blending.
template <class Add>
void ink_pixels_locked(ppmd_font& f, int height, int angle, const char* text, const ppmd_text_style& style, Add add) {
    const text_layout& l = layout_of(f, text, plain_emoji(style));
    const text_frame fr = text_frame_of(height, angle);
    const font_pen pen = pen_of(height, style);
    const bool halo = style.outline != 0 && pen.halo > 0;
    const std::uint8_t least = style.antialias ? 1 : 128;
    const bool plain = plain_emoji(style);
    std::vector<stroke_segment> strokes;
    std::vector<cov_span> shape;
    walk(f, l, fr, pen, text_spacing(height, style), [&](const glyph_at& at) {
        if (height == 0 || !at.placed)
            return;
        const glyph_place& p = at.p;
        if (at.g->face < 0) {
            strokes.clear();
            stroke_glyph_lines(at.g->id, fr, p.sx, p.sy, &strokes);
            for (const stroke_segment& s : strokes) {
                add(s.x0, s.y0);
                add(s.x1, s.y1);
            }
            return;
        }
        if (is_colour(f, *at.g)) {
            const int r = colour_halo(pen, halo);
            with_colour(f, at, fr, nullptr, [&](const colour_glyph& e) {
                if (e.rgba.empty()) {  // a large glyph: its bounds stand for it
                    if (!e.ink.empty())
                        for (const i64 cx : {e.ink.x0 - r, e.ink.x1 + r})
                            for (const i64 cy : {e.ink.y0 - r, e.ink.y1 + r})
                                add(p.ox + cx, p.oy + cy);
                    return;
                }
                // Drawn in colour, any alpha shows; as text, as coverage does.
                const std::uint8_t at_least = plain ? least : 1;
                for (int layer = r > 0 ? 1 : 0; layer >= 0; --layer) {
                    shape.clear();
                    colour_coverage(e, layer ? r : 0, &shape);
                    for (const cov_span& sp : shape)
                        if (sp.cov >= (layer ? least : at_least)) {
                            add(p.ox + sp.x, p.oy + sp.y);
                            add(p.ox + sp.x + sp.len - 1, p.oy + sp.y);
                        }
                }
            });
            return;
        }
        each_layer(f, at, fr, pen, halo, [&](int, const cached_glyph& e, double, bool large) {
            if (large) {  // its bounds stand for it
                if (!e.ink.empty()) {
                    add(p.ox + e.ink.x0, p.oy + e.ink.y0);
                    add(p.ox + e.ink.x1, p.oy + e.ink.y0);
                    add(p.ox + e.ink.x0, p.oy + e.ink.y1);
                    add(p.ox + e.ink.x1, p.oy + e.ink.y1);
                }
                return;
            }
            for (const cov_span& sp : e.spans)
                if (sp.cov >= least) {
                    add(p.ox + sp.x, p.oy + sp.y);
                    add(p.ox + sp.x + sp.len - 1, p.oy + sp.y);
                }
        });
    });
}

}  // namespace

void outline_text_draw(const draw_target& t, int x, int y, int height, int angle, const char* text,
                       const ppmd_text_style& style) {
    ppmd_font& f = *const_cast<ppmd_font*>(style.font);
    const std::lock_guard<std::mutex> hold(f.lock);
    draw_locked(f, t, x, y, height, angle, text, style);
}

void outline_text_box(int height, int angle, const char* text, const ppmd_text_style& style, int* left, int* top,
                      int* right, int* bottom) {
    ppmd_font& f = *const_cast<ppmd_font*>(style.font);
    const std::lock_guard<std::mutex> hold(f.lock);
    int box[4];
    box_locked(f, height, angle, text, style, box);
    *left = box[0];
    *top = box[1];
    *right = box[2];
    *bottom = box[3];
}

void outline_text_cut_columns(int height, const char* text, std::span<const std::size_t> ends,
                              const ppmd_text_style& style, int* lefts, int* rights) {
    ppmd_font& f = *const_cast<ppmd_font*>(style.font);
    const std::lock_guard<std::mutex> hold(f.lock);
    cut_boxes_locked(f, height, text, ends, style, lefts, rights);
}

double outline_text_advance(const char* text, const ppmd_text_style& style) {
    ppmd_font& f = *const_cast<ppmd_font*>(style.font);
    const std::lock_guard<std::mutex> hold(f.lock);
    return layout_of(f, text, plain_emoji(style)).advance;
}

bool outline_text_frame_ink(int height, int angle, const char* text, const ppmd_text_style& style, text_rect* ink) {
    ppmd_font& f = *const_cast<ppmd_font*>(style.font);
    const std::lock_guard<std::mutex> hold(f.lock);
    const text_frame turn = text_frame_of(1, angle);
    bool any = false;
    *ink = {INFINITY, -INFINITY, INFINITY, -INFINITY};
    ink_pixels_locked(f, height, angle, text, style, [&](i64 x, i64 y) {
        // A pixel's place across and down the text: the turn undone.
        const double dx = static_cast<double>(x), dy = static_cast<double>(y);
        const double u = dx * turn.c - dy * turn.s, v = dx * turn.s + dy * turn.c;
        *ink = {std::min(ink->u0, u), std::max(ink->u1, u), std::min(ink->v0, v), std::max(ink->v1, v)};
        any = true;
    });
    return any;
}
