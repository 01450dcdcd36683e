// Thick strokes. A stroke of weight w covers the pixels whose centre lies within
// w / 2 of its segment: a capsule, round at both ends, so that strokes meeting at
// any angle join without gaps. All strokes of a text are drawn as one union, row
// by row over the visible rows only. On a row, each capsule covers one run of
// columns (it is convex), found exactly in integers as the centres inside either
// end disc or the band between them; the runs are merged and each pixel is
// written once, so cost follows the visible ink, not the strokes' extent.
//
// Anti-aliasing gives a pixel the coverage clamp(w / 2 + 1/2 - d, 0, 1), d being
// the distance from its centre to the nearest stroke: a union, so overlapping
// strokes do not darken twice. The outline is the same union at weight
// w + 2 * outline, painted under the text. This file decides the runs and the
// coverage of both layers row by row; the text writer (coverage.h) lays them
// into the image, the outline's union under the text's.

#include "text/stroke.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <type_traits>
#include <vector>

#include "base/failure.h"
#include "text/coverage.h"

namespace {

using i64 = std::int64_t;
using i128 = draw_wide;

template <typename I>
I floor_div(I n, I d) {
    I q = n / d;
    if (n % d != 0 && ((n < 0) != (d < 0)))
        --q;
    return q;
}

template <typename I>
I ceil_div(I n, I d) {
    return -floor_div<I>(-n, d);
}

// The largest k with k * k <= n.
template <typename I>
I isqrt(I n) {
    if (n <= 0)
        return 0;
    I k;
    if constexpr (std::is_same_v<I, i64>)
        k = static_cast<I>(std::sqrt(static_cast<double>(n)));
    else
        k = static_cast<I>(std::sqrt(static_cast<long double>(n)));
    while (k * k > n)
        --k;
    while ((k + 1) * (k + 1) <= n)
        ++k;
    return k;
}

// The pens a drawing uses: the text's weight, and for blending the weights whose
// capsules hold the pixels of some coverage (w + 1) and of full coverage (w - 1);
// the same three for the outline.
enum pen_index { text_pen, text_outer, text_inner, halo_pen, halo_outer, halo_inner, pen_count };

constexpr i64 unbounded = i64{1} << 62;

struct prepared {
    i64 ax, ay, bx, by;
    i64 dx, dy;
    i128 l2;             // squared length
    i128 band[pen_count];  // floor(sqrt(w^2 * l2) / 2): the band's half-width times the length
    i64 top, bottom;     // the rows the widest pen reaches
    bool small;          // every quantity of a row fits 64 bits
    line_geom line;      // the one-pixel line, for weight 1
};

// The integers X with lo <= X * c <= hi, as [*xlo, *xhi].
template <typename I>
bool solve(I c, I lo, I hi, I* xlo, I* xhi) {
    if (c == 0) {
        *xlo = -unbounded;
        *xhi = unbounded;
        return lo <= 0 && 0 <= hi;
    }
    if (c > 0) {
        *xlo = ceil_div(lo, c);
        *xhi = floor_div(hi, c);
    } else {
        *xlo = ceil_div(hi, c);
        *xhi = floor_div(lo, c);
    }
    *xlo = std::max<I>(*xlo, -unbounded);
    *xhi = std::min<I>(*xhi, unbounded);
    return *xlo <= *xhi;
}

// The columns of the centres on row y within w / 2 of the segment, as [*lo, *hi]:
// the union of the runs of the two end discs and of the band, one run because
// the capsule is convex.
template <typename I>
bool capsule_run(const prepared& s, i64 w, int pen, i64 y, i64* lo, i64* hi) {
    const I w2 = static_cast<I>(w) * w;
    I rlo = 0, rhi = -1;
    bool any = false;
    auto add = [&](I a, I b) {
        if (a > b)
            return;
        rlo = any ? std::min(rlo, a) : a;
        rhi = any ? std::max(rhi, b) : b;
        any = true;
    };
    // |P - E|^2 <= w^2 / 4  <=>  (x - ex)^2 <= (w^2 - 4h^2) / 4, h = y - ey.
    auto disc = [&](i64 ex, i64 ey) {
        const I h = static_cast<I>(y) - ey;
        const I d = w2 - 4 * h * h;
        if (d >= 0) {
            const I r = isqrt<I>(d) / 2;
            add(ex - r, ex + r);
        }
    };
    disc(s.ax, s.ay);
    disc(s.bx, s.by);
    if (s.l2 != 0) {
        // With X = x - ax: the projection 0 <= X dx + h dy <= l2, and the
        // cross product |X dy - h dx| <= band.
        const I h = static_cast<I>(y) - s.ay, dx = s.dx, dy = s.dy;
        const I l2 = static_cast<I>(s.l2), k = static_cast<I>(s.band[pen]);
        I a0, b0, a1, b1;
        if (solve<I>(dx, -h * dy, l2 - h * dy, &a0, &b0) && solve<I>(dy, h * dx - k, h * dx + k, &a1, &b1))
            add(s.ax + std::max(a0, a1), s.ax + std::min(b0, b1));
    }
    *lo = static_cast<i64>(rlo);
    *hi = static_cast<i64>(rhi);
    return any;
}

using run = cover_run;

// Sorts the runs and joins those that overlap or touch.
void merge(std::vector<run>& runs) {
    if (runs.size() < 2)
        return;
    std::sort(runs.begin(), runs.end(), [](const run& a, const run& b) { return a.lo < b.lo; });
    std::size_t out = 0;
    for (std::size_t i = 1; i < runs.size(); ++i) {
        if (runs[i].lo <= runs[out].hi + 1)
            runs[out].hi = std::max(runs[out].hi, runs[i].hi);
        else
            runs[++out] = runs[i];
    }
    runs.resize(out + 1);
}

// Calls fn(lo, hi) for the parts of `r` that the sorted, disjoint `runs` leave out.
template <typename Fn>
void gaps(const std::vector<run>& runs, run r, Fn fn) {
    auto it = std::lower_bound(runs.begin(), runs.end(), r.lo, [](const run& a, i64 x) { return a.hi < x; });
    i64 x = r.lo;
    for (; it != runs.end() && it->lo <= r.hi && x <= r.hi; ++it) {
        if (it->lo > x)
            fn(x, it->lo - 1);
        x = std::max(x, it->hi + 1);
    }
    if (x <= r.hi)
        fn(x, r.hi);
}

// Distance from the centre (x, y) to the segment, in pixels.
double distance(const prepared& s, i64 x, i64 y) {
    const double px = static_cast<double>(x - s.ax), py = static_cast<double>(y - s.ay);
    const double dx = static_cast<double>(s.dx), dy = static_cast<double>(s.dy);
    const double l2 = static_cast<double>(s.l2);
    const double dot = px * dx + py * dy;
    if (dot <= 0.0)
        return std::sqrt(px * px + py * py);
    if (dot >= l2) {
        const double qx = px - dx, qy = py - dy;
        return std::sqrt(qx * qx + qy * qy);
    }
    return std::fabs(px * dy - py * dx) / std::sqrt(l2);
}

// What one drawing needs from row to row.
struct sweep {
    const draw_target& t;
    i64 pens[pen_count];
    i64 outline;
    text_paint paint;
    std::vector<prepared> segs;
    std::vector<const prepared*> active;
    std::vector<run> text_runs, halo_runs, outer_runs, widest_runs;
    std::vector<double> cov_text, cov_halo;
};

// The run of the segment on row y with pen `pen`, clipped to the image.
bool run_of(const sweep& sw, const prepared& s, int pen, i64 y, run* r) {
    bool any;
    if (pen == text_pen && sw.pens[text_pen] == 1)
        any = line_on_row(s.line, y, &r->lo, &r->hi);
    else if (s.small)
        any = capsule_run<i64>(s, sw.pens[pen], pen, y, &r->lo, &r->hi);
    else
        any = capsule_run<i128>(s, sw.pens[pen], pen, y, &r->lo, &r->hi);
    if (!any)
        return false;
    r->lo = std::max<i64>(r->lo, 0);
    r->hi = std::min<i64>(r->hi, sw.t.cols() - 1);
    return r->lo <= r->hi;
}

// A run that spans the whole row: nothing drawn under it can show.
bool whole(const sweep& sw, const run& r) { return r.lo == 0 && r.hi == sw.t.cols() - 1; }

// Row y without blended edges: the runs of the text and of the halo, for the
// writer to lay the halo under the text. True when one stroke's opaque text
// covers the row, which then ends the visit early.
bool solid_row(sweep& sw, i64 y) {
    sw.text_runs.clear();
    sw.halo_runs.clear();
    // The halo shows through a see-through text, so a covered row is no end.
    const bool see_through = !sw.t.has_proc() && !alpha_whole(sw.paint.alpha);
    bool halo_whole = false;
    run r;
    for (const prepared* s : sw.active) {
        if (run_of(sw, *s, text_pen, y, &r)) {
            if (whole(sw, r) && !see_through) {
                sw.text_runs.assign(1, r);
                sw.halo_runs.clear();
                coverage_write_runs(sw.t, sw.paint, y, sw.text_runs, sw.halo_runs);
                return true;
            }
            sw.text_runs.push_back(r);
        }
        // Once one halo run spans the row, the others add nothing.
        if (sw.outline > 0 && !halo_whole && run_of(sw, *s, halo_pen, y, &r)) {
            if ((halo_whole = whole(sw, r)))
                sw.halo_runs.clear();
            sw.halo_runs.push_back(r);
        }
    }
    merge(sw.text_runs);
    merge(sw.halo_runs);
    coverage_write_runs(sw.t, sw.paint, y, sw.text_runs, sw.halo_runs);
    return false;
}

// One layer's coverage on row y into `cov` (pen, with its outer and inner
// pens): 1 over the union of the inner runs, each pixel once, and the largest
// coverage of any stroke over the rest of the outer runs, so that distances are
// taken only on the fringe. `cov` must be zero where the layer may reach.
void cover(sweep& sw, int pen, i64 y, std::vector<double>& cov, std::vector<run>& inner) {
    inner.clear();
    sw.outer_runs.clear();
    run r;
    for (const prepared* s : sw.active) {
        if (sw.pens[pen + 2] >= 1 && run_of(sw, *s, pen + 2, y, &r))
            inner.push_back(r);
        if (run_of(sw, *s, pen + 1, y, &r))
            sw.outer_runs.push_back(r);
        else
            sw.outer_runs.push_back({1, 0});
    }
    merge(inner);
    const double edge = static_cast<double>(sw.pens[pen]) / 2.0 + 0.5;
    for (std::size_t i = 0; i < sw.active.size(); ++i) {
        const prepared& s = *sw.active[i];
        gaps(inner, sw.outer_runs[i], [&](i64 lo, i64 hi) {
            for (i64 x = lo; x <= hi; ++x) {
                const double c = edge - distance(s, x, y);
                if (c > cov[x])
                    cov[x] = std::min(c, 1.0);
            }
        });
    }
    for (const run& in : inner)
        std::fill(cov.begin() + in.lo, cov.begin() + in.hi + 1, 1.0);
}

// Row y with blended edges, the halo under the text. True when one stroke
// covers the row fully (its pixels within w / 2 - 1/2 of it), which then ends
// the visit early: the row is the text colour throughout.
bool blended_row(sweep& sw, i64 y) {
    run r;
    if (sw.pens[text_inner] >= 1 && alpha_whole(sw.paint.alpha))
        for (const prepared* s : sw.active)
            if (run_of(sw, *s, text_inner, y, &r) && whole(sw, r)) {
                sw.text_runs.assign(1, r);
                sw.halo_runs.clear();
                coverage_write_runs(sw.t, sw.paint, y, sw.text_runs, sw.halo_runs);
                return true;
            }
    // Every pixel of some coverage lies in the widest layer's outer runs.
    const int widest = sw.outline > 0 ? halo_outer : text_outer;
    std::vector<run>& all = sw.widest_runs;
    all.clear();
    for (const prepared* s : sw.active)
        if (run_of(sw, *s, widest, y, &r))
            all.push_back(r);
    merge(all);
    for (const run& h : all) {
        std::fill(sw.cov_text.begin() + h.lo, sw.cov_text.begin() + h.hi + 1, 0.0);
        if (sw.outline > 0)
            std::fill(sw.cov_halo.begin() + h.lo, sw.cov_halo.begin() + h.hi + 1, 0.0);
    }
    cover(sw, text_pen, y, sw.cov_text, sw.text_runs);
    if (sw.outline > 0)
        cover(sw, halo_pen, y, sw.cov_halo, sw.halo_runs);
    for (const run& h : all)
        coverage_write_blended(sw.t, sw.paint, y, h.lo, h.hi, sw.cov_text.data(),
                               sw.outline > 0 ? sw.cov_halo.data() : nullptr);
    return false;
}

// True when the disc of weight `pen` around one end of some segment holds the
// image's four corner pixels, and so every pixel between them (a disc is
// convex): then the whole image is under that pen, whatever else is drawn.
bool covers_image(const stroke_segment* segments, std::size_t count, i64 pen, const draw_target& t) {
    if (pen < 1)
        return false;
    const i128 w2 = static_cast<i128>(pen) * pen;
    // Opposite corners lie within w / 2 of one point only when they are w apart
    // or less: ordinary pens stop here.
    const i128 c = t.cols() - 1, r = t.rows() - 1;
    if (c * c + r * r > w2)
        return false;
    const i64 far = 2 * stroke_weight_limit;  // beyond any pen's reach; keeps the squares exact
    auto holds = [&](i64 x, i64 y) {
        for (const i64 cx : {i64{0}, i64{t.cols()} - 1})
            for (const i64 cy : {i64{0}, i64{t.rows()} - 1}) {
                const i128 dx = static_cast<i128>(x) - cx, dy = static_cast<i128>(y) - cy;
                if (dx > far || dx < -far || dy > far || dy < -far || 4 * (dx * dx + dy * dy) > w2)
                    return false;
            }
        return true;
    };
    for (std::size_t i = 0; i < count; ++i)
        if (holds(segments[i].x0, segments[i].y0) || holds(segments[i].x1, segments[i].y1))
            return true;
    return false;
}

// Fills in a segment's derived quantities; false when no pen reaches the image.
bool prepare(const stroke_segment& g, const i64 (&pens)[pen_count], i64 reach, const draw_target& t,
             prepared* s) {
    s->ax = g.x0;
    s->ay = g.y0;
    s->bx = g.x1;
    s->by = g.y1;
    s->top = std::min(g.y0, g.y1) - reach;
    s->bottom = std::max(g.y0, g.y1) + reach;
    if (s->bottom < 0 || s->top >= t.rows() || std::max(g.x0, g.x1) + reach < 0 ||
        std::min(g.x0, g.x1) - reach >= t.cols())
        return false;
    s->dx = g.x1 - g.x0;
    s->dy = g.y1 - g.y0;
    s->l2 = static_cast<i128>(s->dx) * s->dx + static_cast<i128>(s->dy) * s->dy;
    for (int p = 0; p < pen_count; ++p) {
        const i64 w = std::max<i64>(pens[p], 0);
        if (s->l2 < (i128{1} << 62))
            s->band[p] = isqrt<i128>(static_cast<i128>(w) * w * s->l2) / 2;
        else  // far beyond any image: a last-place error cannot show
            s->band[p] = static_cast<i128>(std::floor(std::sqrt(static_cast<long double>(s->l2)) * w / 2));
    }
    constexpr i64 small_limit = i64{1} << 28;
    auto fits = [&](i64 v) { return v >= -small_limit && v <= small_limit; };
    s->small = fits(g.x0) && fits(g.y0) && fits(g.x1) && fits(g.y1) && reach <= small_limit / 2;
    s->line = line_setup(g.x0, g.y0, g.x1, g.y1);
    return true;
}

}  // namespace

bool stroke_covers_image(const draw_target& t, const stroke_segment* segments, std::size_t count,
                         const stroke_paint& paint) {
    const i64 w = std::clamp<i64>(paint.weight, 1, stroke_weight_limit);
    const bool antialias = !t.has_proc() && paint.antialias;
    return t.cols() > 0 && t.rows() > 0 && covers_image(segments, count, antialias ? w - 1 : w, t);
}

void draw_strokes(const draw_target& t, const stroke_segment* segments, std::size_t count,
                  const stroke_paint& paint) {
    if (count == 0 || t.cols() <= 0 || t.rows() <= 0)
        return;
    const i64 w = std::clamp<i64>(paint.weight, 1, stroke_weight_limit);
    const bool direct = !t.has_proc();
    const i64 outline = direct ? std::clamp<i64>(paint.outline, 0, stroke_weight_limit) : 0;
    const bool antialias = direct && paint.antialias;
    const ppm_alpha whole{0, 0};
    const ppm_alpha alpha = direct ? paint.alpha : whole;
    if (w == 1 && outline == 0 && !antialias && alpha_whole(alpha)) {
        for (std::size_t i = 0; i < count; ++i)
            draw_segment(t, segments[i].x0, segments[i].y0, segments[i].x1, segments[i].y1);
        return;
    }

    const i64 halo = w + 2 * outline;
    sweep sw{t, {w, w + 1, w - 1, halo, halo + 1, halo - 1}, outline,
             {direct ? t.colour() : pixel{}, paint.outline_colour, alpha, paint.outline_alpha},
             {}, {}, {}, {}, {}, {}, {}, {}};
    const i64 widest = (outline > 0 ? halo : w) + (antialias ? 1 : 0);
    const i64 reach = widest / 2;
    // A pen wider than the image from where it stands: the image takes the
    // text colour whole (blended, only where the pen covers fully), at the cost
    // of the image, not of the strokes.
    if (stroke_covers_image(t, segments, count, paint)) {
        coverage_write_image(t, sw.paint, outline > 0);
        return;
    }
    try {
        sw.segs.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            prepared s;
            if (prepare(segments[i], sw.pens, reach, t, &s))
                sw.segs.push_back(s);
        }
        if (sw.segs.empty())
            return;
        std::sort(sw.segs.begin(), sw.segs.end(),
                  [](const prepared& a, const prepared& b) { return a.top < b.top; });
        sw.active.reserve(sw.segs.size());
        if (antialias) {
            sw.cov_text.resize(static_cast<std::size_t>(t.cols()));
            if (outline > 0)
                sw.cov_halo.resize(static_cast<std::size_t>(t.cols()));
        }
        i64 last = 0;
        for (const prepared& s : sw.segs)
            last = std::max(last, s.bottom);
        last = std::min<i64>(last, t.rows() - 1);
        std::size_t next = 0;
        // After a row that one stroke covered, the strokes that ended stay in
        // the list (they draw nothing) until a row visits them all.
        bool covered = false;
        for (i64 y = std::max<i64>(sw.segs.front().top, 0); y <= last; ++y) {
            while (next < sw.segs.size() && sw.segs[next].top <= y)
                sw.active.push_back(&sw.segs[next++]);
            if (!covered)
                std::erase_if(sw.active, [y](const prepared* s) { return s->bottom < y; });
            if (sw.active.empty()) {
                if (next == sw.segs.size())
                    break;
                y = sw.segs[next].top - 1;  // skip the empty rows
                continue;
            }
            covered = antialias ? blended_row(sw, y) : solid_row(sw, y);
        }
    } catch (const std::bad_alloc&) {
        lumarix_fail("out of memory drawing strokes");
    }
}
