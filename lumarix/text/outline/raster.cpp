// Glyphs of outline fonts as pixels: FreeType's outlines, its emboldening and
// stroker, and its anti-aliasing rasteriser, with the cache of what they made.
// Binds FreeType alone.
//
// A glyph's outline is turned in double precision by the text's frame
// (text/frame.h): a point (fu, fv) of the face, in font units with y up, lies
// at u = fu * k along the baseline and v = -fv * k below it (k: pixels per
// font unit), and is turned from the glyph's origin, which is the bottom-left
// corner of a pixel plus a quarter-pixel phase: so the baseline is the bottom
// edge of the origin's row, and a capital `height` pixels tall at angle 0
// covers exactly rows y - height + 1 to y. The pen emboldens the outline by
// weight - 1 pixels; the style's outline is the ring FreeType's stroker makes
// around it, with round joins. The rasteriser turns each into spans of
// coverage.
//
// A glyph's spans are kept per face, glyph, scale, angle, phase and pen, so
// text drawn again costs the copying of its spans alone; the cache is emptied
// past cache_span_limit spans. A glyph too large to keep (past cached_extent
// pixels) keeps only the bounds of its outlines and is drawn in tiles each
// time; one past glyph_extent_limit is beyond FreeType's coordinates and is
// left out. Every tile, the bounds and the kept spans come from one outline
// made at the glyph's phase and moved in whole 26.6 units: one geometry.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <new>
#include <unordered_map>
#include <vector>

#include "text/outline/outline.h"

using namespace outline;

namespace {

// A glyph's ink box in font units (empty for a blank glyph).
const FT_BBox* glyph_ink(face_info& fi, FT_UInt id) {
    auto it = fi.ink.find(id);
    if (it == fi.ink.end()) {
        FT_BBox b{0, 0, -1, -1};
        if (colour_picture(fi, id))
            colour_ink(fi, id, &b);
        else if (FT_Load_Glyph(fi.ft, id, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
            fi.ft->glyph->format == FT_GLYPH_FORMAT_OUTLINE && fi.ft->glyph->outline.n_points > 0)
            FT_Outline_Get_BBox(&fi.ft->glyph->outline, &b);
        it = fi.ink.emplace(id, b).first;
    }
    return it->second.xMax >= it->second.xMin ? &it->second : nullptr;
}

// Spans of FreeType's rasteriser, rows turned to y down.
struct span_sink {
    std::vector<cov_span>* out;
    bool failed = false;
};

void collect_spans(int y, int count, const FT_Span* spans, void* user) {
    span_sink* sink = static_cast<span_sink*>(user);
    try {
        // The rasteriser may hand over spans of no pixels: they draw nothing.
        for (int i = 0; i < count; ++i)
            if (spans[i].coverage > 0 && spans[i].len > 0)
                sink->out->push_back({-y - 1, spans[i].x, spans[i].len, spans[i].coverage});
    } catch (const std::bad_alloc&) {
        sink->failed = true;
    }
}

struct outline_holder {
    FT_Library lib;
    FT_Outline o{};
    bool made = false;
    ~outline_holder() {
        if (made)
            FT_Outline_Done(lib, &o);
    }
};

// Renders an outline (26.6, y up) into spans, within `clip` (FreeType's
// pixels, y up) when given.
void render(FT_Library lib, FT_Outline* o, const FT_BBox* clip, std::vector<cov_span>* out) {
    span_sink sink{out};
    FT_Raster_Params params{};
    params.source = o;
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT;
    params.gray_spans = collect_spans;
    params.user = &sink;
    if (clip) {
        params.flags |= FT_RASTER_FLAG_CLIP;
        params.clip_box = *clip;
    }
    FT_Outline_Render(lib, o, &params);
    if (sink.failed)
        throw std::bad_alloc();
}

// A glyph's outline scaled and turned, its origin at (bx, by) pixels from the
// pixel frame's origin (y down), emboldened by the pen, in FreeType's 26.6
// pixels (y up); with `halo`, also the ring that stroking it gives. False when
// the glyph has no outline.
struct glyph_outlines {
    outline_holder shape, ring;
};

bool make_outlines(ppmd_font& f, const laid_glyph& g, double k, const text_frame& fr, double bx, double by,
                   const font_pen& pen, bool halo, glyph_outlines* out) {
    face_info& fi = *f.faces[static_cast<std::size_t>(g.face)];
    if (FT_Load_Glyph(fi.ft, g.id, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
        fi.ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;
    const FT_Outline& src = fi.ft->glyph->outline;
    if (src.n_points <= 0 || src.n_contours <= 0)
        return false;
    outline_holder& h = out->shape;
    if (FT_Outline_New(f.lib, static_cast<FT_UInt>(src.n_points), src.n_contours, &h.o) != 0)
        throw std::bad_alloc();
    h.made = true;
    FT_Outline_Copy(&src, &h.o);
    for (int i = 0; i < h.o.n_points; ++i) {
        const double u = h.o.points[i].x * k, v = -h.o.points[i].y * k;
        const text_point q = frame_turn_from(fr, bx, by, u, v);
        h.o.points[i].x = static_cast<FT_Pos>(std::lround(q.x * 64));
        h.o.points[i].y = static_cast<FT_Pos>(std::lround(-q.y * 64));
    }
    if (pen.bold > 0)
        FT_Outline_Embolden(&h.o, static_cast<FT_Pos>(std::lround(pen.bold * 64)));
    if (!halo)
        return true;
    FT_Stroker st = nullptr;
    if (FT_Stroker_New(f.lib, &st) != 0)
        throw std::bad_alloc();
    outline_holder& ring = out->ring;
    FT_Stroker_Set(st, static_cast<FT_Fixed>(std::lround(pen.halo * 64)), FT_STROKER_LINECAP_ROUND,
                   FT_STROKER_LINEJOIN_ROUND, 0);
    FT_UInt points = 0, contours = 0;
    if (FT_Stroker_ParseOutline(st, &h.o, 0) == 0 && FT_Stroker_GetCounts(st, &points, &contours) == 0 &&
        points > 0 && FT_Outline_New(f.lib, points, static_cast<FT_Int>(contours), &ring.o) == 0) {
        ring.made = true;
        ring.o.n_points = 0;
        ring.o.n_contours = 0;
        FT_Stroker_Export(st, &ring.o);
    }
    FT_Stroker_Done(st);
    return true;
}

// The pixels a glyph too large to keep may cover, from its outlines' bounding
// boxes: the rasteriser's coverage stays within them, but for its rounding,
// which a sliver covers.
pixel_bounds outline_pixels(ppmd_font& f, const laid_glyph& g, double k, const text_frame& fr, int px, int py,
                            const font_pen& pen, bool halo) {
    pixel_bounds out;
    glyph_outlines o{{f.lib}, {f.lib}};
    if (!make_outlines(f, g, k, fr, px / 4.0, py / 4.0, pen, halo, &o))
        return out;
    constexpr double sliver = 1.0 / 32;
    for (outline_holder* h : {&o.ring, &o.shape}) {
        if (!h->made || h->o.n_points <= 0)
            continue;
        FT_BBox b;
        if (FT_Outline_Get_BBox(&h->o, &b) != 0)
            FT_Outline_Get_CBox(&h->o, &b);
        // 26.6 and y up, to pixels and y down.
        out.add(static_cast<i64>(std::floor(b.xMin / 64.0 - sliver)),
                static_cast<i64>(std::floor(-b.yMax / 64.0 - sliver)),
                static_cast<i64>(std::ceil(b.xMax / 64.0 + sliver)) - 1,
                static_cast<i64>(std::ceil(-b.yMin / 64.0 + sliver)) - 1);
    }
    return out;
}

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

}  // namespace

bool outline::ink_rect(ppmd_font& f, const laid_glyph& g, text_rect* r) {
    if (g.face < 0) {
        const stroke_glyph_extent e = stroke_glyph_measure(g.id);
        *r = {e.u0, e.u1, e.v0, e.v1};
        return e.ink;
    }
    const FT_BBox* b = glyph_ink(*f.faces[static_cast<std::size_t>(g.face)], g.id);
    if (!b)
        return false;
    const double k = unit_scale(f, g.face);
    *r = {b->xMin * k, b->xMax * k, -b->yMax * k, -b->yMin * k};
    return true;
}

font_pen outline::pen_of(int height, const ppmd_text_style& style) {
    i64 weight = 0, outline = 0;
    text_pen_widths(height, &style, &weight, &outline);
    font_pen p{style.weight > 1 ? static_cast<double>(style.weight - 1) : 0.0, static_cast<double>(outline), 0};
    p.bold = std::min(p.bold, 4096.0);
    p.halo = std::min(p.halo, 4096.0);
    p.reach = p.bold + p.halo;
    return p;
}

void outline::glyph_spans(ppmd_font& f, const laid_glyph& g, double k, const text_frame& fr, int px, int py, i64 dx, i64 dy,
                 const font_pen& pen, bool halo, const i64* clip, std::vector<cov_span>* out) {
    glyph_outlines o{{f.lib}, {f.lib}};
    if (!make_outlines(f, g, k, fr, px / 4.0, py / 4.0, pen, halo, &o))
        return;
    FT_BBox box, *cb = nullptr;
    if (clip) {
        box = {static_cast<FT_Pos>(clip[0]), static_cast<FT_Pos>(-clip[3]), static_cast<FT_Pos>(clip[2]),
               static_cast<FT_Pos>(-clip[1])};
        cb = &box;
    }
    for (outline_holder* h : {&o.ring, &o.shape})
        if (h->made) {
            if (dx != 0 || dy != 0)
                FT_Outline_Translate(&h->o, static_cast<FT_Pos>(dx * 64), static_cast<FT_Pos>(-dy * 64));
            render(f.lib, &h->o, cb, out);
        }
}

const cached_glyph& outline::glyph_entry(ppmd_font& f, const laid_glyph& g, double k, const text_frame& fr,
                                         const glyph_place& p, const font_pen& pen, int layer, bool large) {
    const glyph_key key{static_cast<std::uint64_t>(g.face) << 32 | g.id, bits(k), bits(fr.c), bits(fr.s),
                        p.px * 4 + p.py, static_cast<std::int32_t>(pen.bold * 64),
                        layer ? static_cast<std::int32_t>(pen.halo * 64) : -1};
    if (auto it = f.glyphs.find(key); it != f.glyphs.end())
        return it->second;
    cached_glyph made;
    if (large) {
        made.ink = outline_pixels(f, g, k, fr, p.px, p.py, pen, layer == 1);
    } else {
        glyph_spans(f, g, k, fr, p.px, p.py, 0, 0, pen, layer == 1, nullptr, &made.spans);
        for (const cov_span& sp : made.spans)
            made.ink.add(sp.x, sp.y, i64{sp.x} + sp.len - 1, sp.y);
    }
    const std::size_t cost = made.spans.size() + 1;
    if (f.cached_spans + cost > cache_span_limit) {
        f.glyphs.clear();
        f.cached_spans = 0;
    }
    f.cached_spans += cost;
    return f.glyphs.emplace(key, std::move(made)).first->second;
}
