// A text's shadow: the text and its halo drawn in white on a black canvas of
// their own, moved by the shadow's offset, so that the canvas's samples are
// the union's coverage; softened by a blur whose kernel ends at its radius;
// then laid over the image as one layer, each pixel blended once.
//
// The canvas covers the text's box (ppmd_text_box_styled holds all its ink)
// moved and grown by the blur, clipped to the image grown by the blur, so the
// cost follows what can show. The pen moves by whole pixels and every pixel
// that can show has coordinates of 0 or more on the canvas and on the image,
// where the text's rounding does not depend on the pen: a hard shadow is the
// text's pixels moved, exactly.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/failure.h"
#include "draw/draw_surface.h"
#include "ppmd.h"

namespace {

using i64 = std::int64_t;

// Beyond this a blur shows nothing more than a tint, and costs a canvas far
// larger than the image.
constexpr int max_blur = 200;

int saturate(i64 v) { return static_cast<int>(std::clamp<i64>(v, INT32_MIN, INT32_MAX)); }

// A symmetric kernel of 2r + 1 taps summing to 1, zero past r: a Gaussian of
// deviation r / 2, cut at r.
std::vector<double> blur_kernel(int r) {
    std::vector<double> k(2 * static_cast<std::size_t>(r) + 1);
    const double sigma = r / 2.0;
    double sum = 0;
    for (int i = -r; i <= r; ++i)
        sum += k[static_cast<std::size_t>(i + r)] = std::exp(-(i * i) / (2 * sigma * sigma));
    for (double& v : k)
        v /= sum;
    return k;
}

// One pass of the kernel along rows (step 1) or columns (step w) of a w by h grid.
void blur_pass(std::vector<double>& grid, int w, int h, const std::vector<double>& k, bool along_rows) {
    const int r = static_cast<int>(k.size() / 2);
    const int n = along_rows ? w : h, lines = along_rows ? h : w;
    const std::size_t step = along_rows ? 1 : static_cast<std::size_t>(w);
    std::vector<double> line(static_cast<std::size_t>(n));
    for (int l = 0; l < lines; ++l) {
        const std::size_t first = along_rows ? static_cast<std::size_t>(l) * w : static_cast<std::size_t>(l);
        for (int i = 0; i < n; ++i)
            line[static_cast<std::size_t>(i)] = grid[first + static_cast<std::size_t>(i) * step];
        for (int i = 0; i < n; ++i) {
            double v = 0;
            for (int j = std::max(0, i - r); j <= std::min(n - 1, i + r); ++j)
                v += line[static_cast<std::size_t>(j)] * k[static_cast<std::size_t>(j - i + r)];
            grid[first + static_cast<std::size_t>(i) * step] = v;
        }
    }
}

void draw_shadow(ppm_image* image, int x, int y, int height, int angle, const char* text,
                 const ppmd_text_style* style, const ppmd_shadow* shadow) {
    if (image == nullptr || shadow == nullptr)
        lumarix_fail("a shadow needs an image and its shadow");
    if (shadow->blur < 0)
        lumarix_fail("a shadow's blur must be 0 or more");
    if (text == nullptr || *text == '\0' || height == 0)
        return;
    ppmd_text_style pen = style != nullptr ? *style : ppmd_text_style_default();
    int left, top, right, bottom;
    pm_status status;
    if (ppmd_try_text_box_styled(height, angle, text, &pen, &left, &top, &right, &bottom, &status) != 0)
        lumarix_fail("%s", status.message);
    const int blur = std::min(shadow->blur, max_blur);
    const i64 ox = i64{x} + shadow->dx, oy = i64{y} + shadow->dy;
    const i64 l = std::max<i64>(ox + left - blur, -blur), t = std::max<i64>(oy + top - blur, -blur);
    const i64 r = std::min<i64>(ox + right + blur, i64{image->cols} - 1 + blur);
    const i64 b = std::min<i64>(oy + bottom + blur, i64{image->rows} - 1 + blur);
    if (l > r || t > b)
        return;
    const int w = static_cast<int>(r - l + 1), h = static_cast<int>(b - t + 1);
    const std::unique_ptr<ppm_image, decltype(&ppm_image_free)> canvas(ppm_try_image_new(w, h, 255, &status),
                                                                       ppm_image_free);
    if (!canvas)
        lumarix_fail("%s", status.message);
    // The union of text and halo at full strength: its samples are the coverage.
    const pixel white{255, 255, 255};
    pen.alpha = {};
    pen.outline_alpha = {};
    pen.outline_colour = white;
    if (ppmd_try_image_text_styled(canvas.get(), saturate(ox - l), saturate(oy - t), height, angle, text, &pen,
                                   nullptr, &white, &status) != 0)
        lumarix_fail("%s", status.message);
    std::vector<double> cover(static_cast<std::size_t>(w) * h);
    for (int cy = 0; cy < h; ++cy)
        for (int cx = 0; cx < w; ++cx)
            cover[static_cast<std::size_t>(cy) * w + cx] = ppm_image_getpixel(canvas.get(), cx, cy).r / 255.0;
    if (blur > 0) {
        const std::vector<double> k = blur_kernel(blur);
        blur_pass(cover, w, h, k, true);
        blur_pass(cover, w, h, k, false);
    }
    const draw_surface surface = surface_of_image(*image);
    for (int cy = 0; cy < h; ++cy) {
        const i64 iy = t + cy;
        if (iy < 0 || iy >= image->rows)
            continue;
        for (int cx = 0; cx < w; ++cx) {
            const i64 ix = l + cx;
            const double c = cover[static_cast<std::size_t>(cy) * w + cx];
            if (ix >= 0 && ix < image->cols && c > 0.0)
                surface_blend(surface, ix, iy, shadow->paint.colour, std::min(c, 1.0), shadow->paint.alpha);
        }
    }
}

}  // namespace

int ppmd_try_image_text_shadow(ppm_image* image, int x, int y, int height, int angle, const char* text,
                               const ppmd_text_style* style, const ppmd_shadow* shadow, pm_status* status) {
    return lumarix_try(status, [&] { draw_shadow(image, x, y, height, angle, text, style, shadow); });
}

void ppmd_image_text_shadow(ppm_image* image, int x, int y, int height, int angle, const char* text,
                            const ppmd_text_style* style, const ppmd_shadow* shadow) {
    lumarix_or_exit([&] { draw_shadow(image, x, y, height, angle, text, style, shadow); });
}
