// The text writer: the halo under the text, each pixel written once.
//
// Without blended edges a pixel is the text's colour where the text covers it,
// else the halo's where the halo does; at a text alpha below whole the halo
// shows through, so the halo's runs are laid first and the text's over them.
// With blended edges each pixel takes the halo by its coverage, then the text
// by its own; where a layer covers fully at a whole alpha the pixel is simply
// set, and runs of such pixels are written as one span. Every path here gives
// the samples blending pixel by pixel would (blend.cpp keeps the span and the
// pixel forms exact and equal).

#include "text/coverage.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

#include "base/failure.h"

namespace {

using i64 = std::int64_t;

// Columns lo..hi of row y at a colour and alpha, or to the procedure.
void put(const draw_target& t, i64 y, i64 lo, i64 hi, const pixel& colour, const ppm_alpha& alpha) {
    if (t.has_proc())
        draw_run(t, y, lo, hi);
    else
        surface_blend_span(t.surface, y, lo, hi, colour, alpha);
}

// Records a point of a one-pixel line as a fully covered span.
void record_point(pixel**, int, int, pixval, int x, int y, const void* clientdata) {
    auto* out = static_cast<std::vector<coverage_span>*>(const_cast<void*>(clientdata));
    out->push_back({y, x, x, 255, 0});
}

// The pixels lo..hi of `cov` that pass `keep`, as runs handed to `run`.
template <class Keep, class Run>
void runs_of(const std::uint8_t* cov, std::int32_t lo, std::int32_t hi, Keep keep, Run run) {
    for (std::int32_t x = lo; x <= hi;) {
        if (!keep(cov[x])) {
            ++x;
            continue;
        }
        std::int32_t end = x;
        while (end < hi && keep(cov[end + 1]))
            ++end;
        run(x, end);
        x = end + 1;
    }
}

}  // namespace

text_paint text_paint_of(const draw_target& t, const ppmd_text_style* style) {
    const ppmd_text_style st = style ? *style : ppmd_text_style_default();
    const ppm_alpha whole{0, 0};
    if (t.has_proc())
        return {pixel{}, st.outline_colour, whole, st.outline_alpha};
    return {t.colour(), st.outline_colour, st.alpha, st.outline_alpha};
}

void coverage_write_runs(const draw_target& t, const text_paint& p, i64 y, const std::vector<cover_run>& text,
                         const std::vector<cover_run>& halo) {
    if (!t.has_proc() && !alpha_whole(p.alpha)) {
        for (const cover_run& h : halo)
            put(t, y, h.lo, h.hi, p.outline_colour, p.outline_alpha);
        for (const cover_run& r : text)
            put(t, y, r.lo, r.hi, p.colour, p.alpha);
        return;
    }
    for (const cover_run& r : text)
        put(t, y, r.lo, r.hi, p.colour, p.alpha);
    // The halo where the text is not.
    std::size_t j = 0;
    for (const cover_run& h : halo) {
        i64 x = h.lo;
        while (x <= h.hi) {
            while (j < text.size() && text[j].hi < x)
                ++j;
            i64 end = h.hi;
            if (j < text.size() && text[j].lo <= end) {
                if (text[j].lo <= x) {
                    x = text[j].hi + 1;
                    continue;
                }
                end = text[j].lo - 1;
            }
            put(t, y, x, end, p.outline_colour, p.outline_alpha);
            x = end + 1;
        }
    }
}

void coverage_write_blended(const draw_target& t, const text_paint& p, i64 y, i64 lo, i64 hi, const double* text,
                            const double* halo) {
    const bool text_whole = alpha_whole(p.alpha);
    const auto no_halo = [halo](i64 x) { return halo == nullptr || halo[x] <= 0.0; };
    for (i64 x = lo; x <= hi;) {
        const double ct = text[x], ch = halo ? halo[x] : 0.0;
        i64 end = x;
        // A run that one layer alone decides: the text fully covering at a
        // whole alpha (or over no halo), the halo fully covering with no text.
        if (ct >= 1.0 && (text_whole || no_halo(x))) {
            while (end < hi && text[end + 1] >= 1.0 && (text_whole || no_halo(end + 1)))
                ++end;
            surface_blend_span(t.surface, y, x, end, p.colour, p.alpha);
        } else if (ct <= 0.0 && ch >= 1.0) {
            while (end < hi && text[end + 1] <= 0.0 && halo[end + 1] >= 1.0)
                ++end;
            surface_blend_span(t.surface, y, x, end, p.outline_colour, p.outline_alpha);
        } else {
            if (ch > 0.0)
                surface_blend(t.surface, x, y, p.outline_colour, ch, p.outline_alpha);
            if (ct > 0.0)
                surface_blend(t.surface, x, y, p.colour, ct, p.alpha);
        }
        x = end + 1;
    }
}

void coverage_write_image(const draw_target& t, const text_paint& p, bool halo) {
    const i64 last = t.cols() - 1;
    for (i64 y = 0; y < t.rows(); ++y) {
        // Each row blends over its own pixels: the halo under the text, both whole.
        if (halo && !t.has_proc() && !alpha_whole(p.alpha))
            put(t, y, 0, last, p.outline_colour, p.outline_alpha);
        put(t, y, 0, last, p.colour, p.alpha);
    }
}

void coverage_add_line(std::vector<coverage_span>& spans, int cols, int rows, i64 x0, i64 y0, i64 x1, i64 y1) {
    try {
        draw_segment(target_of_rows(nullptr, cols, rows, 0, record_point, &spans), x0, y0, x1, y1);
    } catch (const std::bad_alloc&) {
        lumarix_fail("out of memory drawing text");
    }
}

void coverage_write_spans(const draw_target& t, const text_paint& p, bool blend, std::vector<coverage_span>& spans) {
    if (spans.empty())
        return;
    std::sort(spans.begin(), spans.end(), [](const coverage_span& a, const coverage_span& b) { return a.y < b.y; });
    const bool any_halo = std::any_of(spans.begin(), spans.end(), [](const coverage_span& s) { return s.layer != 0; });
    const std::size_t cols = static_cast<std::size_t>(t.cols());
    std::vector<std::uint8_t> text(cols), ring(any_halo ? cols : 0);
    std::vector<double> text_cov(blend ? cols : 0), ring_cov(blend && any_halo ? cols : 0);
    std::vector<cover_run> text_runs, ring_runs;
    const auto half = [](std::uint8_t c) { return c >= 128; };
    for (std::size_t i = 0; i < spans.size();) {
        const i64 y = spans[i].y;
        std::int32_t lo = INT32_MAX, hi = -1;
        std::size_t j = i;
        for (; j < spans.size() && spans[j].y == y; ++j) {
            const coverage_span& sp = spans[j];
            std::uint8_t* row = sp.layer == 0 ? text.data() : ring.data();
            for (std::int32_t x = sp.x0; x <= sp.x1; ++x)
                row[x] = std::max(row[x], sp.cov);
            lo = std::min(lo, sp.x0);
            hi = std::max(hi, sp.x1);
        }
        if (blend && !t.has_proc()) {
            for (std::int32_t x = lo; x <= hi; ++x) {
                text_cov[x] = text[x] / 255.0;
                if (any_halo)
                    ring_cov[x] = ring[x] / 255.0;
            }
            coverage_write_blended(t, p, y, lo, hi, text_cov.data(), any_halo ? ring_cov.data() : nullptr);
        } else {
            text_runs.clear();
            ring_runs.clear();
            runs_of(text.data(), lo, hi, half, [&](std::int32_t a, std::int32_t b) { text_runs.push_back({a, b}); });
            if (any_halo && !t.has_proc())
                runs_of(ring.data(), lo, hi, half,
                        [&](std::int32_t a, std::int32_t b) { ring_runs.push_back({a, b}); });
            coverage_write_runs(t, p, y, text_runs, ring_runs);
        }
        std::fill(text.begin() + lo, text.begin() + hi + 1, 0);
        if (any_halo)
            std::fill(ring.begin() + lo, ring.begin() + hi + 1, 0);
        i = j;
    }
}

void coverage_write_colour(const draw_target& t, const text_paint& p, const std::vector<colour_span>& spans,
                           const std::vector<std::uint8_t>& rgba) {
    const double maxval = t.surface.maxval;
    const auto sample = [maxval](std::uint8_t v) { return static_cast<pixval>(std::floor(v * maxval / 255.0 + 0.5)); };
    for (const colour_span& sp : spans) {
        const std::uint8_t* px = rgba.data() + sp.at;
        for (std::int32_t x = sp.x0; x <= sp.x1; ++x, px += 4) {
            if (px[3] == 0)
                continue;
            if (t.has_proc()) {
                if (px[3] >= 128)
                    draw_run(t, sp.y, x, x);
                continue;
            }
            const pixel c{sample(px[0]), sample(px[1]), sample(px[2])};
            surface_blend(t.surface, x, sp.y, c, px[3] / 255.0, p.alpha);
        }
    }
}
