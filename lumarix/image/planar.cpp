// Frames in their own planes (planar.h): the colour conversions, the layer
// that drawing collects and its one application to the planes.

#include "image/planar.h"

#include <algorithm>
#include <cmath>

#include "image/image_memory.h"

namespace {

// Pixel coordinates split into tile and offset by shifting and masking with these constants: 64
// pixels a side, 4096 a tile.
constexpr int tile_shift = 6;
constexpr int tile_side = 1 << tile_shift;
constexpr std::size_t tile_pixels = std::size_t{tile_side} * tile_side;

// BT.601 luma weights, the matrix an untagged stream is taken to use.
constexpr double kr = 0.299, kb = 0.114, kg = 1.0 - kr - kb;

unsigned char rounded(double v) {
    return static_cast<unsigned char>(std::clamp(std::floor(v + 0.5), 0.0, 255.0));
}

}  // namespace

// How much of the frame shows through each pixel, and what the drawing adds
// (premultiplied), for 64 by 64 pixels.
struct planar_frame::tile {
    // 1 means untouched, and flush relies on exactly 1.0f to skip a pixel; 0 means fully covered.
    float clear[tile_pixels];
    yuv_colour added[tile_pixels];
    // Keeps each tile's index in `touched` at most once.
    bool listed = false;  // in the frame's list of touched tiles
    void reset() {
        listed = false;
        std::fill(std::begin(clear), std::end(clear), 1.0f);
        std::fill(std::begin(added), std::end(added), yuv_colour{});
    }
};

planar_frame::planar_frame() = default;
planar_frame::~planar_frame() = default;

void planar_free(planar_frame* frame) { delete frame; }

// Only an image with null `data` is taken as planar; its `planar` member is returned.
planar_frame* planar_of(const ppm_image& image) {
    return image.data == nullptr ? static_cast<const compact_image&>(image).planar : nullptr;
}

// Each channel is clamped to maxval and normalised to 0..1 before the matrix is applied. For
// example, white in limited range gives Y 16 + 219 = 235 with Cb and Cr at 128, and pure blue in
// full range gives Cb 255.5, which is left for rounded to clamp.
yuv_colour rgb_to_yuv(const pixel& c, pixval maxval, bool full_range) {
    const double m = maxval;
    const double r = std::min<double>(c.r, m) / m, g = std::min<double>(c.g, m) / m, b = std::min<double>(c.b, m) / m;
    const double y = kr * r + kg * g + kb * b;
    const double luma_scale = full_range ? 255.0 : 219.0, chroma_scale = full_range ? 255.0 : 224.0;
    yuv_colour out;
    out.y = static_cast<float>((full_range ? 0.0 : 16.0) + luma_scale * y);
    out.cb = static_cast<float>(128.0 + chroma_scale * (b - y) / (2.0 * (1.0 - kb)));
    out.cr = static_cast<float>(128.0 + chroma_scale * (r - y) / (2.0 * (1.0 - kr)));
    return out;
}

// The inverse of rgb_to_yuv: r and b come from Cr and Cb, then g is solved from the luma equation.
// For example, limited-range Y 235 with Cb and Cr at 128 gives 255, 255, 255.
pixel yuv_to_rgb(int y, int cb, int cr, bool full_range) {
    const double luma_scale = full_range ? 255.0 : 219.0, chroma_scale = full_range ? 255.0 : 224.0;
    const double l = (y - (full_range ? 0.0 : 16.0)) / luma_scale;
    const double u = (cb - 128.0) / chroma_scale, v = (cr - 128.0) / chroma_scale;
    const double r = l + 2.0 * (1.0 - kr) * v;
    const double b = l + 2.0 * (1.0 - kb) * u;
    const double g = (l - kr * r - kb * b) / kg;
    return {rounded(255.0 * r), rounded(255.0 * g), rounded(255.0 * b)};
}

namespace {

// The layer's entries for pixel (x, y), its tile made on first use.
planar_frame::tile& tile_of(planar_frame& f, std::int64_t x, std::int64_t y, std::size_t* at) {
    // Tiles per row, rounded up; 100 columns give 2.
    const std::size_t across = (static_cast<std::size_t>(f.cols) + tile_side - 1) >> tile_shift;
    const std::size_t count = across * ((static_cast<std::size_t>(f.rows) + tile_side - 1) >> tile_shift);
    // Any size change drops every tile and the touched list, because old indices would address the
    // wrong pixels.
    if (f.tiles.size() != count) {  // a first drawing, or a frame of another size in this storage
        f.tiles.clear();
        f.touched.clear();
        f.tiles.resize(count);
    }
    // Tiles are indexed row-major. `at` puts the low 6 bits of y above the low 6 bits of x, so
    // pixel (70, 5) is at entry 5 * 64 + 6 = 326 of tile 1.
    const std::size_t i = (static_cast<std::size_t>(y) >> tile_shift) * across + (static_cast<std::size_t>(x) >> tile_shift);
    std::unique_ptr<planar_frame::tile>& t = f.tiles[i];
    if (!t) {
        t = std::make_unique<planar_frame::tile>();
        t->reset();
    }
    if (!t->listed) {
        t->listed = true;
        f.touched.push_back(i);
    }
    *at = (static_cast<std::size_t>(y) & (tile_side - 1)) << tile_shift | (static_cast<std::size_t>(x) & (tile_side - 1));
    return *t;
}

// The conversion of `c`, made once for a run of the same colour.
const yuv_colour& converted(planar_frame& f, const pixel& c, pixval maxval) {
    // Recomputes only when the colour or maxval differs from the last call, so a run of one colour
    // costs one conversion.
    if (f.last_maxval != maxval || f.last_rgb.r != c.r || f.last_rgb.g != c.g || f.last_rgb.b != c.b) {
        f.last_yuv = rgb_to_yuv(c, maxval, f.full_range);
        f.last_rgb = c;
        f.last_maxval = maxval;
    }
    return f.last_yuv;
}

}  // namespace

void planar_set(planar_frame& f, std::int64_t x, std::int64_t y, const pixel& c, pixval maxval) {
    std::size_t at;
    planar_frame::tile& t = tile_of(f, x, y, &at);
    // A set pixel shows none of the frame; flush takes only the added colour.
    t.clear[at] = 0.0f;
    t.added[at] = converted(f, c, maxval);
}

void planar_blend(planar_frame& f, std::int64_t x, std::int64_t y, const pixel& c, pixval maxval, double k) {
    // A k of zero, below zero or NaN changes nothing; k of 1 or more is the same as a set.
    if (!(k > 0.0))
        return;
    if (k >= 1.0) {
        planar_set(f, x, y, c, maxval);
        return;
    }
    const yuv_colour& v = converted(f, c, maxval);
    std::size_t at;
    planar_frame::tile& t = tile_of(f, x, y, &at);
    // This is over-compositing on the premultiplied layer: the frame's share shrinks by 1 - k and
    // the earlier additions are scaled down with it. For example, two blends at 0.5 leave clear at
    // 0.25.
    const auto kf = static_cast<float>(k), keep = 1.0f - kf;
    t.clear[at] *= keep;
    yuv_colour& a = t.added[at];
    a = {a.y * keep + v.y * kf, a.cb * keep + v.cb * kf, a.cr * keep + v.cr * kf};
}

namespace {

void flush_tile(planar_frame& f, std::size_t index, planar_frame::tile& t) {
    const std::size_t across = (static_cast<std::size_t>(f.cols) + tile_side - 1) >> tile_shift;
    // The tile's origin comes from its index. x1 and y1 are clipped to the frame, so edge tiles
    // cover fewer pixels.
    const std::size_t x0 = index % across * tile_side, y0 = index / across * tile_side;
    const std::size_t x1 = std::min<std::size_t>(x0 + tile_side, static_cast<std::size_t>(f.cols));
    const std::size_t y1 = std::min<std::size_t>(y0 + tile_side, static_cast<std::size_t>(f.rows));
    const auto entry = [&](std::size_t x, std::size_t y) { return (y - y0) * tile_side + (x - x0); };
    unsigned char* luma = f.bytes.data();
    for (std::size_t y = y0; y < y1; ++y)
        for (std::size_t x = x0; x < x1; ++x) {
            const std::size_t e = entry(x, y);
            // Untouched pixels keep their bytes exactly.
            if (t.clear[e] == 1.0f)
                continue;
            unsigned char& s = luma[y * static_cast<std::size_t>(f.cols) + x];
            s = rounded(s * static_cast<double>(t.clear[e]) + t.added[e].y);
        }
    if (f.grey)
        return;
    const std::size_t ccols = f.chroma_cols(), plane = ccols * f.chroma_rows();
    unsigned char* cb = luma + f.luma_bytes();
    unsigned char* cr = cb + plane;
    // With 64-pixel tiles and shifts of 0 or 1, these chroma samples lie wholly inside the tile.
    for (std::size_t cy = y0 >> f.shift_y; cy < (y1 + (1u << f.shift_y) - 1) >> f.shift_y; ++cy)
        for (std::size_t cx = x0 >> f.shift_x; cx < (x1 + (1u << f.shift_x) - 1) >> f.shift_x; ++cx) {
            // The layer averaged over the pixels this sample stands for.
            double clear = 0, add_cb = 0, add_cr = 0;
            int n = 0;
            bool any = false;
            for (std::size_t y = cy << f.shift_y; y < std::min(y1, (cy + 1) << f.shift_y); ++y)
                for (std::size_t x = cx << f.shift_x; x < std::min(x1, (cx + 1) << f.shift_x); ++x) {
                    const std::size_t e = entry(x, y);
                    // A sample none of whose pixels was touched is skipped, keeping its byte
                    // exact.
                    any |= t.clear[e] != 1.0f;
                    clear += t.clear[e];
                    add_cb += t.added[e].cb;
                    add_cr += t.added[e].cr;
                    ++n;
                }
            if (!any)
                continue;
            const std::size_t i = cy * ccols + cx;
            // For 4:2:0 with one of four pixels set and three untouched, the sum of clear is 3,
            // giving (cb * 3 + new Cb) / 4. At the frame's edge, n can be below 4.
            cb[i] = rounded((cb[i] * clear + add_cb) / n);
            cr[i] = rounded((cr[i] * clear + add_cr) / n);
        }
}

}  // namespace

// Tiles stay allocated after reset, for reuse by the next drawing.
void planar_flush(planar_frame& f) {
    for (std::size_t i : f.touched) {
        flush_tile(f, i, *f.tiles[i]);
        f.tiles[i]->reset();
    }
    f.touched.clear();
}

// Resets the touched tiles without writing anything to the planes.
void planar_discard(planar_frame& f) {
    for (std::size_t i : f.touched)
        f.tiles[i]->reset();
    f.touched.clear();
}

// Reads only the planes, so unflushed drawing is not seen. A grey frame uses neutral chroma, 128.
pixel planar_get(const planar_frame& f, std::int64_t x, std::int64_t y) {
    const auto ux = static_cast<std::size_t>(x), uy = static_cast<std::size_t>(y);
    const int l = f.bytes[uy * static_cast<std::size_t>(f.cols) + ux];
    if (f.grey)
        return yuv_to_rgb(l, 128, 128, f.full_range);
    // Each chroma sample covers the pixels that share it after the shifts. Cr starts one chroma
    // plane past Cb.
    const std::size_t i = (uy >> f.shift_y) * f.chroma_cols() + (ux >> f.shift_x);
    const unsigned char* cb = f.bytes.data() + f.luma_bytes();
    return yuv_to_rgb(l, cb[i], cb[f.chroma_cols() * f.chroma_rows() + i], f.full_range);
}
