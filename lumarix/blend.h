// Internal to the drawing code: a colour laid over a pixel with a coverage (how
// much of the pixel a shape covers) and an alpha (how much of the colour shows),
// bg + (fg - bg) * coverage * alpha rounded half up, at the image's own maxval.
#pragma once

#include <cmath>

#include "ppm.h"

// Whether the alpha shows the whole colour.
inline bool alpha_whole(const ppm_alpha& a) { return a.den == 0 || a.num >= a.den; }

// Whether the alpha shows nothing.
inline bool alpha_none(const ppm_alpha& a) { return !alpha_whole(a) && a.num == 0; }

// The exact blend of one sample at an alpha that is neither whole nor none.
pixval blend_partial(pixval bg, pixval fg, double coverage, const ppm_alpha& a);

// One sample. A whole alpha keeps the opaque blend in double precision (the
// colour itself at full coverage); any other alpha is exact in integers.
inline pixval blend_sample(pixval bg, pixval fg, double coverage, const ppm_alpha& a) {
    if (alpha_whole(a)) {
        if (coverage >= 1.0)
            return fg;
        const double v = static_cast<double>(bg) + (static_cast<double>(fg) - static_cast<double>(bg)) * coverage;
        return static_cast<pixval>(std::floor(v + 0.5));
    }
    return blend_partial(bg, fg, coverage, a);
}

inline pixel blend_pixel(const pixel& bg, const pixel& fg, double coverage, const ppm_alpha& a) {
    return {blend_sample(bg.r, fg.r, coverage, a), blend_sample(bg.g, fg.g, coverage, a),
            blend_sample(bg.b, fg.b, coverage, a)};
}
