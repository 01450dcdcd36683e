// Internal to the drawing code: thick strokes with a round pen, their outline
// and their anti-aliased edges, drawn as one union for a whole text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "draw/draw_core.h"

// One stroke between integer points; equal ends make a dot.
struct stroke_segment {
    std::int64_t x0, y0, x1, y1;
};

// How the union of the strokes is painted.
struct stroke_paint {
    std::int64_t weight;   // >= 1: the pixels whose centre lies within weight / 2 of a stroke
    std::int64_t outline;  // >= 0: a halo in outline_colour this much wider on each side
    pixel outline_colour;
    bool antialias;        // edge pixels blended by coverage (only without a procedure)
    ppm_alpha alpha{};          // how much of the text's colour shows (only without a procedure)
    ppm_alpha outline_alpha{};  // and of the outline's
};

// The largest weight and outline a stroke takes; larger ones are clamped, so
// that every product below stays exact.
constexpr std::int64_t stroke_weight_limit = std::int64_t{1} << 30;

// Draws the union of the strokes: each pixel of it is written (or handed to the
// target's procedure) once, the outline's union under the text's. With a procedure, the points of the strokes at
// `weight` go to it and the outline and blending, which need colours, are left
// out. Weight 1 without outline, blending or alpha is the one-pixel line of
// draw_segment, pixel for pixel. Cost follows the visible rows and spans.
void draw_strokes(const draw_target& t, const stroke_segment* segments, std::size_t count,
                  const stroke_paint& paint);

// True when the strokes at `paint` cover every pixel of the image with the text
// colour (fully, when blended): then nothing else drawn with them shows, and
// draw_strokes paints the image whole.
bool stroke_covers_image(const draw_target& t, const stroke_segment* segments, std::size_t count,
                         const stroke_paint& paint);
