// Internal to the text code: the one writer of text into an image, used by
// both engines. A text is two layers, its strokes or glyphs and the halo (the
// style's outline) under them; the engines decide which pixels each layer
// covers and how much, row by row, and hand the rows here:
//   - without blended edges, as runs of pixels the layer covers;
//   - with blended edges, as each pixel's coverage from 0 to 1.
// The writer lays the halo under the text and touches each pixel once (at an
// alpha below whole, once per layer, the halo first). With a procedure the
// text's runs go to it and the halo and blending, which need colours, are
// left out. An engine whose glyphs come in any order (the outline fonts')
// gathers their spans first (coverage_spans) and has them merged per row: the
// larger coverage wins where glyphs overlap, so joins do not darken. Colour
// glyphs (emoji) are a third layer on top, each pixel in its own colour and
// alpha (coverage_write_colour), written after the other two.
#pragma once

#include <cstdint>
#include <vector>

#include "draw/draw_core.h"
#include "ppmd.h"

// The colours of one text and how much of each shows.
struct text_paint {
    pixel colour;  // the text's (unused with a procedure)
    pixel outline_colour;
    ppm_alpha alpha, outline_alpha;
};

// The paint of `style` (null: the defaults) drawn into `t`.
text_paint text_paint_of(const draw_target& t, const ppmd_text_style* style);

// Columns lo..hi of one row, inclusive.
struct cover_run {
    std::int64_t lo, hi;
};

// Row y without blended edges: the text's and the halo's runs, each list
// sorted, disjoint and inside the image.
void coverage_write_runs(const draw_target& t, const text_paint& p, std::int64_t y,
                         const std::vector<cover_run>& text, const std::vector<cover_run>& halo);

// Row y with blended edges: the coverage of the text and of the halo (null:
// no halo) of columns lo..hi, both arrays indexed by column.
void coverage_write_blended(const draw_target& t, const text_paint& p, std::int64_t y, std::int64_t lo,
                            std::int64_t hi, const double* text, const double* halo);

// The whole image under the text (a pen wider than the image): the halo and
// the text over every pixel.
void coverage_write_image(const draw_target& t, const text_paint& p, bool halo);

// A run of one layer's coverage in the image, for gathering.
struct coverage_span {
    std::int64_t y;
    std::int32_t x0, x1;  // inclusive, inside the image
    std::uint8_t cov;     // 1 to 255
    std::uint8_t layer;   // 0: the text, 1: the halo
};

// Adds the pixels of the one-pixel line from (x0, y0) to (x1, y1) that lie
// inside a cols by rows image, fully covered, to the text's layer.
void coverage_add_line(std::vector<coverage_span>& spans, int cols, int rows, std::int64_t x0, std::int64_t y0,
                       std::int64_t x1, std::int64_t y1);

// Merges the gathered spans row by row and writes them: blended by coverage
// when `blend`, else each pixel at least half covered. `spans` is reordered.
void coverage_write_spans(const draw_target& t, const text_paint& p, bool blend,
                          std::vector<coverage_span>& spans);

// A row of a colour glyph's pixels: columns x0..x1 of row y, inside the
// image, their straight-alpha RGBA (8 bits a sample) from rgba[at].
struct colour_span {
    std::int64_t y;
    std::int32_t x0, x1;
    std::size_t at;
};

// Lays the colour pixels over the image, in the order given, each by its own
// alpha times the text's; with a procedure, the pixels at least half opaque
// go to it as text.
void coverage_write_colour(const draw_target& t, const text_paint& p, const std::vector<colour_span>& spans,
                           const std::vector<std::uint8_t>& rgba);
