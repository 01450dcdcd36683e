// Internal to the drawing code: the one place where drawing meets pixels.
//
// The geometry (lines, fill, strokes, text) decides which pixels to touch and
// with what coverage; it reaches them only through the few operations here: set
// a pixel, fill a run of one row, read a pixel, blend a pixel towards a colour.
// A surface is either the rows of `pixel` the classic calls take, or a compact
// image whose rows hold samples as the binary PPM format stores them (one byte
// each up to maxval 255, else two, big-endian). Each form is a small sink of a
// few lines (rows_sink, compact_sink), picked once per operation, so that the
// loop over a run is the sink's own. Both forms get the same samples from the
// same drawing; the compact form records the box of what it writes when the
// image tracks its changes (so that a writer can keep the rest as coded), and
// stores a sample above maxval as maxval, as
// writing the row form would. A frame kept in its video planes is a third
// form (planar_sink): it collects what is drawn as a layer (image/planar.h),
// and blending is handed to it whole rather than read, mixed and set.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "image/image_memory.h"
#include "image/planar.h"
#include "image/raster.h"
#include "ppm.h"

struct draw_surface {
    pixel** pixels = nullptr;       // the row form; null for the compact form
    unsigned char* bytes = nullptr;  // compact: row y starts at bytes + y * stride
    std::size_t stride = 0;
    int sample_bytes = 1;  // compact: 1 or 2
    planar_frame* planar = nullptr;  // the planar form: bytes is then null
    int cols = 0, rows = 0;
    pixval maxval = 0;
    changed_box* changed = nullptr;  // compact: where writes are recorded, when tracked
};

inline draw_surface surface_of_rows(pixel** pixels, int cols, int rows, pixval maxval) {
    draw_surface s;
    s.pixels = pixels;
    s.cols = cols;
    s.rows = rows;
    s.maxval = maxval;
    return s;
}

inline draw_surface surface_of_image(const ppm_image& image) {
    draw_surface s;
    s.bytes = image.data;
    s.stride = image.stride;
    s.sample_bytes = image.sample_bytes;
    s.planar = planar_of(image);
    s.cols = image.cols;
    s.rows = image.rows;
    s.maxval = image.maxval;
    s.changed = changes_of(image);
    return s;
}

// The first byte of pixel (x, y) of a compact surface.
inline unsigned char* surface_at(const draw_surface& s, std::int64_t x, std::int64_t y) {
    return s.bytes + static_cast<std::size_t>(y) * s.stride + static_cast<std::size_t>(x) * 3 * s.sample_bytes;
}

// The two sinks, one for each form: reading, setting and filling a run of
// pixels, all inside the image. The operations below pick the sink once per
// call, so that a run's loop is the sink's own.
struct rows_sink {
    pixel** rows;
    pixel get(std::int64_t x, std::int64_t y) const { return rows[y][x]; }
    void set(std::int64_t x, std::int64_t y, const pixel& c) const { rows[y][x] = c; }
    void span(std::int64_t y, std::int64_t lo, std::int64_t hi, const pixel& c) const {
        std::fill(rows[y] + lo, rows[y] + hi + 1, c);
    }
};

struct compact_sink {
    const draw_surface& s;
    pixel get(std::int64_t x, std::int64_t y) const { return load_pixel(surface_at(s, x, y), s.sample_bytes); }
    void set(std::int64_t x, std::int64_t y, const pixel& c) const {
        if (s.changed)
            s.changed->add(y, x, x);
        store_pixel(surface_at(s, x, y), c, s.maxval, s.sample_bytes);
    }
    // The colour's bytes written once, then doubled from what is written.
    void span(std::int64_t y, std::int64_t lo, std::int64_t hi, const pixel& c) const {
        if (s.changed)
            s.changed->add(y, lo, hi);
        unsigned char* start = surface_at(s, lo, y);
        const std::size_t total = static_cast<std::size_t>(hi - lo + 1) * 3 * s.sample_bytes;
        store_pixel(start, c, s.maxval, s.sample_bytes);
        std::size_t done = 3 * static_cast<std::size_t>(s.sample_bytes);
        while (done < total) {
            const std::size_t n = std::min(done, total - done);
            std::memcpy(start + done, start, n);
            done += n;
        }
    }
};

struct planar_sink {
    const draw_surface& s;
    pixel get(std::int64_t x, std::int64_t y) const { return planar_get(*s.planar, x, y); }
    void set(std::int64_t x, std::int64_t y, const pixel& c) const { planar_set(*s.planar, x, y, c, s.maxval); }
    void span(std::int64_t y, std::int64_t lo, std::int64_t hi, const pixel& c) const {
        for (std::int64_t x = lo; x <= hi; ++x)
            planar_set(*s.planar, x, y, c, s.maxval);
    }
};

// Runs `work` with the surface's sink.
template <class Work>
inline decltype(auto) with_sink(const draw_surface& s, Work&& work) {
    if (s.pixels)
        return work(rows_sink{s.pixels});
    if (s.planar)
        return work(planar_sink{s});
    return work(compact_sink{s});
}

// Pixel (x, y), which must lie inside the surface.
inline pixel surface_get(const draw_surface& s, std::int64_t x, std::int64_t y) {
    return with_sink(s, [&](const auto& sink) { return sink.get(x, y); });
}

// Sets pixel (x, y), which must lie inside the surface.
inline void surface_set(const draw_surface& s, std::int64_t x, std::int64_t y, const pixel& c) {
    with_sink(s, [&](const auto& sink) { sink.set(x, y, c); });
}

// Sets columns lo..hi of row y, all inside the surface, to one colour.
inline void surface_span(const draw_surface& s, std::int64_t y, std::int64_t lo, std::int64_t hi, const pixel& c) {
    if (lo <= hi)
        with_sink(s, [&](const auto& sink) { sink.span(y, lo, hi, c); });
}

// Whether an alpha shows the whole colour.
inline bool alpha_whole(const ppm_alpha& a) { return a.den == 0 || a.num >= a.den; }

// The exact blend of one sample, and of a pixel, at an alpha below whole (blend.cpp).
pixval blend_partial(pixval bg, pixval fg, double coverage, const ppm_alpha& a);
pixel blend_partial(const pixel& bg, const pixel& fg, double coverage, const ppm_alpha& a);

// bg + (fg - bg) * c * alpha, rounded half up; it stays between the two. At a
// whole alpha in double precision (fg itself at full coverage), below it exact.
inline pixval blend_sample(pixval bg, pixval fg, double c, const ppm_alpha& alpha = {}) {
    if (!alpha_whole(alpha))
        return blend_partial(bg, fg, c, alpha);
    if (c >= 1.0)
        return fg;
    const double v = static_cast<double>(bg) + (static_cast<double>(fg) - static_cast<double>(bg)) * c;
    return static_cast<pixval>(std::floor(v + 0.5));
}

inline pixel blend_pixel(const pixel& bg, const pixel& fg, double c, const ppm_alpha& alpha = {}) {
    if (!alpha_whole(alpha))
        return blend_partial(bg, fg, c, alpha);
    return {blend_sample(bg.r, fg.r, c, alpha), blend_sample(bg.g, fg.g, c, alpha),
            blend_sample(bg.b, fg.b, c, alpha)};
}

// Lays `c` at `alpha` over columns lo..hi of row y, all inside the surface,
// each pixel once (blend.cpp).
void surface_blend_span(const draw_surface& s, std::int64_t y, std::int64_t lo, std::int64_t hi, const pixel& c,
                        const ppm_alpha& alpha);

// Moves pixel (x, y), inside the surface, towards `c` by `coverage` (0 to 1)
// times `alpha`.
inline void surface_blend(const draw_surface& s, std::int64_t x, std::int64_t y, const pixel& c, double coverage,
                          const ppm_alpha& alpha = {}) {
    if (s.planar) {
        planar_blend(*s.planar, x, y, c, s.maxval, alpha_whole(alpha) ? coverage : coverage * alpha.num / alpha.den);
        return;
    }
    with_sink(s, [&](const auto& sink) { sink.set(x, y, blend_pixel(sink.get(x, y), c, coverage, alpha)); });
}
