// Colour glyphs as pixels: the pictures of colour bitmap fonts (CBDT/CBLC as
// Noto Color Emoji has them, sbix), which FreeType decodes into premultiplied
// BGRA bitmaps with FT_LOAD_COLOR, scaled to any size and turned to any angle
// by the text's frame; and the layered glyphs of COLR fonts, which FreeType
// renders (blending their layers) into the same BGRA bitmaps at the size
// asked for, upright, so they take the same path from there. Binds FreeType
// alone.
//
// A bitmap face's glyphs come from its largest strike, whose pixels are 1 /
// ppem em; a layered glyph's picture is made at the glyph's own pixels per em
// (within colour_bitmap_limit / 2), so it is sampled one to one.
// A glyph where it lands is sampled backwards: each image pixel's centre is
// turned back into the glyph's frame (the inverse of text/frame.h's turn, from
// the same origin and quarter-pixel phase the outline glyphs use) and read
// from the bitmap bilinearly, in premultiplied colour so that transparent
// edges do not darken. Below the strike's size the bitmap is first reduced by
// a whole factor, each pixel the mean of a square of the strike's, so that
// every strike pixel counts (an area filter) and the bilinear step never
// skips any. The result is kept straight-alpha, ready for the writer.
//
// The pixels a glyph may set are those whose centre falls within one pixel of
// its bitmap's turned rectangle: a large glyph (past colour_cached_extent) is
// measured by that rectangle and drawn within it, clipped to the image, so the
// box that holds it holds what is drawn.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_COLOR_H
#include FT_OUTLINE_H

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "text/outline/outline.h"

using namespace outline;

namespace {

// A glyph's bitmap from the face's strike, premultiplied RGBA rows top down,
// and where it lies: `left` strike pixels right of the origin, its top row
// `top` above the baseline.
struct strike_bitmap {
    int w = 0, h = 0;
    int left = 0, top = 0;
    std::vector<float> rgba;  // premultiplied, 0 to 1
};

// A glyph's picture: a bitmap face's from its strike; a layered face's
// rendered by FreeType (its layers blended) at `want` pixels per em, within
// the size a picture may have. Its pixels per em in *ppem.
bool load_bitmap(face_info& fi, FT_UInt id, double want, strike_bitmap* out, bool pixels, double* ppem) {
    if (fi.layered) {
        const double p = std::clamp(std::fabs(want), 1.0, colour_bitmap_limit / 2.0);
        if (FT_Set_Char_Size(fi.ft, 0, static_cast<FT_F26Dot6>(std::lround(p * 64)), 72, 72) != 0 ||
            FT_Load_Glyph(fi.ft, id, FT_LOAD_COLOR | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
            FT_Render_Glyph(fi.ft->glyph, FT_RENDER_MODE_NORMAL) != 0)
            return false;
        *ppem = p;
    } else {
        if (!(fi.strike_ppem > 0) || FT_Select_Size(fi.ft, fi.strike) != 0 || FT_Load_Glyph(fi.ft, id, FT_LOAD_COLOR) != 0)
            return false;
        *ppem = fi.strike_ppem;
    }
    const FT_GlyphSlot slot = fi.ft->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP || bm.pixel_mode != FT_PIXEL_MODE_BGRA || bm.width == 0 ||
        bm.rows == 0 || bm.width > colour_bitmap_limit || bm.rows > colour_bitmap_limit ||
        std::abs(slot->bitmap_left) > 16 * colour_bitmap_limit || std::abs(slot->bitmap_top) > 16 * colour_bitmap_limit)
        return false;
    out->w = static_cast<int>(bm.width);
    out->h = static_cast<int>(bm.rows);
    out->left = slot->bitmap_left;
    out->top = slot->bitmap_top;
    if (!pixels)
        return true;
    out->rgba.resize(static_cast<std::size_t>(out->w) * static_cast<std::size_t>(out->h) * 4);
    for (int y = 0; y < out->h; ++y) {
        const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
        float* o = out->rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(out->w) * 4;
        for (int x = 0; x < out->w; ++x) {
            // BGRA, premultiplied: alpha bounds every channel.
            const unsigned a = row[x * 4 + 3];
            o[x * 4 + 0] = std::min<unsigned>(row[x * 4 + 2], a) / 255.0f;
            o[x * 4 + 1] = std::min<unsigned>(row[x * 4 + 1], a) / 255.0f;
            o[x * 4 + 2] = std::min<unsigned>(row[x * 4 + 0], a) / 255.0f;
            o[x * 4 + 3] = a / 255.0f;
        }
    }
    return true;
}

// The bitmap reduced by `m`: each pixel the mean of an m by m square, the
// squares past its edges transparent.
strike_bitmap reduce(const strike_bitmap& b, int m) {
    strike_bitmap r;
    r.w = (b.w + m - 1) / m;
    r.h = (b.h + m - 1) / m;
    r.rgba.assign(static_cast<std::size_t>(r.w) * static_cast<std::size_t>(r.h) * 4, 0.0f);
    const float share = 1.0f / static_cast<float>(m * m);
    for (int y = 0; y < b.h; ++y)
        for (int x = 0; x < b.w; ++x) {
            const float* s = &b.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(b.w) + x) * 4];
            float* d = &r.rgba[(static_cast<std::size_t>(y / m) * static_cast<std::size_t>(r.w) + x / m) * 4];
            for (int c = 0; c < 4; ++c)
                d[c] += s[c] * share;
        }
    return r;
}

// How a glyph's bitmap maps to the image: dest pixels per strike pixel, and
// the bitmap's rectangle in the glyph's frame (pixels, u right, v down).
struct colour_map {
    double sp;
    text_rect rect;
};

colour_map map_of(const face_info& fi, const strike_bitmap& b, double k, double ppem) {
    const double sp = k * fi.upem / ppem;
    return {sp, {b.left * sp, (b.left + b.w) * sp, -b.top * sp, (b.h - b.top) * sp}};
}

// The pixels, from the origin pixel, that a bitmap's rectangle may colour at
// phase (bx, by): within one pixel of its turned box. x1, y1 exclusive.
void candidate_rect(const text_frame& fr, const colour_map& cm, double bx, double by, i64 r[4]) {
    const text_rect t = frame_turned_box(fr, cm.rect);
    r[0] = static_cast<i64>(std::floor(bx + t.u0)) - 1;
    r[1] = static_cast<i64>(std::floor(by + t.v0)) - 1;
    r[2] = static_cast<i64>(std::ceil(bx + t.u1)) + 1;
    r[3] = static_cast<i64>(std::ceil(by + t.v1)) + 1;
}

// Makes the pixels of `clip` (within the candidate rectangle) into `out`.
void sample(const face_info& fi, const strike_bitmap& full, double k, double ppem, const text_frame& fr, double bx,
            double by, const i64 clip[4], colour_glyph* out) {
    const colour_map cm = map_of(fi, full, k, ppem);
    // A negative height mirrors the glyph: its size is the scale's magnitude.
    const double across = std::fabs(cm.sp);
    const int m = across < 1 ? static_cast<int>(std::min(std::floor(1 / across), 4096.0)) : 1;
    strike_bitmap reduced;
    const strike_bitmap& src = m > 1 ? (reduced = reduce(full, m)) : full;
    out->x0 = clip[0];
    out->y0 = clip[1];
    out->w = std::max<i64>(0, clip[2] - clip[0]);
    out->h = std::max<i64>(0, clip[3] - clip[1]);
    out->rgba.assign(static_cast<std::size_t>(out->w * out->h) * 4, 0);
    out->ink = {};
    const auto at = [&](int x, int y, int c) -> float {
        if (x < 0 || y < 0 || x >= src.w || y >= src.h)
            return 0.0f;
        return src.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(src.w) + x) * 4 + c];
    };
    for (i64 r = 0; r < out->h; ++r)
        for (i64 c = 0; c < out->w; ++c) {
            // The pixel's centre turned back into the glyph's frame.
            const double dx = static_cast<double>(clip[0] + c) + 0.5 - bx;
            const double dy = static_cast<double>(clip[1] + r) + 0.5 - by;
            const double u = dx * fr.c - dy * fr.s, v = dx * fr.s + dy * fr.c;
            const double sx = (u / cm.sp - full.left) / m - 0.5, sy = (v / cm.sp + full.top) / m - 0.5;
            if (!(sx > -1 && sy > -1 && sx < src.w && sy < src.h))
                continue;
            const double fx = std::floor(sx), fy = std::floor(sy);
            const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
            const float ax = static_cast<float>(sx - fx), ay = static_cast<float>(sy - fy);
            float px[4];
            for (int ch = 0; ch < 4; ++ch) {
                const float top = at(x0, y0, ch) * (1 - ax) + at(x0 + 1, y0, ch) * ax;
                const float bottom = at(x0, y0 + 1, ch) * (1 - ax) + at(x0 + 1, y0 + 1, ch) * ax;
                px[ch] = top * (1 - ay) + bottom * ay;
            }
            const long a = std::lround(std::clamp(px[3], 0.0f, 1.0f) * 255.0f);
            if (a <= 0)
                continue;
            std::uint8_t* o = &out->rgba[static_cast<std::size_t>(r * out->w + c) * 4];
            for (int ch = 0; ch < 3; ++ch)
                o[ch] = static_cast<std::uint8_t>(std::lround(std::clamp(px[ch] / px[3], 0.0f, 1.0f) * 255.0f));
            o[3] = static_cast<std::uint8_t>(a);
            out->ink.add(clip[0] + c, clip[1] + r, clip[0] + c, clip[1] + r);
        }
}

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

}  // namespace

void outline::colour_face_start(face_info& fi) {
    // The largest strike: smaller sizes are reduced from it by area.
    int best = 0;
    for (int i = 1; i < fi.ft->num_fixed_sizes; ++i)
        if (fi.ft->available_sizes[i].y_ppem > fi.ft->available_sizes[best].y_ppem)
            best = i;
    fi.strike = best;
    fi.strike_ppem = fi.ft->available_sizes[best].y_ppem / 64.0;
}

bool outline::colour_picture(face_info& fi, FT_UInt id) {
    if (fi.colour || !fi.layered)
        return fi.colour;
    auto it = fi.has_layers.find(id);
    if (it == fi.has_layers.end()) {
        FT_LayerIterator layers{};
        FT_UInt layer = 0, colour = 0;
        it = fi.has_layers.emplace(id, FT_Get_Color_Glyph_Layer(fi.ft, id, &layer, &colour, &layers) != 0).first;
    }
    return it->second;
}

bool outline::colour_ink(face_info& fi, FT_UInt id, FT_BBox* b) {
    if (fi.layered) {
        // The union of the layers' outlines, in font units; a hostile table's
        // layers are taken up to a bound.
        FT_LayerIterator layers{};
        FT_UInt layer = 0, colour = 0;
        bool any = false;
        for (int n = 0; n < 4096 && FT_Get_Color_Glyph_Layer(fi.ft, id, &layer, &colour, &layers); ++n) {
            if (FT_Load_Glyph(fi.ft, layer, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
                fi.ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE || fi.ft->glyph->outline.n_points <= 0)
                continue;
            FT_BBox l;
            FT_Outline_Get_BBox(&fi.ft->glyph->outline, &l);
            *b = any ? FT_BBox{std::min(b->xMin, l.xMin), std::min(b->yMin, l.yMin), std::max(b->xMax, l.xMax),
                               std::max(b->yMax, l.yMax)}
                     : l;
            any = true;
        }
        return any;
    }
    strike_bitmap bm;
    double ppem = 0;
    if (!load_bitmap(fi, id, 0, &bm, false, &ppem))
        return false;
    // Strike pixels to font units, widened to whole units.
    const double u = fi.upem / ppem;
    *b = {static_cast<FT_Pos>(std::floor(bm.left * u)), static_cast<FT_Pos>(std::floor((bm.top - bm.h) * u)),
          static_cast<FT_Pos>(std::ceil((bm.left + bm.w) * u)), static_cast<FT_Pos>(std::ceil(bm.top * u))};
    return true;
}

void outline::colour_pixels(ppmd_font& f, const laid_glyph& g, double k, const text_frame& fr, int px, int py,
                            const i64* clip, colour_glyph* out) {
    *out = {};
    face_info& fi = *f.faces[static_cast<std::size_t>(g.face)];
    strike_bitmap bm;
    double ppem = 0;
    if (!load_bitmap(fi, g.id, k * fi.upem, &bm, clip != nullptr, &ppem))
        return;
    const double bx = px / 4.0, by = py / 4.0;
    i64 r[4];
    candidate_rect(fr, map_of(fi, bm, k, ppem), bx, by, r);
    if (!clip) {  // the bounds alone
        out->ink = {r[0], r[1], r[2] - 1, r[3] - 1};
        return;
    }
    const i64 c[4] = {std::max(r[0], clip[0]), std::max(r[1], clip[1]), std::min(r[2], clip[2]),
                      std::min(r[3], clip[3])};
    if (c[0] < c[2] && c[1] < c[3])
        sample(fi, bm, k, ppem, fr, bx, by, c, out);
}

const colour_glyph& outline::colour_entry(ppmd_font& f, const laid_glyph& g, double k, const text_frame& fr,
                                          const glyph_place& p, bool large) {
    const glyph_key key{static_cast<std::uint64_t>(g.face) << 32 | g.id, bits(k), bits(fr.c), bits(fr.s),
                        p.px * 4 + p.py, 0, -1};
    if (auto it = f.colour_glyphs.find(key); it != f.colour_glyphs.end())
        return it->second;
    colour_glyph made;
    if (large) {
        colour_pixels(f, g, k, fr, p.px, p.py, nullptr, &made);
    } else {
        constexpr i64 everything[4] = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
        colour_pixels(f, g, k, fr, p.px, p.py, everything, &made);
    }
    const std::size_t cost = made.rgba.size() + 64;
    if (f.cached_colour_bytes + cost > colour_cache_limit) {
        f.colour_glyphs.clear();
        f.cached_colour_bytes = 0;
    }
    f.cached_colour_bytes += cost;
    return f.colour_glyphs.emplace(key, std::move(made)).first->second;
}

void outline::colour_coverage(const colour_glyph& e, int radius, std::vector<cov_span>* out) {
    if (e.rgba.empty() || e.w <= 0 || e.h <= 0)
        return;
    const i64 r = std::max(radius, 0);
    const i64 w = e.w + 2 * r, h = e.h + 2 * r;
    // The glyph's alpha in a plane with `r` pixels of room on every side,
    // then each pixel the largest alpha within the disc of radius r around
    // it: the disc is rows of half-widths, each row a horizontal maximum
    // grown one pixel at a time from the row's own.
    std::vector<std::uint8_t> dilated(static_cast<std::size_t>(w * h), 0);
    std::vector<std::uint8_t> grown(static_cast<std::size_t>(w)), next(static_cast<std::size_t>(w));
    // half[d]: the disc's half-width d rows from its centre.
    std::vector<i64> half(static_cast<std::size_t>(r + 1));
    for (i64 d = 0, k = r; d <= r; ++d) {
        while (k * k > r * r - d * d)
            --k;
        half[static_cast<std::size_t>(d)] = k;
    }
    for (i64 sy = 0; sy < e.h; ++sy) {
        std::fill(grown.begin(), grown.end(), 0);
        bool any = false;
        for (i64 x = 0; x < e.w; ++x) {
            grown[static_cast<std::size_t>(x + r)] = e.rgba[static_cast<std::size_t>(sy * e.w + x) * 4 + 3];
            any = any || grown[static_cast<std::size_t>(x + r)] != 0;
        }
        if (!any)
            continue;
        // Half-widths from the disc's widest (its centre row) down: grown
        // holds the row's maximum within `k` pixels as k rises.
        for (i64 k = 0, d = r; k <= r; ++k) {
            if (k > 0) {
                for (i64 x = 0; x < w; ++x) {
                    std::uint8_t m = grown[static_cast<std::size_t>(x)];
                    if (x > 0)
                        m = std::max(m, grown[static_cast<std::size_t>(x - 1)]);
                    if (x + 1 < w)
                        m = std::max(m, grown[static_cast<std::size_t>(x + 1)]);
                    next[static_cast<std::size_t>(x)] = m;
                }
                grown.swap(next);
            }
            // Every row d away whose half-width is k takes this maximum.
            for (; d >= 0 && half[static_cast<std::size_t>(d)] == k; --d)
                for (const i64 y : {sy + r - d, sy + r + d}) {
                    std::uint8_t* row = &dilated[static_cast<std::size_t>(y * w)];
                    for (i64 x = 0; x < w; ++x)
                        row[x] = std::max(row[x], grown[static_cast<std::size_t>(x)]);
                }
        }
    }
    for (i64 y = 0; y < h; ++y) {
        const std::uint8_t* row = &dilated[static_cast<std::size_t>(y * w)];
        for (i64 x = 0; x < w;) {
            i64 end = x + 1;
            while (end < w && row[end] == row[x] && end - x < 0xFFFF)
                ++end;
            if (row[x] != 0)
                out->push_back({static_cast<std::int32_t>(e.y0 - r + y), static_cast<std::int32_t>(e.x0 - r + x),
                                static_cast<std::uint16_t>(end - x), row[x]});
            x = end;
        }
    }
}
