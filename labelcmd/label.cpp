// One label: a filled box turned with the text (unless the background is
// transparent), the text over it, then the pen moved one line on.
//
// The geometry is exact double arithmetic in a fixed grouping, rounded with
// rnd(v) = trunc(v + 0.5): labels must land on the same pixels everywhere.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

#include "ppmd.h"
#include "run.h"

namespace {

using std::numbers::pi;  // 3.141592653589793, the double nearest to pi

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

// A pen coordinate moved by `step`, held at the ends of the 32-bit range.
int moved(int coordinate, std::int64_t step) {
    return static_cast<int>(std::clamp<std::int64_t>(coordinate + step, INT_MIN, INT_MAX));
}

// The library's pen for the current settings.
ppmd_text_style text_style() {
    const settings& s = label_settings;
    ppmd_text_style style = ppmd_text_style_default();
    style.weight = s.weight;
    style.outline = s.outlined ? -1 : 0;  // automatic width
    style.outline_colour = s.outline_colour;
    style.antialias = s.antialias ? 1 : 0;
    return style;
}

void draw_box(const char* text, const ppmd_text_style& style) {
    const settings& s = label_settings;
    int left, top, right, bottom;
    ppmd_text_box_styled(s.size, 0, text, &style, &left, &top, &right, &bottom);
    // The pen's reach past the one-pixel strokes widens the box on both sides.
    ppmd_text_style hairline = ppmd_text_style_default();
    hairline.weight = 1;
    int hair_left, unused_top, unused_right, unused_bottom;
    ppmd_text_box_styled(s.size, 0, text, &hairline, &hair_left, &unused_top, &unused_right,
                         &unused_bottom);
    std::int64_t reach = static_cast<std::int64_t>(hair_left) - left;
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
    const double L = left, B = bottom;
    // The right edge alone (the box starts at the origin), plus the reach on the left.
    const double W = static_cast<double>(right + reach);
    const double H = static_cast<double>(static_cast<std::int64_t>(bottom) - top);

    const double theta = s.angle * pi / 180.0;
    const double sn = std::sin(theta);
    const double cs = std::cos(theta);

    const int x1 = rnd((L * cs + s.x) + B * sn);
    const int y1 = rnd((B * cs + s.y) - L * sn);
    const int x2 = rnd(x1 - sn * H);
    const int y2 = rnd(y1 - cs * H);
    const int x3 = rnd((cs * W + x1) - sn * H);
    const int y3 = rnd(y1 - (cs * H + sn * W));
    const int x4 = rnd(cs * W + x1);
    const int y4 = rnd(y1 - sn * W);

    const image_data& im = image;
    // Released however the drawing ends, a failure handler that throws included.
    const std::unique_ptr<ppmd_fill_object, decltype(&ppmd_fill_destroy)> guard(ppmd_fill_init(),
                                                                                ppmd_fill_destroy);
    ppmd_fill_object* fill = guard.get();
    ppmd_image_line(im.samples, x1, y1, x2, y2, ppmd_image_fill_drawproc, fill);
    ppmd_image_line(im.samples, x2, y2, x3, y3, ppmd_image_fill_drawproc, fill);
    ppmd_image_line(im.samples, x3, y3, x4, y4, ppmd_image_fill_drawproc, fill);
    ppmd_image_line(im.samples, x4, y4, x1, y1, ppmd_image_fill_drawproc, fill);
    ppmd_image_fill(im.samples, fill, nullptr, &s.background);
}

}  // namespace

void draw_label(const char* text) {
    settings& s = label_settings;
    const ppmd_text_style style = text_style();
    if (!s.transparent && text[0] != '\0')
        draw_box(text, style);

    ppmd_image_text_styled(image.samples, s.x, s.y, s.size, s.angle, text, &style, nullptr, &s.colour);

    // One line on, along the text's downward direction.
    const double phi = static_cast<double>(static_cast<std::int64_t>(s.angle) + 270) * pi / 180.0;
    s.x = moved(s.x, rnd(std::cos(phi) * s.size * 1.75));
    s.y = moved(s.y, -std::int64_t{rnd(std::sin(phi) * s.size * 1.75)});
}
