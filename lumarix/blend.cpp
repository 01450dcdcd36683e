// Blending a colour over a pixel. With an alpha below whole the result is exact:
// the coverage, a double, is m / 2^e exactly, the alpha num / den, and
//   bg + floor((fg - bg) * m * num / (den * 2^e) + 1/2)
// is formed in 128-bit integers. A coverage below 2^-40 moves no sample of a
// 32-bit range by half a step, so it leaves the pixel as it is, which bounds e.

#include <cmath>
#include <cstdint>

#include "draw_surface.h"
#include "ppmd.h"

namespace {

__extension__ typedef __int128 i128;

i128 floor_div(i128 n, i128 d) {  // d > 0
    i128 q = n / d;
    if (n % d != 0 && n < 0)
        --q;
    return q;
}

}  // namespace

pixval blend_partial(pixval bg, pixval fg, double coverage, const ppm_alpha& a) {
    if (a.num == 0 || !(coverage > 0x1p-40))
        return bg;
    std::int64_t m = 1;
    int e = 0;
    if (coverage < 1.0) {
        int exponent;
        const double f = std::frexp(coverage, &exponent);  // coverage = f * 2^exponent
        m = static_cast<std::int64_t>(std::ldexp(f, 53));
        e = 53 - exponent;
    }
    const i128 d = static_cast<i128>(fg) - bg;
    const i128 den = static_cast<i128>(a.den) << e;
    return static_cast<pixval>(bg + floor_div(2 * d * m * a.num + den, 2 * den));
}

pixel ppmd_blend(pixel bg, pixel fg, double coverage, ppm_alpha alpha) {
    if (!(coverage > 0.0))
        return bg;
    return blend_pixel(bg, fg, coverage > 1.0 ? 1.0 : coverage, alpha);
}

void ppmd_blend_drawproc(pixel** pixels, int, int, pixval, int x, int y, const void* clientdata) {
    const ppmd_paint* paint = static_cast<const ppmd_paint*>(clientdata);
    pixels[y][x] = blend_pixel(pixels[y][x], paint->colour, 1.0, paint->alpha);
}
